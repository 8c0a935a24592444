// Array sort with a compare function on strings: words of three to five
// syllables are sorted by a function comparing them with < and >, round after
// round on a fresh copy, and the sorted order is folded into a check sum.
function compare(a, b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

function makeWords(n) {
  var syllables = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "we", "yo", "za", "be", "do", "fi", "gu"];
  var words = [];
  var x = 7;
  for (var i = 0; i < n; i++) {
    x = (x * 1101 + 12345) & 0xFFFFF;
    var w = syllables[x & 15] + syllables[(x >> 4) & 15] + syllables[(x >> 8) & 15];
    if ((x & 0x3000) != 0) w += syllables[(x >> 12) & 15];
    if ((x & 0xC000) == 0xC000) w += syllables[(x >> 16) & 15];
    words.push(w);
  }
  return words;
}

function run(n, rounds) {
  var words = makeWords(n);
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    var a = words.slice(0);
    a.sort(compare);
    for (var i = 1; i < n; i++) {
      if (a[i - 1] > a[i]) check += 1000000;
    }
    for (i = r; i < n; i += 13) {
      var w = a[i];
      check = (check * 31 + w.charCodeAt(i % w.length) + w.length) & 0xFFFFFF;
    }
  }
  return check;
}

print(run(20000, 20));
