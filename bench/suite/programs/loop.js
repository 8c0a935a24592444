// Tight integer loop: a linear congruential generator mixed with remainder,
// integer division, shifts and masks. Every value stays below 2^31.
function run(n) {
  var sum = 0;
  var x = 1;
  for (var i = 0; i < n; i++) {
    x = (x * 1101 + 12345) & 0xFFFFF;
    sum = (sum + x % 1000 + ((x / 3) | 0) + (x >> 7) + (i & 15)) & 0xFFFFFFF;
  }
  return sum;
}

print(run(13000000));
