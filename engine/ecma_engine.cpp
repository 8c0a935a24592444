/*
 * Runs compiled statement lists and manages the lifetime of what they create. Objects live in two
 * factories: one is emptied between separate runs, the other keeps its objects until the engine
 * ends. A run passes the host's start hook, fresh scopes unless a session goes on, the evaluator,
 * the handlers for what leaves it, and the done hook. The running flag turns nested runs away, and
 * the session flag decides whether the next run clears first.
 */
#include "engine/ecma_engine.h"

#include <utility>

#include "engine/ecma_evaluator.h"
#include "engine/ecma_stmt.h"

// Both factories must exist before the library routine runs, because RegisterClass enters a class
// in both. The Global object must be settled before MakeTable, which hands it to the new table.
TJEngine::TJEngine(TJLibraryRoutine registerLibrary) {
  functions_ = std::make_unique<TJFunctionFactory>();
  runFactory_ = std::make_unique<TJObjectFactory>(this);
  runFactory_->OnNewObject = [this](TJObjectFactory&, TJObject* object) {
    object->AttachToEngine(*this);
    if (OnNewObject) OnNewObject(*this, object);
  };
  permanentFactory_ = std::make_unique<TJObjectFactory>(this);
  // What the singletons' methods make lives as long as the run's other objects.
  permanentFactory_->ResultFactory = runFactory_.get();
  if (registerLibrary) registerLibrary(*this);
  if (!GlobalObject()) {
    // The scopes need a Global object; a plain one stands in if the library
    // made none.
    SetGlobalObject(*permanentFactory_->MakeObject(TJObject::Class, nullptr));
  }
  scopes_ = std::make_unique<TJSymbolTablesList>();
  scopes_->SetCurrent(TJSymbolTablesList::kGlobalName);
  scopes_->Register(std::string(TJSymbolTablesList::kGlobalName), MakeTable());
  evaluator_ = std::make_unique<TJEvaluator>(*this);
}

TJEngine::~TJEngine() {
  // ClearRun still uses the evaluator, the scopes and both factories, so it comes before they go.
  // The singleton and Global pointers are let go while the permanent factory still exists.
  ClearRun();
  evaluator_.reset();
  scopes_.reset();
  runFactory_.reset();
  functions_->Clear();
  singletons_.clear();
  global_ = TJPtr<TJObject>();
  permanentFactory_.reset();
}

void TJEngine::RegisterClass(const TJClassInfo& cls) {
  runFactory_->RegisterClass(cls);
  permanentFactory_->RegisterClass(cls);
}

void TJEngine::SetWrapperClass(TJValueType kind, const TJClassInfo& cls) {
  if (kind < kWrapperKinds) wrappers_[kind] = &cls;
}

void TJEngine::AddSingleton(TJObject& object) { singletons_.emplace_back(&object); }

TJObject* TJEngine::Singleton(const TJClassInfo& cls) const noexcept {
  for (const TJPtr<TJObject>& singleton : singletons_) {
    if (&singleton->ClassInfo() == &cls) return singleton.get();
  }
  return nullptr;
}

TJValueList& TJEngine::Arguments() noexcept { return arguments_ ? *arguments_ : fallbackArguments_; }

void TJEngine::WriteOut(const std::string& text) {
  if (OnStdout) OnStdout(*this, text);
}

void TJEngine::WriteError(const std::string& text) {
  if (OnStderr) OnStderr(*this, text + "\r\n");
}

TJPtr<TJObject> TJEngine::MakeList(const TJValueList* items) {
  return runFactory_->MakeObject(listClass_ ? *listClass_ : TJObject::Class, items);
}

std::unique_ptr<TJSymbolTable> TJEngine::MakeTable() {
  auto table = std::make_unique<TJSymbolTable>(GlobalObject());
  table->OnClear = [this](TJSymbolTable& cleared) { DefineBuiltins(cleared); };
  table->OnMakeArguments = [this](const TJValueList& args) { return MakeArguments(args); };
  // The hook acts on later clearings; a new table needs its first definitions here.
  DefineBuiltins(*table);
  return table;
}

void TJEngine::DefineBuiltins(TJSymbolTable& table) {
  for (const TJPtr<TJObject>& singleton : singletons_) {
    table.Globals().Put(singleton->ClassInfo().NameView(), TJValue::Object(singleton.get()));
  }
}

void TJEngine::Call(TJFunction& function, const TJValueList& args, TJValue& result) {
  evaluator_->Call(function, args, result);
}

TJValue TJEngine::MakeArguments(const TJValueList& args) { return TJValue::Object(MakeList(&args).get()); }

// ---------------------------------------------------------------------------
// Runs and their clearing

