-- String methods called on string values: length, sub (for charAt and
-- substring), byte (for charCodeAt) and find (for indexOf), walking a
-- sentence character by character and word by word.
local function scan(text, rounds)
  local n = #text
  local check = 0
  for r = 0, rounds - 1 do
    for i = 0, n - 1 do
      if text:sub(i + 1, i + 1) == "o" then check = check + i end
      check = check + text:byte(i + 1)
    end
    local start = 0
    while start < n do
      local p = text:find(" ", start + 1, true)
      if p == nil then p = n else p = p - 1 end
      local word = text:sub(start + 1, p)
      check = check + #word * 7 + word:byte(1)
      start = p + 1
    end
    check = check & 0xFFFFFF
  end
  return check
end

print(scan("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.", 28000))
