-- String building on a table's field: o.text = o.text .. piece .. number
-- inside a function; the text grows to about 1.2 MB.
local function build(o, rounds)
  for i = 0, rounds - 1 do
    o.text = o.text .. "ab" .. i
  end
  return o.text
end

local s = build({text = ""}, 160000)
print(#s .. " " .. s:sub(-12))
