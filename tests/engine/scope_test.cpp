// Symbol tables: where bare names resolve and where assignments go.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/ecma_scope.h"

namespace {

// Checks how a list of symbol tables, sharing one global object, resolves bare names and picks the
// target of an assignment. Tests open and close local frames and this objects, in matching pairs
// where they close them, and watch the effect through Read, which turns a failed lookup into a
// marker text instead of an error.
std::string Read(TJSymbolTablesList& scopes, const char* name) {
  TJValue v;
  return scopes.Lookup(name, v) ? v.AsString() : "<none>";
}

class Scopes : public ::testing::Test {
 protected:
  Scopes() {
    global.PutMember("print", TJValue::Integer(1));  // stands for a Global member
    scopes.Register("__Global__", std::make_unique<TJSymbolTable>(&global));
  }
  TJSymbolTable& Add(const char* name) {
    auto table = std::make_unique<TJSymbolTable>(&global);
    // Taken before the move, which leaves the pointer null. The table itself stays where it is, so
    // the reference holds for as long as the list keeps that table alive.
    TJSymbolTable& ref = *table;
    scopes.Register(name, std::move(table));
    return ref;
  }
  // Declared before scopes, so it is destroyed after it: the tables are built with its address and
  // hand it out through CurrentThis.
  TJObject global;
  TJSymbolTablesList scopes;
};

TEST_F(Scopes, TopLevelAssignmentsAreGlobalsAndCallsGetLocals) {
  scopes.Set("x", TJValue::Integer(1));
  scopes.PushLocal();
  EXPECT_EQ(Read(scopes, "x"), "1");  // globals are visible from a call
  // With a frame open, Set creates x in that frame and leaves the global x at 1, which is what the
  // nested call and the read after both pops still find.
  scopes.Set("x", TJValue::Integer(2));
  EXPECT_EQ(Read(scopes, "x"), "2");
  scopes.PushLocal();  // a nested call sees neither
  EXPECT_EQ(Read(scopes, "x"), "1");
  scopes.PopLocal();
  scopes.PopLocal();
  EXPECT_EQ(Read(scopes, "x"), "1");
}

TEST_F(Scopes, TheThisObjectComesBetweenLocalsAndGlobals) {
  // No frame is open, so this makes a global variable and leaves the object's own member at 1.
  // Both now exist under one name.
  scopes.Set("print", TJValue::Integer(5));
  EXPECT_EQ(Read(scopes, "print"), "1");  // the Global member first
  TJObject other;
  scopes.PushThis(&other);
  EXPECT_EQ(Read(scopes, "print"), "5");  // no longer visible; the global variable is
  EXPECT_EQ(scopes.CurrentThis(), &other);
  scopes.PopThis();
  EXPECT_EQ(scopes.CurrentThis(), &global);
}

TEST_F(Scopes, OtherTablesAreALastResortInNameOrder) {
  // Registered before "A", so reading "from a" below proves that name order decides, not
  // registration order.
  TJSymbolTable& b = Add("b");
  TJSymbolTable& a = Add("A");
  b.Set("shared", TJValue::String("from b"));
  a.Set("shared", TJValue::String("from a"));
  b.Set("only", TJValue::String("b only"));
  EXPECT_EQ(Read(scopes, "shared"), "from a");
  EXPECT_EQ(Read(scopes, "only"), "b only");
  EXPECT_TRUE(scopes.Has("only"));
  EXPECT_FALSE(scopes.Has("nowhere"));
  // The current table is searched ahead of the others, so the same lookup now gives "from b".
  scopes.SetCurrent("B");  // names match without regard to case
  EXPECT_EQ(&scopes.Current(), &b);
  EXPECT_EQ(Read(scopes, "shared"), "from b");
}

TEST_F(Scopes, AnUnregisteredCurrentNameRaisesOnUse) {
  // The unknown name is accepted here and resolved when Current is called. The error text is the
  // name itself.
  scopes.SetCurrent("missing");
  try {
    scopes.Current();
    FAIL();
  } catch (const EJThrow& e) {
    EXPECT_EQ(e.ErrorClass(), "ENameError");
    EXPECT_EQ(e.Text(), "missing");
  }
}

TEST_F(Scopes, AReplacedTableStaysUsableUntilReleased) {
  TJSymbolTable& first = Add("lib");
  first.Set("v", TJValue::Integer(1));
  TJSymbolTable& second = Add("LIB");
  EXPECT_EQ(scopes.Find("lib"), &second);
  // The global table plus one "lib": the replaced table is no longer counted.
  EXPECT_EQ(scopes.Count(), 2);
  TJValue v;
  EXPECT_TRUE(first.Lookup("v", v));  // still alive for namespace values that refer to it
  EXPECT_EQ(v.IntegerValue(), 1);
  scopes.ReleaseRetired();
}

TEST_F(Scopes, ClearAllEmptiesEveryTableAndCallsItsHook) {
  TJSymbolTable& lib = Add("lib");
  int cleared = 0;
  lib.OnClear = [&cleared](TJSymbolTable& table) {
    ++cleared;
    table.Globals().Put("builtin", TJValue::Integer(1));
  };
  lib.Set("x", TJValue::Integer(1));
  lib.PushLocal();
  TJObject other;
  lib.PushThis(&other);
  scopes.ClearAll();
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(lib.LocalCount(), 0);
  EXPECT_EQ(lib.CurrentThis(), &global);
  // The hook runs after the table is emptied: x is gone, while the entry the hook put in survives.
  EXPECT_FALSE(lib.Globals().Contains("x"));
  EXPECT_TRUE(lib.Globals().Contains("builtin"));
}

TEST_F(Scopes, TheArgumentsArrayIsMadeOnlyWhenLookedUp) {
  TJSymbolTable& table = scopes.Current();
  int made = 0;
  table.OnMakeArguments = [&made](const TJValueList& args) {
    ++made;
    return TJValue::Integer(args.Count());
  };
  TJValueList args{TJValue::Integer(1), TJValue::Integer(2)};
  // The array is made from this list on first lookup, so args has to outlive the frame.
  table.PushLocal(&args);
  EXPECT_TRUE(table.Has("arguments"));
  EXPECT_EQ(made, 0);
  EXPECT_EQ(Read(scopes, "arguments"), "2");
  EXPECT_EQ(Read(scopes, "arguments"), "2");
  EXPECT_EQ(made, 1);  // one array per call
  table.PopLocal();
  EXPECT_FALSE(table.Has("arguments"));
  table.PushLocal(&args);
  // Assigning before any lookup stores a plain local, so the hook is not called for this second
  // frame and made stays at 1.
  table.Set("arguments", TJValue::String("mine"));
  EXPECT_EQ(Read(scopes, "arguments"), "mine");
  EXPECT_EQ(made, 1);
  table.PopLocal();
}

}  // namespace
