-- String building: s = s .. piece .. number inside a function, the way most
-- scripts collect their output; the text grows to about 1.2 MB.
local function build(rounds)
  local s = ""
  for i = 0, rounds - 1 do
    s = s .. "ab" .. i
  end
  return s
end

local s = build(160000)
print(#s .. " " .. s:sub(-12))
