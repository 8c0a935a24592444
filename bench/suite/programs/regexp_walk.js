// Walks of a global regular expression over one long text with many
// matches: exec (one match a call, as JavaScript's exec goes), replace, split
// and match, over about 1.2 MB and 200,000 numbers.
function makeText(n) {
  var parts = [];
  for (var i = 0; i < n; i++) parts.push("ab" + (i % 1000) + " ");
  return parts.join("");
}

function walk(text) {
  var digits = new RegExp("[0-9]+", "g");
  var count = 0, last = null, index = -1, m;
  while ((m = digits.exec(text)) !== null) {
    count++;
    last = m[0];
    index = m.index;
  }
  var replaced = text.replace(digits, "#");
  var pieces = text.split(new RegExp("[0-9]+"));
  var matched = text.match(digits);
  return count + " " + last + " " + index + " " + replaced.length + " " + pieces.length + " " + matched.length;
}

print(walk(makeText(200000)));
