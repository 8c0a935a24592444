-- String building: append short pieces with += to a line of about a thousand
-- characters, over and over (a fresh line each round keeps the copying linear).
local function build(rounds)
  local total = 0
  for r = 0, rounds - 1 do
    local line = ""
    for i = 0, 99 do
      line = line .. "item" .. i .. ";"
    end
    total = total + #line
  end
  return total
end

print(build(20000))
