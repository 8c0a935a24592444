// String building: append short pieces with += to a line of about a thousand
// characters, over and over (a fresh line each round keeps the copying linear).
function build(rounds) {
  var total = 0;
  for (var r = 0; r < rounds; r++) {
    var line = "";
    for (var i = 0; i < 100; i++) {
      line += "item" + i + ";";
    }
    total += line.length;
  }
  return total;
}

print(build(20000));
