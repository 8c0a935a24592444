-- Array appends, sort with a compare function, and indexed reads: sort rounds
-- of pseudo-random integers and fold the sorted order into a check sum.
-- (table.sort takes a "less than" function where the others take a - b.)
local function ascending(a, b)
  return a < b
end

local function run(rounds, n)
  local check = 0
  local x = 7
  for r = 0, rounds - 1 do
    local a = {}
    for i = 1, n do
      x = (x * 1101 + 12345) & 0xFFFFF
      a[#a + 1] = x % 10000
    end
    table.sort(a, ascending)
    for i = 2, n do
      if a[i - 1] > a[i] then check = check + 1000000 end
    end
    for i = 1, n, 7 do check = (check * 31 + a[i]) & 0xFFFFFF end
  end
  return check
end

print(run(120, 5000))
