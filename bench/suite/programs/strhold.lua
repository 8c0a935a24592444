-- Many short strings held at once: 600,000 strings of 4 to 9 bytes, made by
-- concatenation and sub, kept in 600 tables of 1000, then read back and
-- folded into a check sum. Measures the memory a short string takes.
local function fill(rows, columns)
  local syllables = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to"}
  local table = {}
  local x = 5
  for r = 1, rows do
    local row = {}
    for c = 0, columns - 1 do
      x = (x * 1101 + 12345) & 0xFFFFF
      local w = syllables[(x & 7) + 1] .. x
      if (c & 1) == 0 then w = w:sub(2) end
      row[c + 1] = w
    end
    table[r] = row
  end
  return table
end

local function run(rows, columns)
  local table = fill(rows, columns)
  local check = 0
  for r = 1, rows do
    local row = table[r]
    for c = 0, columns - 1, 3 do
      local w = row[c + 1]
      check = (check * 7 + #w + w:byte(#w)) & 0xFFFFFF
    end
  end
  return check
end

print(run(600, 1000))
