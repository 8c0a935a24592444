// Many short strings held at once: 600,000 strings of 4 to 9 bytes, made by
// concatenation and substring, kept in 600 arrays of 1000, then read back
// and folded into a check sum. Measures the memory a short string takes.
function fill(rows, columns) {
  var syllables = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to"];
  var table = [];
  var x = 5;
  for (var r = 0; r < rows; r++) {
    var row = [];
    for (var c = 0; c < columns; c++) {
      x = (x * 1101 + 12345) & 0xFFFFF;
      var w = syllables[x & 7] + x;
      if ((c & 1) == 0) w = w.substring(1);
      row.push(w);
    }
    table.push(row);
  }
  return table;
}

function run(rows, columns) {
  var table = fill(rows, columns);
  var check = 0;
  for (var r = 0; r < rows; r++) {
    var row = table[r];
    for (var c = 0; c < columns; c += 3) {
      var w = row[c];
      check = (check * 7 + w.length + w.charCodeAt(w.length - 1)) & 0xFFFFFF;
    }
  }
  return check;
}

print(run(600, 1000));
