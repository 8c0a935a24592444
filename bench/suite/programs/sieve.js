// Array push and indexed reads and writes: the sieve of Eratosthenes.
function sieve(n) {
  var flags = [];
  for (var i = 0; i <= n; i++) flags.push(true);
  var count = 0;
  for (i = 2; i <= n; i++) {
    if (flags[i]) {
      count++;
      for (var j = i + i; j <= n; j += i) flags[j] = false;
    }
  }
  return count;
}

function run(rounds, n) {
  var total = 0;
  for (var r = 0; r < rounds; r++) total += sieve(n);
  return total;
}

print(run(80, 100000));
