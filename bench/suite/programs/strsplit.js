// String splitting, indexOf and substring on short lines: records of
// key=value fields separated by ";" are split into fields, each field is cut
// at its "=" into key and value, and the pieces are folded into a check sum.
function makeLines(n) {
  var keys = ["name", "city", "code", "size", "mode", "tag"];
  var values = ["north", "amber", "k2", "delta", "seven", "oak", "plum", "river"];
  var lines = [];
  var x = 11;
  for (var i = 0; i < n; i++) {
    var line = "id=" + i;
    var fields = 2 + (i % 4);
    for (var f = 0; f < fields; f++) {
      x = (x * 1101 + 12345) & 0xFFFFF;
      line += ";" + keys[x % 6] + "=" + values[(x >> 3) % 8];
    }
    lines.push(line);
  }
  return lines;
}

function run(lines, rounds) {
  var n = lines.length;
  var check = 0;
  for (var r = 0; r < rounds; r++) {
    for (var i = 0; i < n; i++) {
      var fields = lines[i].split(";");
      for (var f = 0; f < fields.length; f++) {
        var field = fields[f];
        var p = field.indexOf("=");
        var key = field.substring(0, p);
        var value = field.substring(p + 1);
        check = (check + key.length * 3 + value.length + value.charCodeAt(0)) & 0xFFFFFF;
      }
    }
  }
  return check;
}

print(run(makeLines(2000), 40));
