// Word counting: a text of 300,000 words on short lines is split into lines
// and each line into words, every word is counted in an object used as a map
// (a member per word), and the counts are folded into a check sum with for-in.
// All lines and the words of the current line are held at once.
function makeText(lineCount) {
  var syllables = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "we", "yo", "za", "be", "do", "fi", "gu"];
  var lines = [];
  var x = 3;
  for (var i = 0; i < lineCount; i++) {
    var line = "";
    for (var j = 0; j < 12; j++) {
      x = (x * 1101 + 12345) & 0xFFFFF;
      var w = syllables[x & 15] + syllables[(x >> 4) & 15];
      if ((x & 0x300) != 0) w += syllables[(x >> 10) & 15];
      if (j > 0) line += " ";
      line += w;
    }
    lines.push(line);
  }
  return lines.join("\n");
}

function count(text) {
  var counts = {};
  var lines = text.split("\n");
  for (var i = 0; i < lines.length; i++) {
    var words = lines[i].split(" ");
    for (var j = 0; j < words.length; j++) {
      var w = words[j];
      if (w.length > 0) {
        if (counts[w] !== undefined) counts[w] += 1;
        else counts[w] = 1;
      }
    }
  }
  var distinct = 0;
  var check = 0;
  for (w in counts) {
    distinct++;
    check = (check + counts[w] * w.length + w.charCodeAt(0)) & 0xFFFFFF;
  }
  return distinct + " " + check;
}

print(count(makeText(25000)));
