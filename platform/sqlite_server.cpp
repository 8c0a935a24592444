#include "platform/sqlite_server.h"

#include <sqlite3.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation_server.h"
#include "platform/codepage.h"
#include "support/shared_library.h"

namespace platform {
namespace {

// SQLite is loaded when the first connection opens: a script that uses no
// database does not pay for loading and relocating it at start-up.
#define JVS_SQLITE_ENTRY_POINTS(ENTRY)                                                                   \
  ENTRY(sqlite3_bind_blob) ENTRY(sqlite3_bind_double) ENTRY(sqlite3_bind_int) ENTRY(sqlite3_bind_int64)  \
  ENTRY(sqlite3_bind_null) ENTRY(sqlite3_bind_parameter_count) ENTRY(sqlite3_bind_text16)               \
  ENTRY(sqlite3_busy_timeout) ENTRY(sqlite3_close) ENTRY(sqlite3_column_blob) ENTRY(sqlite3_column_bytes) \
  ENTRY(sqlite3_column_bytes16) ENTRY(sqlite3_column_count) ENTRY(sqlite3_column_double)                 \
  ENTRY(sqlite3_column_int64) ENTRY(sqlite3_column_name16) ENTRY(sqlite3_column_text16)                  \
  ENTRY(sqlite3_column_type) ENTRY(sqlite3_errmsg) ENTRY(sqlite3_exec) ENTRY(sqlite3_finalize)           \
  ENTRY(sqlite3_last_insert_rowid) ENTRY(sqlite3_open16) ENTRY(sqlite3_prepare16_v2) ENTRY(sqlite3_step) \
  ENTRY(sqlite3_total_changes64)
JVS_SHARED_LIBRARY(TSQLiteLibrary, JVS_SQLITE_ENTRY_POINTS);

const TLoadedLibrary<TSQLiteLibrary>& LoadSQLite() {
  return LoadSharedLibrary<TSQLiteLibrary>({"libsqlite3.so.0", "libsqlite3.so"}, "the SQLite library");
}

// The entry points, once an open connection has loaded them.
const TSQLiteLibrary& Sql() { return LoadSQLite().entries; }

// An open database. Recordsets share it with their connection, so that a
// result can still be read after its connection closed or went away.
class TDatabase {
 public:
  explicit TDatabase(sqlite3* handle) : handle_(handle) {}
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;
  ~TDatabase() { Sql().sqlite3_close(handle_); }  // every statement on it is finalised by then

  sqlite3* Handle() const { return handle_; }
  std::string Message() const { return Sql().sqlite3_errmsg(handle_); }

