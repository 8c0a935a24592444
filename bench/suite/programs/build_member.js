// String building on an object's member: o.text = o.text + piece + number
// inside a function; the text grows to about 1.2 MB.
function build(o, rounds) {
  for (var i = 0; i < rounds; i++) {
    o.text = o.text + "ab" + i;
  }
  return o.text;
}

var s = build({text: ""}, 160000);
print(s.length + " " + s.substring(s.length - 12));
