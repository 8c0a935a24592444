// The Array object: construction (the length rule), index reads and writes,
// the length property, the list methods, joining (arrays that contain
// themselves, deep nesting), sorting (order, overflow, comparators that change
// the array), and the limits that keep long unwritten arrays cheap.
#include <gtest/gtest.h>

#include <string>

#include "objects/ecma_array.h"
#include "tests/objects/core_scripts.h"

namespace {

using ArrayScript = core_test::EngineScriptTest;

TEST_F(ArrayScript, ASingleNonNegativeIntegerIsALength) {
  ExpectValues({
      {"(new Array()).length", "0"},
      {"(new Array(3)).length", "3"},
      {"(new Array(3)).join('-')", "--"},
      {"(new Array(3.0)).length", "1"},
      {"(new Array('3')).length", "1"},
      {"(new Array(3, 4)).length", "2"},
      {"[3].length", "3"},
      {"[3, 4].length", "2"},
      {"(new Array(0)).length", "0"},
  });
}

TEST_F(ArrayScript, ASingleNegativeIntegerIsTheOneElement) {
  ExpectValues({
      {"(new Array(-1)).length", "1"},
      {"(new Array(-1))[0]", "-1"},
      {"[-1].length", "1"},
      {"[-5][0]", "-5"},
      {"count(-1)", "1"},
      {"first(-1)", "-1"},
      {"count(4)", "4"},
      {"typeof(first(4))", "undefined"},
  }, "function count(n) { return arguments.length; }\nfunction first(n) { return arguments[0]; }");
}

TEST_F(ArrayScript, LongUnwrittenArraysCostNothingUntilWritten) {
  ExpectValues({
      {"a.length", "2147483647"},
      {"typeof(a[2147483646])", "undefined"},
      {"a.slice(2147483600).length", "47"},
      {"typeof(a.concat())", "undefined"},  // no arguments: no copy either
      {"count(100000000)", "100000000"},
  }, "a = new Array(2147483647);\nfunction count(n) { return arguments.length; }");
  EXPECT_EQ(Value("a.length + ' ' + a[5]", "a = new Array(100000000); a[5] = 'x';"), "100000000 x");
  EXPECT_EQ(Value("b.length + ' ' + a.length", "a = new Array(10000000); b = a.slice(10);"), "9999990 10000000");
}

TEST_F(ArrayScript, IndexReadsAndWrites) {
  ExpectValues({
      {"a[0] + ';' + a[2]", "1;3"},
      {"a['0x1']", "2"},  // any integer syntax
      {"a[' 2']", "3"},
      {"a[3]", "|EIndexError => 3"},
      {"a[-1]", "|EIndexError => -1"},
      {"a['x']", "|EKeyError => x"},
      {"a.x", "|ENameError => x"},
  }, "a = [1, 2, 3];");
  ExpectValues({
      {"a.length", "6"},
      {"typeof(a[4])", "undefined"},
      {"a[5]", "x"},
  }, "a = []; a[5] = 'x';");
  EXPECT_EQ(Run("a = []; a[-1] = 1;"), "|EIndexError => -1");
  EXPECT_EQ(Value("a['name']", "a = []; a['name'] = 7;"), "7");  // an ordinary member
}

TEST_F(ArrayScript, IndexReadsAndWritesWithTheKeyInALocalVariable) {
  // Keys in a function's variables and constants are read in place; inside
  // and outside the list, and a function element still gets its array as this.
  ExpectValues({
      {"at(1)", "2"},
      {"at(3)", "|EIndexError => 3"},
      {"at(-1)", "|EIndexError => -1"},
      {"put(1, 'x')", "1,x,3"},
      {"put(4, 'y')", "1,2,3,,y"},
      {"put(-1, 'z')", "|EIndexError => -1"},
      {"putKey('k', 'v')", "1,2,3 v"},
      {"self(0)", "3"},
      {"[sizeOf, 1][0]()", "2"},
  }, "function at(i) { a = [1, 2, 3]; return a[i]; }\n"
     "function put(i, v) { b = [1, 2, 3]; b[i] = v; return b.join(); }\n"
     "function putKey(k, v) { b = [1, 2, 3]; b[k] = v; return b.join() + ' ' + b.k; }\n"
     "function sizeOf() { return this.length; }\n"
     "function self(i) { a = [sizeOf, 2, 3]; return a[i](); }");
}

TEST_F(ArrayScript, AMethodReadSeesWhatEachArrayHoldsNow) {
  // One read of a.join meets arrays with and without their own join, and the
  // same array before and after its join is overwritten and removed.
  ExpectValues({
      {"joins([[1, 2], c, [4, 5]])", "1;2|mine|4;5|"},
      {"again()", "function|own|ENameError|"},
      {"c.length + ' ' + c.nothing", "|ENameError => nothing"},
  }, "function mine(s) { return 'mine'; }\nc = [0]; c['join'] = mine;\n"
     "function joins(list) { t = ''; for (i = 0; i < list.length; i++) { a = list[i]; t += a.join(';') + '|'; } return t; }\n"
     "function again() { a = [1, 2]; t = ''; for (i = 0; i < 3; i++) {\n"
     "  try { f = a.join; t += (i == 0 ? typeof(f) : f) + '|'; } catch (e) { t += 'ENameError|'; }\n"
     "  if (i == 0) a['join'] = 'own'; else a.removeKey('join'); }\n"
     "  return t; }");
}

TEST_F(ArrayScript, IndexWritesThatWouldExhaustMemoryRaiseEIndexError) {
  EXPECT_EQ(Run("a = []; a[2147483647] = 1;"), "|EIndexError => 2147483647");
  const std::string cap = std::to_string(TJArrayObject::kMaxStoredElements);
  EXPECT_EQ(Run("a = []; a[" + cap + "] = 1;"), "|EIndexError => " + cap);
  // Appending to, sorting or reversing a long unwritten array would store it all.
  ExpectValues({
      {"a.push(1)", "|EIndexError => " + cap},
      {"a.add(1)", "|EIndexError => " + cap},
      {"a.concat(1)", "|EIndexError => " + cap},
      {"a.length", cap},
  }, "a = new Array(" + cap + ");");
  ExpectValues({
      {"a.sort()", "|EIndexError => " + cap},
      {"a.reverse()", "|EIndexError => " + cap},
  }, "a = []; a.length = " + cap + " + 1;");
  // The count itself cannot grow past the largest integer.
  ExpectValues({
      {"a.unShift(1)", "|EIndexError => 0"},
      {"a.splice(0, 0, 1)", "|EIndexError => 0"},
  }, "a = new Array(2147483647);");
}

TEST_F(ArrayScript, LengthProperty) {
  ExpectValues({
      {"a.length", "2"},
      {"a.join()", "1,2"},
  }, "a = [1, 2, 3, 4, 5]; a.length = 2;");
  EXPECT_EQ(Value("a.join()", "a = ['x']; a.length = 3;"), "x,,");
  EXPECT_EQ(Value("a.length", "a = [1, 2]; try { a.length = -1; } catch (e) { print('caught;'); }"), "caught;0");
  EXPECT_EQ(Run("a = [1, 2]; a.length = -1;"), "|EIndexError => -1");
  EXPECT_EQ(Value("a.hasKey('length') + ' ' + a.hasKey('LENGTH') + ' ' + a.hasKey('0')", "a = ['x'];"),
            "true true false");
}

TEST_F(ArrayScript, PropertyNamesAreTheIndices) {
  EXPECT_EQ(Value("a.getProperties()", "a = [5, 6, 7]; a['m'] = 1;"), "0\r\n1\r\n2");
  EXPECT_EQ(Value("[].getProperties() + '|'"), "|");
  EXPECT_EQ(Run("for (k in [5, 6]) print(k, ';');"), "0;1;");
}

TEST_F(ArrayScript, JoinSkipsNullAndUndefined) {
  ExpectValues({
      {"[1, null, 3].join()", "1,,3"},
      {"[u, 1].join('-')", "-1"},
      {"[1, 2].join('')", "12"},
      {"[1, 2].join(0)", "102"},
      {"[1, 2].toString('-')", "1,2"},  // the argument is ignored
      {"[1, [2, 3]].join(';')", "1;2,3"},  // inner arrays join with ","
      {"[1, 2] + ''", "1,2"},
  }, "var u;");
}

TEST_F(ArrayScript, AnArrayThatContainsItselfJoinsAsTheEmptyText) {
  ExpectValues({
      {"a.join()", "1,2,"},
      {"a.toString()", "1,2,"},
      {"a", "1,2,"},
      {"b.join('-')", "x-y,"},  // b holds c, which holds b again
  }, "a = [1, 2]; a.add(a); b = ['x']; c = ['y']; b.add(c); c.add(b);");
}

TEST_F(ArrayScript, DeeplyNestedArraysJoinWithoutExhaustingTheStack) {
  const int depth = 100000;
  std::string expected = "1,2";
  for (int i = 0; i < depth; ++i) expected += ",0";
  EXPECT_EQ(Value("a", "a = [1, 2]; for (i = 0; i < " + std::to_string(depth) + "; i++) a = [a, 0];"),
            expected);
}

TEST_F(ArrayScript, AddPushPopShiftUnShift) {
  ExpectValues({
      {"[].add('x', 'y')", "1"},
      {"[].push('x', 'y')", "2"},
      {"[].push()", "0"},
      {"typeof([].add())", "undefined"},
      {"typeof([].pop()) + ' ' + typeof([].shift())", "undefined undefined"},
      {"a.unShift('x', 'y').join()", "x,y,1,2,3"},
      {"a.reverse().join()", "3,2,1"},
      {"a.reverse() === a", "true"},
      {"[].reverse().length", "0"},
  }, "a = [1, 2, 3];");
  ExpectValues({
      {"p + ' ' + a.join()", "3 1,2"},
  }, "a = [1, 2, 3]; p = a.pop();");
  ExpectValues({
      {"s + ' ' + a.join()", "1 2,3"},
  }, "a = [1, 2, 3]; s = a.shift();");
}

TEST_F(ArrayScript, DeleteAndClear) {
  ExpectValues({
      {"a.delete()", "false"},
      {"a.delete(3)", "|EIndexError => "},
      {"a.delete(-1)", "|EIndexError => "},
  }, "a = [1, 2, 3];");
  EXPECT_EQ(Value("d + ' ' + a.join()", "a = [1, 2, 3]; d = a.delete(1);"), "true 1,3");
  EXPECT_EQ(Value("a.length + ' ' + a.m", "a = [1, 2]; a['m'] = 'kept'; a.clear();"), "0 kept");
}

TEST_F(ArrayScript, ConcatFlattensArraysOneLevel) {
  ExpectValues({
      {"a.concat(3, [4, [5, 6]]).join(';')", "1;2;3;4;5,6"},
      {"typeof a.concat()", "undefined"},
      {"a.concat(a).join()", "1,2,1,2"},
      {"a.concat(7) === a", "false"},
      {"concatenated + ' ' + a.join()", "1,2,7 1,2"},
  }, "a = [1, 2]; concatenated = a.concat(7);");
}

TEST_F(ArrayScript, SliceTable) {
  ExpectValues({
      {"a.slice(1).join()", "2,3"},
      {"a.slice(-2).join()", "2,3"},
      {"a.slice(2, 1).length", "0"},
      {"a.slice(0, 2).join()", "1,2"},
      {"a.slice(0, -1).join()", "1,2"},
      {"a.slice(1, 100).join()", "2,3"},
      {"a.slice(-5).length", "0"},  // still negative: outside the list
      {"a.slice(5).length", "0"},
      {"a.slice().join()", "1,2,3"},
      {"a.slice(-2147483647 - 1, 2147483647).length", "0"},
      {"a.slice(1, -2147483647 - 1).length", "0"},
      {"a.slice(2147483647).length", "0"},
  }, "a = [1, 2, 3];");
}

TEST_F(ArrayScript, SpliceTable) {
  struct SpliceCase {
    std::string call;
    std::string removed;
    std::string left;
  };
  const SpliceCase cases[] = {
      {"splice(1, 1, 'x', 'y')", "2", "1,x,y,3"},
      {"splice(1, 5)", "", "1,2,3"},  // the last index is outside: nothing goes
      {"splice(0, 3)", "1,2,3", ""},
      {"splice(1, 2)", "2,3", "1"},
      {"splice(-1, 1)", "3", "1,2"},
      {"splice(-10, 8)", "1", "2,3"},  // from start+count-1 = 0 down to the list's start
      {"splice(-10, 8, 'z')", "1", "2,3,z"},  // a start still negative inserts at the end
      {"splice(1, 0, 'x')", "", "1,x,2,3"},
      {"splice(5, 0, 'x')", "", "1,2,3,x"},
      {"splice(1, -1, 'x')", "", "1,x,2,3"},
      {"splice()", "", "1,2,3"},
      {"splice(2147483647, 2147483647)", "", "1,2,3"},
      {"splice(-2147483647 - 1, -2147483647 - 1)", "", "1,2,3"},
  };
  for (const SpliceCase& c : cases) {
    EXPECT_EQ(Value("r.join() + '|' + a.join()", "a = [1, 2, 3]; r = a." + c.call + ";"),
              c.removed + "|" + c.left)
        << c.call;
  }
}

TEST_F(ArrayScript, SortOrdersByIntegerValue) {
  ExpectValues({
      {"[3, 1, 2].sort()", "undefined"},
      {"sorted([3, 1, 2])", "1,2,3"},
      // Three-way comparison: the extremes do not overflow into the wrong order.
      {"sorted([2147483647, -2147483647 - 1, 0, -1, 1])", "-2147483648,-1,0,1,2147483647"},
      {"sorted(['10', '9', 8])", "8,9,10"},
      {"sorted([2, 1.6, 1])", "1,1.6,2"},
      {"sorted(['x'])", "x"},
  }, "function sorted(a) { a.sort(); return a.join(); }");
}

TEST_F(ArrayScript, SortWithAComparator) {
  ExpectValues({
      {"sorted([3, 1, 2], down)", "3,2,1"},
      {"sorted([3, 1, 2], up)", "1,2,3"},
      {"sorted([3, 1, 2], 'not a function')", "3,1,2"},
      {"sorted([3, 1, 2], Global.parseInt)", "3,1,2"},  // a native function: its result counts
  }, "function down(a, b) { return b - a; }\nfunction up(a, b) { return a - b; }\n"
     "function sorted(a, f) { a.sort(f); return a.join(); }");
}

TEST_F(ArrayScript, AComparatorThatChangesTheArrayCannotMakeTheSortLeaveIt) {
  const std::string setup =
      "a = [5, 3, 9, 1, 7, 2, 8];\n"
      "function emptying(x, y) { a.clear(); return x - y; }\n"
      "function growing(x, y) { a.push(0); return x - y; }\n"
      "function shrinking(x, y) { a.length = 1; return x - y; }\n";
  ExpectValues({
      {"a.join()", "1,2,3,5,7,8,9"},
  }, setup + "a.sort(emptying);");
  ExpectValues({
      {"a.join()", "1,2,3,5,7,8,9"},
  }, setup + "a.sort(growing);");
  ExpectValues({
      {"a.join()", "1,2,3,5,7,8,9"},
  }, setup + "a.sort(shrinking);");
  // A comparator that gives inconsistent answers still ends inside the list.
  EXPECT_EQ(Value("a.length", "a = [5, 3, 9, 1, 7, 2, 8, 4, 6, 0]; n = 0;\n"
                              "function random(x, y) { n = n + 1; return (n % 3) - 1; }\na.sort(random);"),
            "10");
}

TEST_F(ArrayScript, AnErrorInTheComparatorLeavesTheArrayUnchanged) {
  EXPECT_EQ(Value("a.join()", "a = [3, 1, 2];\nfunction bad(x, y) { return x.missing; }\n"
                              "try { a.sort(bad); } catch (e) { print('caught;'); }"),
            "caught;3,1,2");
}

TEST_F(ArrayScript, MethodsAreSharedButBehaveAsOwnMembers) {
  EXPECT_EQ(Value("a.getMethods()", "a = [];"),
            "add\r\nclear\r\nconcat\r\ndelete\r\ngetKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\njoin\r\n"
            "pop\r\npush\r\nremoveKey\r\nreverse\r\nshift\r\nslice\r\nsort\r\nsplice\r\ntoString\r\nunShift");
  // Overwriting a method on one array touches no other. Array's methods
  // share the top level with the array's members, so removing the member
  // removes the method; a built-in of the level below comes back.
  EXPECT_EQ(Value("a.join + ' ' + b.join(';')", "a = [1, 2]; b = [1, 2]; a['join'] = 'mine';"), "mine 1;2");
  EXPECT_EQ(Run("a = [1, 2]; a['join'] = 'mine'; a.removeKey('join'); a.join;"), "|ENameError => join");
  EXPECT_EQ(Value("a.hasKey('toString') + ' ' + a.toString()",
                  "a = [1, 2]; a['toString'] = 'mine'; a.removeKey('toString');"),
            "true 1,2");
}

TEST_F(ArrayScript, AnArrayMethodReadFromAnArrayWorksOnThatArray) {
  EXPECT_EQ(Value("n + ' ' + a.join()", "a = ['w']; f = a.push; n = f('x');"), "2 w,x");
}

TEST_F(ArrayScript, PermanentArraysDropTheValuesOfAFinishedRun) {
  // The Global object's argument array outlives runs; what a run left in it
  // must not outlive that run's objects.
  ASSERT_EQ(Run("Global.args.push([1, 2], {}, 'text');"), "");
  EXPECT_EQ(Run("a = Global.args; print(a.length, ' ', typeof(a[0]), ' ', typeof(a[1]), ' ', a[2]);"),
            "3 undefined undefined text");
}

}  // namespace
