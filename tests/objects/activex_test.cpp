// ActiveXObject against the test server (tests/platform/test_server.cpp),
// registered in a registry store of the test's own as a user registers a
// server: member reads, writes and calls, conversions, failures, the name
// cache and the release of server objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/objects/core_scripts.h"
#include "tests/support/temp_dir.h"

namespace {

class ActiveXScripts : public core_test::ComponentScriptTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    ::setenv("JVSCRIPT_REGISTRY", dir_.Path("registry.ini").c_str(), 1);
    platform::TRegistryStore().WriteValue("Software\\Classes\\JorvelScript.Test", "InprocServer", JVS_TEST_SERVER);
  }
  void TearDown() override { ::unsetenv("JVSCRIPT_REGISTRY"); }

  // What the script prints, one entry per line, and its uncaught error.
  std::string Result(const std::string& script) {
    Run("t = new ActiveXObject('JorvelScript.Test');\n" + script);
    std::string text;
    for (const std::string& entry : out) text += entry + "\n";
    for (const std::string& report : err) text += report;
    return text;
  }

  struct Case {
    const char* script;
    const char* result;
  };
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Result(c.script), c.result) << c.script;
  }

  TempDir dir_;
};

TEST_F(ActiveXScripts, MembersReadWriteAndCall) {
  Expect({
      // A member that cannot be read is a method: a function value, then a member.
      {"print(t.hasKey('Add')); f = t.Add; print(typeof f); print(f(2, 3)); print(t.hasKey('Add'));"
       "print(t.Add(1.5, 1));",
       "false\nfunction\n5\ntrue\n2.5\n"},
      // An Array assigns its last element with the ones before it as indices.
      {"t.Cell = [2, 3, 'x']; print(t.Cell(2, 3)); print(typeof t.Cell(3, 2));", "x\nundefined\n"},
      {"t.Value = 'v'; print(t.Value); t.Value = 42; print(t.Value + 1);", "v\n43\n"},
      // An object in a property, its interface, and a new wrapper of that interface.
      {"c = t.Child; print(typeof c); d = c.disp; print(typeof d); c2 = new ActiveXObject(d);"
       "c2.Value = 7; print(t.Child.Value); print(d.Value); print(c2.disp == t.Child.disp);",
       "object\ndispatch\n7\n7\ntrue\n"},
      // The server gets its own objects back as they are.
      {"print(t.Same(t)); print(t.Same(t.Child)); print(t.Child.Same(t.Child));", "true\nfalse\ntrue\n"},
      {"a = new ActiveXObject(); a.disp = t.disp; a.Value = 5; print(t.Value); a.disp = 1; print(a.Value);",
       "5\n5\n"},
      // toString and the other methods of every object are never the server's.
      {"print(t.toString()); print(t.hasKey('Value'));", "[ActiveXObject]\nfalse\n"},
  });
}

TEST_F(ActiveXScripts, EachAccessIsSentAsWhatItIs) {
  // One function value stands for the member in every access: an index read
  // or write must not turn later calls of it into reads or writes.
  Expect({
      {"x = t.Cell[2, 3]; x = t.Cell(2, 3); x = t.Cell[2, 3]; print(t.Sent);", "get call get\n"},
      {"x = t.Cell(2, 3); x = t.Cell[2, 3]; x = t.Cell(2, 3); print(t.Sent);", "call get call\n"},
      {"t.Cell[2, 3] = 'x'; print(t.Cell(2, 3)); f = t.Cell; print(f(2, 3)); print(t.Sent);", "x\nx\nput call call\n"},
      // Also when the access fails at the server.
      {"try { x = t.Cell[1]; } catch (e) { print(e); } x = t.Cell(2, 3); print(t.Sent);", "EActiveXError\ncall\n"},
  });
}

TEST_F(ActiveXScripts, ArgumentsAndResultsConvert) {
  Expect({
      {"print(t.TypeOf(1)); print(t.TypeOf(1.5)); print(t.TypeOf('s')); print(t.TypeOf(true));"
       "print(t.TypeOf(null)); print(t.TypeOf(t)); print(t.TypeOf(t.disp)); print(t.TypeOf([1, [2]]));"
       "print(t.TypeOf(new Object())); print(t.TypeOf());",
       "VT_I4\nVT_R8\nVT_BSTR\nVT_BOOL\nVT_NULL\nVT_DISPATCH\nVT_DISPATCH\nVT_ARRAY\nVT_EMPTY\nVT_EMPTY\n"},
      // An array inside itself is passed without descending forever.
      {"a = [1]; a.push(a); print(t.TypeOf(a));", "VT_ARRAY\n"},
      // Nor deeper than a stack reaches into arrays inside arrays.
      {"a = [1]; for (i = 0; i < 200000; i++) a = [a]; print(t.TypeOf(a));", "VT_ARRAY\n"},
      // Dates, currency amounts and arrays have no script value.
      {"print(typeof t.Born); print(typeof t.Price); print(typeof t.List);", "undefined\nundefined\nundefined\n"},
  });
}

