// Objects made with literals, member reads and member writes: particles that
// move in a box and bounce off its walls.
function makeParticles(n) {
  var list = [];
  var x = 1;
  for (var i = 0; i < n; i++) {
    x = (x * 1101 + 12345) & 0xFFFFF;
    list.push({x: x % 1000, y: (x >> 10) % 1000, dx: x % 7 - 3, dy: x % 5 - 2, hits: 0});
  }
  return list;
}

function step(list) {
  var n = list.length;
  for (var i = 0; i < n; i++) {
    var p = list[i];
    p.x = p.x + p.dx;
    p.y = p.y + p.dy;
    if (p.x < 0 || p.x > 999) {
      p.dx = 0 - p.dx;
      p.hits = p.hits + 1;
    }
    if (p.y < 0 || p.y > 999) {
      p.dy = 0 - p.dy;
      p.hits = p.hits + 1;
    }
  }
}

function run(n, steps) {
  var list = makeParticles(n);
  for (var s = 0; s < steps; s++) step(list);
  var check = 0;
  for (var i = 0; i < n; i++) {
    var p = list[i];
    check = (check * 7 + p.x + p.y * 3 + p.hits) & 0xFFFFFF;
  }
  return check;
}

print(run(1000, 4500));
