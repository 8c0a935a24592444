// Date arithmetic: make dates from millisecond counts, read their calendar
// fields in UTC, and count days between month starts with Date.UTC (given all
// seven fields, so that nothing depends on the present time or the time zone).
function fields(n) {
  var check = 0;
  var base = 946684800000.0;  // 2000-01-01 00:00:00 UTC
  for (var i = 0; i < n; i++) {
    var d = new Date(base + i * 86461000.0);  // steps of one day and 61 seconds
    check += d.getUTCFullYear() + d.getUTCMonth() * 3 + d.getUTCDate() * 5 + d.getUTCDay() * 7;
    check += d.getUTCHours() * 11 + d.getUTCMinutes() * 13 + d.getUTCSeconds() * 17;
    check = check & 0xFFFFFF;
  }
  return check;
}

function monthStarts(firstYear, years) {
  var check = 0;
  for (var y = firstYear; y < firstYear + years; y++) {
    var newYear = Date.UTC(y, 0, 1, 0, 0, 0, 0);
    for (var m = 0; m < 12; m++) {
      var days = Math.floor((Date.UTC(y, m, 1, 0, 0, 0, 0) - newYear) / 86400000);
      check = (check * 3 + days + m) & 0xFFFFFF;
    }
  }
  return check;
}

print(fields(500000) + " " + monthStarts(1900, 8000));
