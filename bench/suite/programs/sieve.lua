-- Array appends and indexed reads and writes: the sieve of Eratosthenes
-- (Lua tables count from 1, so the number i lives at index i + 1).
local function sieve(n)
  local flags = {}
  for i = 0, n do flags[#flags + 1] = true end
  local count = 0
  for i = 2, n do
    if flags[i + 1] then
      count = count + 1
      for j = i + i, n, i do flags[j + 1] = false end
    end
  end
  return count
end

local function run(rounds, n)
  local total = 0
  for r = 0, rounds - 1 do total = total + sieve(n) end
  return total
end

print(run(80, 100000))
