-- String building: s = s .. piece inside a function, the piece made apart;
-- the text grows to about 1.2 MB.
local function build(rounds)
  local s = ""
  for i = 0, rounds - 1 do
    local piece = "ab" .. i
    s = s .. piece
  end
  return s
end

local s = build(160000)
print(#s .. " " .. s:sub(-12))
