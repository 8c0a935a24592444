-- String splitting, find and sub on short lines: records of key=value fields
-- separated by ";" are split into fields (gmatch), each field is cut at its
-- "=" into key and value, and the pieces are folded into a check sum.
local function makeLines(n)
  local keys = {"name", "city", "code", "size", "mode", "tag"}
  local values = {"north", "amber", "k2", "delta", "seven", "oak", "plum", "river"}
  local lines = {}
  local x = 11
  for i = 0, n - 1 do
    local line = "id=" .. i
    local fields = 2 + (i % 4)
    for f = 0, fields - 1 do
      x = (x * 1101 + 12345) & 0xFFFFF
      line = line .. ";" .. keys[x % 6 + 1] .. "=" .. values[(x >> 3) % 8 + 1]
    end
    lines[#lines + 1] = line
  end
  return lines
end

local function split(text, separator)
  local pieces = {}
  for piece in (text .. separator):gmatch("(.-)" .. separator) do pieces[#pieces + 1] = piece end
  return pieces
end

local function run(lines, rounds)
  local n = #lines
  local check = 0
  for r = 0, rounds - 1 do
    for i = 1, n do
      local fields = split(lines[i], ";")
      for f = 1, #fields do
        local field = fields[f]
        local p = field:find("=", 1, true) - 1
        local key = field:sub(1, p)
        local value = field:sub(p + 2)
        check = (check + #key * 3 + #value + value:byte(1)) & 0xFFFFFF
      end
    end
  end
  return check
end

print(run(makeLines(2000), 40))
