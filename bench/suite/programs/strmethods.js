// String methods called on string values: length, charAt, charCodeAt,
// indexOf and substring, walking a sentence character by character and word
// by word.
function scan(text, rounds) {
  var n = text.length;
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    for (var i = 0; i < n; i++) {
      if (text.charAt(i) == "o") check += i;
      check += text.charCodeAt(i);
    }
    var start = 0;
    while (start < n) {
      var p = text.indexOf(" ", start);
      if (p < 0) p = n;
      var word = text.substring(start, p);
      check += word.length * 7 + word.charCodeAt(0);
      start = p + 1;
    }
    check = check & 0xFFFFFF;
  }
  return check;
}

print(scan("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.", 28000));
