-- Word counting: a text of 300,000 words on short lines is split into lines
-- and each line into words (gmatch), every word is counted in a table used as
-- a map, and the counts are folded into a check sum with pairs.
-- All lines and the words of the current line are held at once.
local function makeText(lineCount)
  local syllables = {"ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "vu", "we", "yo", "za", "be", "do", "fi", "gu"}
  local parts = {}
  local x = 3
  for i = 1, lineCount do
    local line = {}
    for j = 1, 12 do
      x = (x * 1101 + 12345) & 0xFFFFF
      local w = syllables[(x & 15) + 1] .. syllables[((x >> 4) & 15) + 1]
      if (x & 0x300) ~= 0 then w = w .. syllables[((x >> 10) & 15) + 1] end
      line[j] = w
    end
    parts[i] = table.concat(line, " ") .. "\n"
  end
  return table.concat(parts)
end

local function split(text, separator)
  local pieces = {}
  for piece in (text .. separator):gmatch("(.-)" .. separator) do pieces[#pieces + 1] = piece end
  return pieces
end

local function count(text)
  local counts = {}
  local lines = split(text, "\n")
  for i = 1, #lines do
    local words = split(lines[i], " ")
    for j = 1, #words do
      local w = words[j]
      if #w > 0 then counts[w] = (counts[w] or 0) + 1 end
    end
  end
  local distinct = 0
  local check = 0
  for w, n in pairs(counts) do
    distinct = distinct + 1
    check = (check + n * #w + w:byte(1)) & 0xFFFFFF
  end
  return distinct .. " " .. check
end

print(count(makeText(25000)))
