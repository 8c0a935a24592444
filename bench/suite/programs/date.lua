-- Date arithmetic with os.date and os.time: make dates from second counts,
-- read their calendar fields in UTC ("!*t"), and count days between month
-- starts. os.time reads its fields in local time, so the starts are taken at
-- noon and the difference rounded, which no daylight-saving shift can change.
local function fields(n)
  local check = 0
  local base = 946684800  -- 2000-01-01 00:00:00 UTC
  for i = 0, n - 1 do
    local d = os.date("!*t", base + i * 86461)  -- steps of one day and 61 seconds
    check = check + d.year + (d.month - 1) * 3 + d.day * 5 + (d.wday - 1) * 7
    check = check + d.hour * 11 + d.min * 13 + d.sec * 17
    check = check & 0xFFFFFF
  end
  return check
end

local function monthStarts(firstYear, years)
  local check = 0
  for y = firstYear, firstYear + years - 1 do
    local newYear = os.time({year = y, month = 1, day = 1, hour = 12})
    for m = 0, 11 do
      local days = (os.time({year = y, month = m + 1, day = 1, hour = 12}) - newYear + 43200) // 86400
      check = (check * 3 + days + m) & 0xFFFFFF
    end
  end
  return check
end

print(fields(500000) .. " " .. monthStarts(1900, 8000))
