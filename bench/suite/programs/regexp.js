// Regular-expression matching: test, exec with captured groups, and replace,
// over generated order lines. The patterns avoid backslashes, which the
// string literals of the languages treat differently.
function makeLines(n) {
  var names = ["alice", "bob", "carol", "dave", "erin"];
  var hosts = ["example", "mail", "test"];
  var lines = [];
  for (var i = 0; i < n; i++) {
    var line = "order " + (1000 + i * 37) + " shipped to ";
    if (i % 4 == 3) line += "the front desk";
    else line += names[i % 5] + "@" + hosts[i % 3] + ".com";
    if (i % 5 != 4) line += " on 20" + (10 + i % 15) + "-0" + (1 + i % 9) + "-" + (10 + i % 18);
    lines.push(line + " ok");
  }
  return lines;
}

function run(n, rounds) {
  var lines = makeLines(n);
  var date = new RegExp("[0-9]+-[0-9]+-[0-9]+");
  var mail = new RegExp("([a-z]+)@([a-z]+)[.]com");
  var digits = new RegExp("[0-9]+", "g");
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    for (var i = 0; i < n; i++) {
      var line = lines[i];
      if (date.test(line)) check += 1;
      var m = mail.exec(line);
      if (m) check += m[0].length * 3 + m[1].length * 5 + m[2].length * 7;
      check += line.replace(digits, "#").length;
    }
    check = check & 0xFFFFFF;
  }
  return check;
}

print(run(200, 600));
