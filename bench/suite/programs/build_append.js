// String building: s += piece + number inside a function; the text grows to
// about 1.2 MB.
function build(rounds) {
  var s = "";
  for (var i = 0; i < rounds; i++) {
    s += "ab" + i;
  }
  return s;
}

var s = build(160000);
print(s.length + " " + s.substring(s.length - 12));
