// String building at the top level: s = s + piece + number on a global
// variable; the text grows to about 1.2 MB.
var s = "";
for (var i = 0; i < 160000; i++) {
  s = s + "ab" + i;
}
print(s.length + " " + s.substring(s.length - 12));