TEST_F(ActiveXScripts, FailuresAreActiveXErrors) {
  Expect({
      {"new ActiveXObject('No.Such.Thing');", "Exception: EActiveXError => create error No.Such.Thing\r\n"},
      {"x = t.Nothing;", "Exception: EActiveXError => Nothing\r\n"},
      {"t.Nothing = 1;", "Exception: EActiveXError => Nothing\r\n"},
      {"t.Nothing(1);", "Exception: EActiveXError => Nothing\r\n"},
      {"x = new ActiveXObject().Value;", "Exception: EActiveXError => Value\r\n"},
      // The fixed text of a failed call, then what the server said.
      {"t.Fail();", "Exception: EActiveXError => DISPATCH_METHOD error: Fail: the server says no\r\n"},
      {"t.Throw();", "Exception: EActiveXError => DISPATCH_METHOD error: Throw: thrown inside the server\r\n"},
      {"t.Name = 5;", "Exception: EActiveXError => Name: Name takes a text\r\n"},
      {"t.Child = 1;", "Exception: EActiveXError => Child: Child cannot be assigned\r\n"},
      {"c = t.Child; c(1);", "Exception: EActiveXError => DISPATCH_METHOD error: Child: no such member\r\n"},
      {"try { t.Fail(); } catch (e) { print('caught'); } print('after');", "caught\nafter\n"},
  });
}

TEST_F(ActiveXScripts, NamesAreLookedUpOncePerSpelling) {
  Expect({
      {"t.Value = 1; t.Value = 2; x = t.Value; x = t.Value; print(t.Lookups); x = t.value; print(t.Lookups);",
       "2\n3\n"},
      {"f = t.Add; g = t.Add; print(f === g); print(t.Lookups);", "true\n2\n"},
  });
}

TEST_F(ActiveXScripts, ReplacingTheInterfaceForgetsTheIdsOfTheOldOne) {
  // Value is the test server's first member and a field's second: an id kept
  // from the old interface would read the field's Name.
  Expect({
      {"t.Value = 'old'; print(t.Value);"
       "db = new ActiveXObject('JorvelScript.SQLite'); db.Open(':memory:');"
       "field = db.Query('SELECT 5 AS five').Fields.Item(0); t.disp = field.disp; print(t.Value);",
       "old\n5\n"},
  });
}

TEST_F(ActiveXScripts, PropertyListComesFromTheTypeInformation) {
  Expect({
      {"for (k in t) print(k); print(t.getProperties());", "Value\nName\nValue\r\nName\n"},
      {"for (k in new ActiveXObject()) print(k); print('none');", "none\n"},
  });
}

TEST_F(ActiveXScripts, ServerObjectsGoWhenTheScriptDropsThem) {
  Expect({
      {"for (i = 0; i < 100000; i++) { o = new ActiveXObject('JorvelScript.Test'); o.Value = i;"
       " x = o.Add(i, 1); c = o.Child; }\n"
       "o = null; c = null; print(t.Live);",
       "1\n"},
  });
}

TEST_F(ActiveXScripts, ABrokenRegistrationIsACreateError) {
  platform::TRegistryStore store;
  store.WriteValue("Software\\Classes\\Test.Relative", "InprocServer", "libjvs_test_server.so");
  store.WriteValue("Software\\Classes\\Test.Missing", "InprocServer", dir_.Path("missing.so"));
  store.WriteValue("Software\\Classes\\Test.NoEntry", "InprocServer", JVS_NO_ENTRY_SERVER);
  store.WriteValue("Software\\Classes\\Test.Unserved", "InprocServer", JVS_TEST_SERVER);
  for (const char* id : {"Test.Relative", "Test.Missing", "Test.NoEntry", "Test.Unserved"}) {
    EXPECT_EQ(Result(std::string("new ActiveXObject('") + id + "');"),
              std::string("Exception: EActiveXError => create error ") + id + "\r\n");
  }
}