 private:
  sqlite3* handle_;
};

// A prepared statement, finalised with its owner.
struct TStatementDeleter {
  void operator()(sqlite3_stmt* statement) const { Sql().sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

// Script numbers are 32-bit integers or doubles: a larger integer reads as
// a double.
Variant IntegerVariant(sqlite3_int64 value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return Variant::Int(static_cast<int32_t>(value));
  return Variant::Double(static_cast<double>(value));
}

Variant ColumnValue(sqlite3_stmt* statement, int column) {
  switch (Sql().sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return IntegerVariant(Sql().sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: return Variant::Double(Sql().sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* text = static_cast<const char16_t*>(Sql().sqlite3_column_text16(statement, column));
      const size_t units = static_cast<size_t>(Sql().sqlite3_column_bytes16(statement, column)) / 2;
      return Variant::Bstr(text ? std::u16string(text, units) : std::u16string());
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(Sql().sqlite3_column_blob(statement, column));
      const size_t size = static_cast<size_t>(Sql().sqlite3_column_bytes(statement, column));
      return Variant::ByteString(bytes ? std::string(bytes, size) : std::string());
    }
    default: return Variant::Null();
  }
}

// Binds one parameter (1-based); false when its type has no column type.
bool BindValue(sqlite3_stmt* statement, int place, const Variant& value) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: return Sql().sqlite3_bind_null(statement, place) == SQLITE_OK;
    case VT_I2: return Sql().sqlite3_bind_int(statement, place, static_cast<int16_t>(value.intVal)) == SQLITE_OK;
    case VT_I4: return Sql().sqlite3_bind_int(statement, place, static_cast<int32_t>(value.intVal)) == SQLITE_OK;
    case VT_UI1: return Sql().sqlite3_bind_int(statement, place, static_cast<uint8_t>(value.intVal)) == SQLITE_OK;
    case VT_I8: return Sql().sqlite3_bind_int64(statement, place, value.intVal) == SQLITE_OK;
    case VT_R4: return Sql().sqlite3_bind_double(statement, place, static_cast<float>(value.dblVal)) == SQLITE_OK;
    case VT_R8: return Sql().sqlite3_bind_double(statement, place, value.dblVal) == SQLITE_OK;
    case VT_BOOL: return Sql().sqlite3_bind_int(statement, place, value.boolVal ? 1 : 0) == SQLITE_OK;
    case VT_BSTR:
      return Sql().sqlite3_bind_text16(statement, place, value.bstrVal.data(),
                                 static_cast<int>(value.bstrVal.size() * sizeof(char16_t)),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    case VT_BYTESTRING:
      return Sql().sqlite3_bind_blob(statement, place, value.byteVal.data(), static_cast<int>(value.byteVal.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    default: return false;
  }
}

// The parameters argument: an array of values, one value alone, or nothing.
void ParameterList(const Variant& argument, std::vector<Variant>& parameters) {
  if (argument.vt == (VT_ARRAY | VT_VARIANT)) {
    parameters = argument.arrayVal;
  } else if (argument.vt != VT_EMPTY) {
    parameters.push_back(argument);
  }
}

bool BindAll(sqlite3_stmt* statement, const std::vector<Variant>& parameters, std::string& error) {
  const int wanted = Sql().sqlite3_bind_parameter_count(statement);
  if (wanted != static_cast<int>(parameters.size())) {
    error = "the statement takes " + std::to_string(wanted) + (wanted == 1 ? " parameter, " : " parameters, ") +
            std::to_string(parameters.size()) + " given";
    return false;
  }
  for (int n = 0; n < wanted; ++n) {
    if (!BindValue(statement, n + 1, parameters[static_cast<size_t>(n)])) {
      error = "parameter " + std::to_string(n + 1) + " cannot be stored";
      return false;
    }
  }
  return true;
}

// The first statement of text; rest is what follows it, and statement is
// null when text holds no statement (blanks and comments only).
bool Prepare(TDatabase& db, std::u16string_view text, TStatement& statement, std::u16string_view& rest,
             std::string& error) {
  sqlite3_stmt* made = nullptr;
  const void* tail = nullptr;
  if (Sql().sqlite3_prepare16_v2(db.Handle(), text.data(), static_cast<int>(text.size() * sizeof(char16_t)), &made,
                           &tail) != SQLITE_OK) {
    Sql().sqlite3_finalize(made);
    error = db.Message();
    return false;
  }
  statement.reset(made);
  const size_t used = tail ? static_cast<size_t>(static_cast<const char16_t*>(tail) - text.data()) : text.size();
  rest = text.substr(used);
  return true;
}

// Whether text holds a statement after the first (one that cannot even be
// prepared yet counts too).
bool HoldsAnotherStatement(TDatabase& db, std::u16string_view rest) {
  TStatement next;
  std::u16string_view after;
  std::string ignored;
  return !Prepare(db, rest, next, after, ignored) || next != nullptr;
}

// The text of a connection's last failed call, shared with the recordsets
// it made (and their fields), whose failures land there too; it outlives
// the connection as a recordset may.
using TLastError = std::shared_ptr<std::string>;

// The base of the server's classes: every method call keeps its failure's
// text in the connection's LastError, and a success empties it, so that a
// script that catches the error reads SQLite's message there. Reads and
// writes of properties leave it alone (reading LastError among them).
template <typename T>
class TRecordingObject : public TDispatchObject<T> {
 public:
  bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result,
              std::string* error) override {
    std::string failure;
    const bool done = TDispatchObject<T>::Invoke(id, flags, args, result, &failure);
    if (flags == DISPATCH_METHOD) *lastError_ = done ? std::string() : failure;
    if (!done && error) *error = failure;
    return done;
  }

 protected:
  TRecordingObject(std::span<const typename TDispatchObject<T>::Member> members, TLastError lastError)
      : TDispatchObject<T>(members), lastError_(std::move(lastError)) {}

  TLastError lastError_;
};

class TRecordset;

// A column of a recordset: its name, and its value in the current row.
class TField final : public TRecordingObject<TField> {
 public:
  TField(DispatchPtr recordset, int column, TLastError lastError);

 private:
  static const Member kMembers[];
  bool Name(TInvocation& call);
  bool Value(TInvocation& call);
  TRecordset& Recordset() const;

  DispatchPtr recordset_;
  int column_;
};

// The columns of a recordset. A call of the collection itself reads a value:
// rs.Fields("name") or rs.Fields(0).
class TFields final : public TRecordingObject<TFields> {
 public:
  TFields(DispatchPtr recordset, TLastError lastError);

 protected:
  bool InvokeExtra(int32_t id, TInvocation& call) override;

 private:
  static const Member kMembers[];
  bool Count(TInvocation& call);
  bool Item(TInvocation& call);
  TRecordset& Recordset() const;

  DispatchPtr recordset_;
};

// The rows of a query, read one at a time; the columns are members of their
// own, described as read-only variables so that a listing of the
// recordset's properties is its columns.
class TRecordset final : public TRecordingObject<TRecordset> {
 public:
  TRecordset(std::shared_ptr<TDatabase> db, TStatement statement, bool atEnd, TLastError lastError);
  ~TRecordset() override { statement_.reset(); }  // before the database it runs on

  int ColumnCount() const { return static_cast<int>(names_.size()); }
  const std::u16string& ColumnName(int column) const { return names_[static_cast<size_t>(column)]; }
  // The column of a name (ignoring ASCII case) or of a number; -1 when none.
  int ColumnOf(const Variant& key) const {
    if (key.vt == VT_BSTR) return ColumnNamed(key.bstrVal);
    int64_t index = -1;
    if (key.vt == VT_I4 || key.vt == VT_I2) index = key.vt == VT_I2 ? static_cast<int16_t>(key.intVal)
                                                                    : static_cast<int32_t>(key.intVal);
    if (key.vt == VT_R8 && key.dblVal >= 0 && key.dblVal < ColumnCount()) index = static_cast<int64_t>(key.dblVal);
    return index >= 0 && index < ColumnCount() ? static_cast<int>(index) : -1;
  }
  bool ReadColumn(int column, TInvocation& call) {
    if (!atEnd_) return call.Return(ColumnValue(statement_.get(), column));
    // A failed read would make the column a method for the script: past the
    // end a column reads as nothing, and only a call says why.
    if (call.Flags() == DISPATCH_PROPERTYGET) return call.Return(Variant());
    return call.Fail("no current row");
  }

 protected:
  bool FindExtra(const std::u16string& name, int32_t& id) override {
    const int column = ColumnNamed(name);
    if (column < 0) return false;
    id = kFirstColumnId + column;
    return true;
  }
  bool InvokeExtra(int32_t id, TInvocation& call) override {
    const int column = id - kFirstColumnId;
    if (column < 0 || column >= ColumnCount()) return call.Fail("no such member");
    if (call.Flags() == DISPATCH_PROPERTYPUT) return call.Fail("a column cannot be assigned");
    return ReadColumn(column, call);
  }
  void DescribeExtra(TypeInfo& info) override {
    for (int column = 0; column < ColumnCount(); ++column) {
      info.variables.push_back({ColumnName(column), kFirstColumnId + column, true});
    }
  }

 private:
  static constexpr int32_t kFirstColumnId = 0x10000;
  static const Member kMembers[];

  int ColumnNamed(std::u16string_view name) const {
    for (int column = 0; column < ColumnCount(); ++column) {
      if (SameMemberName(ColumnName(column), name)) return column;
    }
    return -1;
  }

  bool Eof(TInvocation& call) { return call.Return(Variant::Bool(atEnd_)); }
  bool MoveNext(TInvocation& call) {
    if (atEnd_) return call.Fail("the recordset is at its end");
    const int step = Sql().sqlite3_step(statement_.get());
    if (step == SQLITE_ROW) return true;
    atEnd_ = true;
    if (step == SQLITE_DONE) return true;
    return call.Fail(db_->Message());
  }
  bool Fields(TInvocation& call) {
    return call.Return(Variant::Dispatch(DispatchPtr(new TFields(DispatchPtr(this), lastError_))));
  }

  std::shared_ptr<TDatabase> db_;
  TStatement statement_;
  bool atEnd_;
  std::vector<std::u16string> names_;
};

const TRecordset::Member TRecordset::kMembers[] = {
    {u"EOF", INVOKE_PROPERTYGET, 0, &TRecordset::Eof},
    {u"MoveNext", INVOKE_FUNC, 0, &TRecordset::MoveNext},
    {u"Fields", INVOKE_PROPERTYGET, 0, &TRecordset::Fields},
};

TRecordset::TRecordset(std::shared_ptr<TDatabase> db, TStatement statement, bool atEnd, TLastError lastError)
    : TRecordingObject(kMembers, std::move(lastError)),
      db_(std::move(db)),
      statement_(std::move(statement)),
      atEnd_(atEnd) {
  const int count = Sql().sqlite3_column_count(statement_.get());
  for (int column = 0; column < count; ++column) {
    const auto* name = static_cast<const char16_t*>(Sql().sqlite3_column_name16(statement_.get(), column));
    names_.emplace_back(name ? name : u"");
  }
}

TRecordset& TField::Recordset() const { return static_cast<TRecordset&>(*recordset_); }

bool TField::Name(TInvocation& call) { return call.Return(Variant::Bstr(Recordset().ColumnName(column_))); }

bool TField::Value(TInvocation& call) { return Recordset().ReadColumn(column_, call); }

const TField::Member TField::kMembers[] = {
    {u"Name", INVOKE_PROPERTYGET, 0, &TField::Name},
    {u"Value", INVOKE_PROPERTYGET, 0, &TField::Value},
};

TField::TField(DispatchPtr recordset, int column, TLastError lastError)
    : TRecordingObject(kMembers, std::move(lastError)), recordset_(std::move(recordset)), column_(column) {}

TRecordset& TFields::Recordset() const { return static_cast<TRecordset&>(*recordset_); }

bool TFields::Count(TInvocation& call) { return call.Return(Variant::Int(Recordset().ColumnCount())); }

bool TFields::Item(TInvocation& call) {
  const int column = Recordset().ColumnOf(call.Arg(0));
  if (column < 0) return call.Fail("no such column");
  return call.Return(Variant::Dispatch(DispatchPtr(new TField(recordset_, column, lastError_))));
}

bool TFields::InvokeExtra(int32_t id, TInvocation& call) {
  if (id != DISPID_VALUE || call.Flags() == DISPATCH_PROPERTYPUT) return call.Fail("no such member");
  const int column = Recordset().ColumnOf(call.Arg(0));
  if (column < 0) return call.Fail("no such column");
  return Recordset().ReadColumn(column, call);
}

const TFields::Member TFields::kMembers[] = {
    {u"Count", INVOKE_PROPERTYGET, 0, &TFields::Count},
    {u"Item", INVOKE_FUNC | INVOKE_PROPERTYGET, 1, &TFields::Item},
};

TFields::TFields(DispatchPtr recordset, TLastError lastError)
    : TRecordingObject(kMembers, std::move(lastError)), recordset_(std::move(recordset)) {}

class TConnection final : public TRecordingObject<TConnection> {
 public:
  TConnection();

 private:
  static const Member kMembers[];

  bool Open(TInvocation& call) {
    db_.reset();
    const Variant& path = call.Arg(0);
    if (path.vt != VT_BSTR) return call.Fail("Open needs the path of the database");
    if (!LoadSQLite().Entries()) return call.Fail(LoadSQLite().failure);
    sqlite3* handle = nullptr;
    const std::u16string name = path.bstrVal;  // zero-terminated for SQLite
    const int opened = Sql().sqlite3_open16(name.c_str(), &handle);
    auto db = std::make_shared<TDatabase>(handle);
    if (opened != SQLITE_OK) return call.Fail(handle ? db->Message() : "out of memory");
    Sql().sqlite3_busy_timeout(handle, kBusyWaitMs);
    db_ = std::move(db);
    return true;
  }

  bool Close(TInvocation&) {
    db_.reset();
    return true;
  }

  bool Execute(TInvocation& call) {
    std::string error;
    if (!db_) return call.Fail("the database is not open");
    std::vector<Variant> parameters;
    if (call.Arg(0).vt != VT_BSTR) return call.Fail("Execute needs the SQL text");
    ParameterList(call.Arg(1), parameters);
    const sqlite3_int64 before = Sql().sqlite3_total_changes64(db_->Handle());
    std::u16string_view text = call.Arg(0).bstrVal;
    bool first = true;
    while (true) {
      TStatement statement;
      std::u16string_view rest;
      if (!Prepare(*db_, text, statement, rest, error)) return call.Fail(error);
      if (!statement) break;
      // Parameters belong to one statement: a text of several takes none.
      if (first && !parameters.empty() && HoldsAnotherStatement(*db_, rest)) {
        return call.Fail("a text with parameters must hold one statement");
      }
      if (!BindAll(statement.get(), first ? parameters : std::vector<Variant>(), error)) return call.Fail(error);
      int step;
      while ((step = Sql().sqlite3_step(statement.get())) == SQLITE_ROW) {
      }
      if (step != SQLITE_DONE) return call.Fail(db_->Message());
      text = rest;
      first = false;
    }
    return call.Return(IntegerVariant(Sql().sqlite3_total_changes64(db_->Handle()) - before));
  }

  bool Query(TInvocation& call) {
    std::string error;
    if (!db_) return call.Fail("the database is not open");
    std::vector<Variant> parameters;
    if (call.Arg(0).vt != VT_BSTR) return call.Fail("Query needs the SQL text");
    ParameterList(call.Arg(1), parameters);
    TStatement statement;
    std::u16string_view rest;
    if (!Prepare(*db_, call.Arg(0).bstrVal, statement, rest, error)) return call.Fail(error);
    if (!statement) return call.Fail("Query needs a statement");
    if (HoldsAnotherStatement(*db_, rest)) return call.Fail("Query takes one statement");
    if (!BindAll(statement.get(), parameters, error)) return call.Fail(error);
    const int step = Sql().sqlite3_step(statement.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) return call.Fail(db_->Message());
    return call.Return(
        Variant::Dispatch(DispatchPtr(new TRecordset(db_, std::move(statement), step == SQLITE_DONE, lastError_))));
  }

  bool Run(const char* sql, TInvocation& call) {
    if (!db_) return call.Fail("the database is not open");
    if (Sql().sqlite3_exec(db_->Handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return call.Fail(db_->Message());
    }
    return true;
  }
  bool BeginTrans(TInvocation& call) { return Run("BEGIN", call); }
  bool CommitTrans(TInvocation& call) { return Run("COMMIT", call); }
  bool RollbackTrans(TInvocation& call) { return Run("ROLLBACK", call); }

  bool LastInsertId(TInvocation& call) {
    if (!db_) return call.Fail("the database is not open");
    return call.Return(IntegerVariant(Sql().sqlite3_last_insert_rowid(db_->Handle())));
  }

  bool LastError(TInvocation& call) { return call.Return(Variant::Bstr(Utf8ToWide(*lastError_))); }

  // How long a statement waits for another process's lock before it fails.
  static constexpr int kBusyWaitMs = 5000;

  std::shared_ptr<TDatabase> db_;
};

const TConnection::Member TConnection::kMembers[] = {
    {u"Open", INVOKE_FUNC, 1, &TConnection::Open},
    {u"Close", INVOKE_FUNC, 0, &TConnection::Close},
    {u"Execute", INVOKE_FUNC, 2, &TConnection::Execute},
    {u"Query", INVOKE_FUNC, 2, &TConnection::Query},
    {u"BeginTrans", INVOKE_FUNC, 0, &TConnection::BeginTrans},
    {u"CommitTrans", INVOKE_FUNC, 0, &TConnection::CommitTrans},
    {u"RollbackTrans", INVOKE_FUNC, 0, &TConnection::RollbackTrans},
    {u"LastInsertId", INVOKE_PROPERTYGET, 0, &TConnection::LastInsertId},
    {u"LastError", INVOKE_PROPERTYGET, 0, &TConnection::LastError},
};

TConnection::TConnection() : TRecordingObject(kMembers, std::make_shared<std::string>()) {}

}  // namespace

DispatchPtr CreateSQLiteConnection() { return DispatchPtr(new TConnection); }

}  // namespace platform
