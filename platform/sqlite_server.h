// "JorvelScript.SQLite", the database server built into the program: a
// connection object on an SQLite database, with recordsets over the rows a
// query gives. Values always travel as bound parameters, never as SQL text.
// Members (the design of scripts that use it is in the README):
//   connection: Open(path), Close(), Execute(sql [, parameters]) -> changed
//     rows, Query(sql [, parameters]) -> recordset, BeginTrans(),
//     CommitTrans(), RollbackTrans(), LastInsertId, LastError
//   recordset: EOF, MoveNext(), Fields, every column by its name
//   Fields: Count, Item(index or name) -> field, a call of Fields itself ->
//     the column's value; field: Name, Value
// A failure describes itself with SQLite's own message, which the
// connection also keeps in LastError until the next method call of it or of
// its recordsets; a recordset's failures land there too.
#pragma once

#include "platform/dispatch_ptr.h"

namespace platform {

constexpr const char* kSQLiteProgId = "JorvelScript.SQLite";

// A new connection, not yet open.
DispatchPtr CreateSQLiteConnection();

}  // namespace platform
