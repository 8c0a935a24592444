-- Walks of a pattern over one long text with many matches: every match
-- (gmatch), replace (gsub), split (find from match to match) and a list of
-- the matches, over about 1.2 MB and 200,000 numbers.
local function makeText(n)
  local parts = {}
  for i = 0, n - 1 do parts[#parts + 1] = "ab" .. (i % 1000) .. " " end
  return table.concat(parts)
end

local function walk(text)
  local count, last, index = 0, nil, -1
  local init = 1
  while true do
    local s, e = text:find("[0-9]+", init)
    if not s then break end
    count = count + 1
    last = text:sub(s, e)
    index = s - 1
    init = e + 1
  end
  local replaced = text:gsub("[0-9]+", "#")
  local pieces, from = {}, 1
  for s, e in text:gmatch("()[0-9]+()") do
    pieces[#pieces + 1] = text:sub(from, s - 1)
    from = e
  end
  pieces[#pieces + 1] = text:sub(from)
  local matched = {}
  for m in text:gmatch("[0-9]+") do matched[#matched + 1] = m end
  return count .. " " .. last .. " " .. index .. " " .. #replaced .. " " .. #pieces .. " " .. #matched
end

print(walk(makeText(200000)))
