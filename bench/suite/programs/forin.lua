-- pairs over the fields of a table, reading and writing each field by its
-- name. The sums do not depend on the order of the names.
local function makeTable(n)
  local t = {alpha = 1, beta = 2, gamma = 3, delta = 4, epsilon = 5, zeta = 6}
  for i = 0, n - 1 do t["k" .. i] = i end
  return t
end

local function run(n, rounds)
  local t = makeTable(n)
  local check = 0
  for r = 0, rounds - 1 do
    for k, v in pairs(t) do
      check = (check + v + #k) & 0xFFFFFF
      t[k] = (v * 3 + r) & 0xFFFF
    end
  end
  return check
end

print(run(50, 100000))
