// String building: s = s + piece inside a function, the piece made apart;
// the text grows to about 1.2 MB.
function build(rounds) {
  var s = "";
  for (var i = 0; i < rounds; i++) {
    var piece = "ab" + i;
    s = s + piece;
  }
  return s;
}

var s = build(160000);
print(s.length + " " + s.substring(s.length - 12));
