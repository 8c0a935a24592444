-- Class instances with method calls: a small hierarchy of metatables chained
-- through __index, methods that call other methods through self, overridden
-- methods, and a new instance made every round.
local Shape = {}
Shape.__index = Shape
function Shape:area() return 0 end
function Shape:grow(d) return 0 end
function Shape:describe() return self.kind * 1000 + self:area() end

local Rect = setmetatable({}, Shape)
Rect.__index = Rect
function Rect.new(w, h)
  return setmetatable({kind = 1, w = w, h = h}, Rect)
end
function Rect:area() return self.w * self.h end
function Rect:grow(d)
  self.w = (self.w + d) % 50
  self.h = (self.h + d + d) % 50
  return self:area()
end

local Square = setmetatable({}, Rect)
Square.__index = Square
function Square.new(s)
  return setmetatable({kind = 2, w = s, h = s}, Square)
end
function Square:grow(d)
  self.w = (self.w + d) % 40
  self.h = self.w
  return self:area()
end

local Circle = setmetatable({}, Shape)
Circle.__index = Circle
function Circle.new(r)
  return setmetatable({kind = 3, r = r}, Circle)
end
function Circle:area() return 3 * self.r * self.r end
function Circle:grow(d)
  self.r = (self.r + d) % 30
  return self:area()
end

local function makeShapes(n)
  local shapes = {}
  for i = 0, n - 1 do
    if i % 3 == 0 then shapes[#shapes + 1] = Rect.new(i % 17, i % 11)
    elseif i % 3 == 1 then shapes[#shapes + 1] = Square.new(i % 13)
    else shapes[#shapes + 1] = Circle.new(i % 7) end
  end
  return shapes
end

local function run(n, rounds)
  local shapes = makeShapes(n)
  local check = 0
  for r = 0, rounds - 1 do
    for i = 1, n do
      local s = shapes[i]
      -- Two statements: the order of the calls matters, since grow changes s.
      check = (check + s:describe()) & 0xFFFFFF
      check = (check + s:grow(r % 3)) & 0xFFFFFF
    end
    local extra = Rect.new(r % 10, 3)
    check = (check + extra:describe()) & 0xFFFFFF
  end
  return check
end

print(run(300, 5500))
