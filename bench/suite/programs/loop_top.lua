-- The tight integer loop of loop.lua at the top level, outside any function,
-- the way short scripts are written: every variable is a global.
sum = 0
x = 1
i = 0
while i < 13000000 do
  x = (x * 1101 + 12345) & 0xFFFFF
  sum = (sum + x % 1000 + x // 3 + (x >> 7) + (i & 15)) & 0xFFFFFFF
  i = i + 1
end
print(sum)
