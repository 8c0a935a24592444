-- Tight integer loop: a linear congruential generator mixed with remainder,
-- integer division, shifts and masks. Every value stays below 2^31.
local function run(n)
  local sum = 0
  local x = 1
  for i = 0, n - 1 do
    x = (x * 1101 + 12345) & 0xFFFFF
    sum = (sum + x % 1000 + x // 3 + (x >> 7) + (i & 15)) & 0xFFFFFFF
  end
  return sum
end

print(run(13000000))
