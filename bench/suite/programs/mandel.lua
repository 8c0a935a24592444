-- Double arithmetic: count the iterations of the Mandelbrot recurrence over a
-- grid of points. Only +, -, * and / on doubles, so every engine computes the
-- same bits.
local function mandel(size, limit)
  local total = 0
  local inside = 0
  for py = 0, size - 1 do
    local ci = py * 2.0 / size - 1.0
    for px = 0, size - 1 do
      local cr = px * 3.0 / size - 2.0
      local zr = 0.0
      local zi = 0.0
      local k = 0
      while k < limit do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        if zr * zr + zi * zi > 4.0 then break end
        k = k + 1
      end
      total = total + k
      if k == limit then inside = inside + 1 end
    end
  end
  return total .. " " .. inside
end

print(mandel(450, 200))
