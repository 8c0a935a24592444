-- Sort with a compare function on strings: words of three to five syllables
-- are sorted by a function comparing them with <, round after round on a
-- fresh copy, and the sorted order is folded into a check sum.
-- (table.sort takes a "less than" function where the others take -1, 0, 1.)
local function less(a, b)
  return a < b
end

local function makeWords(n)
  local syllables = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "we", "yo", "za", "be", "do", "fi", "gu"}
  local words = {}
  local x = 7
  for i = 1, n do
    x = (x * 1101 + 12345) & 0xFFFFF
    local w = syllables[(x & 15) + 1] .. syllables[((x >> 4) & 15) + 1] .. syllables[((x >> 8) & 15) + 1]
    if (x & 0x3000) ~= 0 then w = w .. syllables[((x >> 12) & 15) + 1] end
    if (x & 0xC000) == 0xC000 then w = w .. syllables[((x >> 16) & 15) + 1] end
    words[i] = w
  end
  return words
end

local function run(n, rounds)
  local words = makeWords(n)
  local check = 0
  for r = 0, rounds - 1 do
    local a = table.move(words, 1, n, 1, {})
    table.sort(a, less)
    for i = 2, n do
      if a[i - 1] > a[i] then check = check + 1000000 end
    end
    for i = r, n - 1, 13 do
      local w = a[i + 1]
      check = (check * 31 + w:byte(i % #w + 1) + #w) & 0xFFFFFF
    end
  end
  return check
end

print(run(20000, 20))
