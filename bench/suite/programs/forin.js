// for-in over the members of an object, reading and writing each member by
// its name (index style). The sums do not depend on the order of the names.
function makeTable(n) {
  var t = {alpha: 1, beta: 2, gamma: 3, delta: 4, epsilon: 5, zeta: 6};
  for (var i = 0; i < n; i++) t["k" + i] = i;
  return t;
}

function run(n, rounds) {
  var t = makeTable(n);
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    for (var k in t) {
      var v = t[k];
      check = (check + v + k.length) & 0xFFFFFF;
      t[k] = (v * 3 + r) & 0xFFFF;
    }
  }
  return check;
}

print(run(50, 100000));
