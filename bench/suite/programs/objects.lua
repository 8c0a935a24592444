-- Objects made with table constructors, field reads and field writes:
-- particles that move in a box and bounce off its walls.
local function makeParticles(n)
  local list = {}
  local x = 1
  for i = 1, n do
    x = (x * 1101 + 12345) & 0xFFFFF
    list[#list + 1] = {x = x % 1000, y = (x >> 10) % 1000, dx = x % 7 - 3, dy = x % 5 - 2, hits = 0}
  end
  return list
end

local function step(list)
  local n = #list
  for i = 1, n do
    local p = list[i]
    p.x = p.x + p.dx
    p.y = p.y + p.dy
    if p.x < 0 or p.x > 999 then
      p.dx = 0 - p.dx
      p.hits = p.hits + 1
    end
    if p.y < 0 or p.y > 999 then
      p.dy = 0 - p.dy
      p.hits = p.hits + 1
    end
  end
end

local function run(n, steps)
  local list = makeParticles(n)
  for s = 1, steps do step(list) end
  local check = 0
  for i = 1, n do
    local p = list[i]
    check = (check * 7 + p.x + p.y * 3 + p.hits) & 0xFFFFFF
  end
  return check
end

print(run(1000, 4500))
