-- Pattern matching with Lua patterns, the nearest Lua has to regular
-- expressions: find (as test), find with captures (as exec) and gsub (as
-- replace), over generated order lines.
local function makeLines(n)
  local names = {"alice", "bob", "carol", "dave", "erin"}
  local hosts = {"example", "mail", "test"}
  local lines = {}
  for i = 0, n - 1 do
    local line = "order " .. (1000 + i * 37) .. " shipped to "
    if i % 4 == 3 then line = line .. "the front desk"
    else line = line .. names[i % 5 + 1] .. "@" .. hosts[i % 3 + 1] .. ".com" end
    if i % 5 ~= 4 then
      line = line .. " on 20" .. (10 + i % 15) .. "-0" .. (1 + i % 9) .. "-" .. (10 + i % 18)
    end
    lines[#lines + 1] = line .. " ok"
  end
  return lines
end

local function run(n, rounds)
  local lines = makeLines(n)
  local check = 0
  for r = 0, rounds - 1 do
    for i = 1, n do
      local line = lines[i]
      if line:find("[0-9]+%-[0-9]+%-[0-9]+") then check = check + 1 end
      local s, e, name, host = line:find("([a-z]+)@([a-z]+)[.]com")
      if s then check = check + (e - s + 1) * 3 + #name * 5 + #host * 7 end
      check = check + #(line:gsub("[0-9]+", "#"))
    end
    check = check & 0xFFFFFF
  end
  return check
end

print(run(200, 600))