void TJEngine::DropRunValuesOfPermanentObjects() {
  // A singleton that keeps a value of this run (a member a script added, a
  // method bound to a run object) would refer to freed memory once the run's
  // objects and records are gone.
  TJObjectFactory* run = runFactory_.get();
  // Selects what must go: objects made by the run factory, and functions whose owner is such an
  // object or is missing. A function owned by a permanent object stays, as do plain values.
  auto ofRun = [run](const TJValue& value) {
    if (TJObject* object = value.ObjectValue()) return object->Factory() == run;
    if (TJFunction* function = value.FunctionValue()) {
      TJObject* owner = function->Owner();
      return !owner || owner->Factory() == run;
    }
    return false;
  };
  permanentFactory_->ForEach([&ofRun](TJObject* object) { object->DropValues(ofRun); });
}

void TJEngine::ClearRun() {
  // Order matters: whatever refers to the run's objects and records goes
  // first, then the objects (all at once, cycles included), then the records
  // their values referred to.
  scopes_->ClearAll();
  evaluator_->ClearRun();
  DropRunValuesOfPermanentObjects();
  functions_->ReleaseBoundObjects();
  runFactory_->Clear();
  functions_->Clear();
  scopes_->ReleaseRetired();
}

void TJEngine::Clear() {
  if (running_) return;
  inSession_ = false;
  ClearRun();
  runFactory_->Clear();
}

void TJEngine::ReportUncaught(const EJThrow& error) {
  lastErrorPlace_ = error.Place();
  lastThrownText_.reset();
  if (error.Class() == TJErrorClass::EThrow) {
    try {
      lastThrownText_ = error.Value().AsString();
    } catch (const EJException&) {
      lastThrownText_ = TypeOfValue(error.Value());  // its text could not be made
    }
  }
  WriteError("Exception: " + error.ErrorClass() + " => " + error.Text());
}

void TJEngine::StartScopes() {
  // Clearing comes first, since it also empties the function records and would take the record
  // added below with it.
  ClearRun();
  // The main table, named explicitly.
  TJFunction globalNamespace;
  globalNamespace.Kind = fkNamespace;
  globalNamespace.Declaration = &scopes_->TableByName(TJSymbolTablesList::kGlobalName);
  TJValue globalValue;
  functions_->AddFunction(globalNamespace, globalValue);
  scopes_->Set(TJSymbolTablesList::kGlobalName, globalValue);
}

void TJEngine::PlaceFailure(const TJStatement* statement) noexcept {
  std::exception_ptr failure = std::current_exception();
  if (!statement || failure == placedFailure_) return;
  placedFailure_ = std::move(failure);
  failureFile_ = statement->File;
  failureLine_ = statement->Line;
}

TJSourcePlace TJEngine::FailurePlace() const {
  return TJSourcePlace{failureFile_ ? *failureFile_ : std::string(), failureLine_};
}

TJEngine::TRunEnd TJEngine::ExecuteRun(const TJStatement* first) {
  running_ = true;
  // Resets the flag also when a failure with no handler below leaves this function; OnDone is then
  // skipped.
  struct TRunningGuard {
    bool& running;
    ~TRunningGuard() { running = false; }
  } runningGuard{running_};
  if (OnRun) OnRun(*this);
  if (!inSession_) StartScopes();
  failureFile_ = nullptr;
  failureLine_ = 0;
  placedFailure_ = nullptr;

  TRunEnd end;
  try {
    // Without a top-level return the result stays 0. The conversion to an integer is inside the
    // try, so a script error from it would be reported as well.
    if (evaluator_->RunMain(first, end.Returned)) end.Result = end.Returned.AsInteger();
  } catch (const EJThrow& error) {
    ReportUncaught(error);
  } catch (const EJAbort&) {
    lastErrorPlace_ = TJSourcePlace();
    lastThrownText_.reset();
    WriteError("Abort Script");
  } catch (const EJExit& exited) {
    end.Result = exited.Status();
    end.Exited = true;
  }
  if (OnDone) OnDone(*this);
  return end;
}

int32_t TJEngine::Run(const TJStatement* first) {
  if (running_) return 0;
  // Makes ExecuteRun start afresh, and since the flag stays false, a RunMore after this starts
  // afresh too.
  inSession_ = false;
  return ExecuteRun(first).Result;
}

TJEngine::TRunEnd TJEngine::RunMore(const TJStatement* first) {
  if (running_) return TRunEnd();
  TRunEnd end = ExecuteRun(first);
  // Set after the run, so that the first list still clears. A reported script error also reaches
  // this line, and the session goes on with what the list left.
  inSession_ = true;
  return end;
}
