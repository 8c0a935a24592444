-- String building at the top level: s = s .. piece .. number on a global
-- variable; the text grows to about 1.2 MB.
s = ""
for i = 0, 159999 do
  s = s .. "ab" .. i
end
print(#s .. " " .. s:sub(-12))
