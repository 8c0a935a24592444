// The tight integer loop of loop.js at the top level, outside any function,
// the way short scripts are written: every variable is a global.
var sum = 0;
var x = 1;
for (var i = 0; i < 13000000; i++) {
  x = (x * 1101 + 12345) & 0xFFFFF;
  sum = (sum + x % 1000 + ((x / 3) | 0) + (x >> 7) + (i & 15)) & 0xFFFFFFF;
}
print(sum);
