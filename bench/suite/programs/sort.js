// Array push, sort with a compare function, and indexed reads: sort rounds of
// pseudo-random integers and fold the sorted order into a check sum.
function ascending(a, b) {
  return a - b;
}

function run(rounds, n) {
  var check = 0;
  var x = 7;
  for (var r = 0; r < rounds; r++) {
    var a = [];
    for (var i = 0; i < n; i++) {
      x = (x * 1101 + 12345) & 0xFFFFF;
      a.push(x % 10000);
    }
    a.sort(ascending);
    for (i = 1; i < n; i++) {
      if (a[i - 1] > a[i]) check += 1000000;
    }
    for (i = 0; i < n; i += 7) check = (check * 31 + a[i]) & 0xFFFFFF;
  }
  return check;
}

print(run(120, 5000));