// The SQLite server's failures and the values it hands back; the end-to-end
// run is tests/scripts/activex/sqlite.jvs.
class SQLiteScripts : public ActiveXScripts {
 protected:
  std::string Result(const std::string& script) {
    return ActiveXScripts::Result(
        "db = new ActiveXObject('JorvelScript.SQLite'); db.Open(':memory:');"
        "db.Execute('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n)');"
        "db.Execute('INSERT INTO t (name, n) VALUES (?, 3000000000)', 'a');"
        "db.Execute('INSERT INTO t (name, n) VALUES (?, ?)', ['b', null]);\n" + script);
  }
  void Expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Result(c.script), c.result) << c.script;
  }
};

TEST_F(SQLiteScripts, FailuresNameTheMemberAndCarrySQLitesMessage) {
  const std::string call = "Exception: EActiveXError => DISPATCH_METHOD error: ";
  Expect({
      {"new ActiveXObject('JorvelScript.SQLite').Execute('SELECT 1');",
       (call + "Execute: the database is not open\r\n").c_str()},
      {"db.Close(); db.Query('SELECT 1');", (call + "Query: the database is not open\r\n").c_str()},
      {"db.Execute('INSERT INTO nosuch VALUES (1)');", (call + "Execute: no such table: nosuch\r\n").c_str()},
      {"db.CommitTrans();", (call + "CommitTrans: cannot commit - no transaction is active\r\n").c_str()},
      {"db.Execute('INSERT INTO t (id) VALUES (1)');",
       (call + "Execute: UNIQUE constraint failed: t.id\r\n").c_str()},
      {"db.Query('SELECT 1; SELECT 2');", (call + "Query: Query takes one statement\r\n").c_str()},
      {"db.Execute('DELETE FROM t WHERE id = ?; DELETE FROM t', [1]);",
       (call + "Execute: a text with parameters must hold one statement\r\n").c_str()},
      {"db.Execute('DELETE FROM t WHERE id = ?', [1, 2]);",
       (call + "Execute: the statement takes 1 parameter, 2 given\r\n").c_str()},
      {"db.Execute('DELETE FROM t WHERE id = ?', [db]);",
       (call + "Execute: parameter 1 cannot be stored\r\n").c_str()},
      {"rs = db.Query('SELECT * FROM t WHERE id > 5'); rs.MoveNext();",
       (call + "MoveNext: the recordset is at its end\r\n").c_str()},
      {"rs = db.Query('SELECT * FROM t WHERE id > 5'); print(typeof rs.name); rs.Fields('name');",
       ("undefined\n" + call + "Fields: no current row\r\n").c_str()},
      {"rs = db.Query('SELECT * FROM t'); rs.Fields('nosuch');", (call + "Fields: no such column\r\n").c_str()},
      {"db.Open('no/such/folder/x.db');", (call + "Open: unable to open database file\r\n").c_str()},
      // A script that catches the error reads the message from LastError.
      {"try { db.Execute('DROP TABLE nosuch'); } catch (e) { print(e + ': ' + db.LastError); }"
       "db.Execute('SELECT 1'); print('[' + db.LastError + ']');",
       "EActiveXError: no such table: nosuch\n[]\n"},
  });
}

TEST_F(SQLiteScripts, ValuesComeBackAsScriptValues) {
  Expect({
      {"rs = db.Query('SELECT id, name, n, n IS NULL AS none, 2.5 AS x FROM t ORDER BY id');"
       "while (!rs.EOF) { print(rs.id + ' ' + rs.NAME + ' ' + rs.n + ' ' + rs.none + ' ' + rs.x); rs.MoveNext(); }",
       "1 a 3000000000 0 2.5\n2 b null 1 2.5\n"},
      // A single value is a parameter of its own; ? placeholders in the text are never filled in by hand.
      {"print(db.Query('SELECT name FROM t WHERE id = ?', 2).name);"
       "print(db.Query('SELECT ? AS q', \"x' OR '1'='1\").q);",
       "b\nx' OR '1'='1\n"},
      // A result outlives its connection.
      {"rs = db.Query('SELECT name FROM t ORDER BY id'); db.Close(); rs.MoveNext(); print(rs.name);", "b\n"},
      {"print(db.Execute('UPDATE t SET n = 1')); print(db.Execute('CREATE TABLE u (x)'));", "2\n0\n"},
  });
}

}  // namespace
