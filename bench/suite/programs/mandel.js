// Double arithmetic: count the iterations of the Mandelbrot recurrence over a
// grid of points. Only +, -, * and / on doubles, so every engine computes the
// same bits.
function mandel(size, limit) {
  var total = 0;
  var inside = 0;
  for (var py = 0; py < size; py++) {
    var ci = py * 2.0 / size - 1.0;
    for (var px = 0; px < size; px++) {
      var cr = px * 3.0 / size - 2.0;
      var zr = 0.0;
      var zi = 0.0;
      var k = 0;
      while (k < limit) {
        var t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
        if (zr * zr + zi * zi > 4.0) break;
        k++;
      }
      total += k;
      if (k == limit) inside++;
    }
  }
  return total + " " + inside;
}

print(mandel(450, 200));
