#include "platform/automation.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace platform;

// A small automation object: a property "value", a method "add" that adds its
// arguments to it, and a read-only "self" that returns the object itself.
class Counter : public IDispatch {
 public:
  static constexpr int32_t kValue = 1, kAdd = 2, kSelf = 3;

  explicit Counter(int& destroyed) : destroyed_(destroyed) {}
  ~Counter() override { ++destroyed_; }

  bool GetIDsOfNames(const std::u16string& name, int32_t& id) override {
    if (name == u"value") id = kValue;
    else if (name == u"add") id = kAdd;
    else if (name == u"self") id = kSelf;
    else return false;
    return true;
  }

  bool Invoke(int32_t id, unsigned flags, std::vector<Variant>& args, Variant* result, std::string* error) override {
    if (id == kValue && flags == DISPATCH_PROPERTYGET) {
      if (result) *result = Variant::Int(value_);
      return true;
    }
    if (id == kValue && flags == DISPATCH_PROPERTYPUT && args.size() == 1 && args[0].vt == VT_I4) {
      value_ = static_cast<int32_t>(args[0].intVal);
      return true;
    }
    if (id == kAdd && flags == DISPATCH_METHOD) {
      for (const Variant& arg : args) value_ += static_cast<int32_t>(arg.intVal);
      if (result) *result = Variant::Int(value_);
      return true;
    }
    if (id == kSelf && flags == DISPATCH_PROPERTYGET) {
      if (result) *result = Variant::Dispatch(DispatchPtr(this));
      return true;
    }
    if (error) *error = "no such member";
    return false;
  }

 private:
  int& destroyed_;
  int32_t value_ = 0;
};

// Out of line: g++ 12 takes a count read after a release that it sees
// inlined for a use after free (the release cannot be the last one here).
[[gnu::noinline]] long CountOf(const DispatchPtr& object) { return object->References(); }

TEST(DispatchPtrTest, CopiesCountReferencesAndTheLastReleaseDeletes) {
  int destroyed = 0;
  {
    DispatchPtr first(new Counter(destroyed));
    EXPECT_EQ(CountOf(first), 1);
    DispatchPtr copy = first;
    EXPECT_EQ(CountOf(first), 2);
    DispatchPtr moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(CountOf(first), 2);
    moved = moved;  // self-assignment keeps the reference
    EXPECT_EQ(CountOf(first), 2);
    moved = DispatchPtr();
    EXPECT_EQ(CountOf(first), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(VariantTest, DispatchVariantHoldsItsOwnReference) {
  int destroyed = 0;
  Variant held;
  {
    Variant v = Variant::Dispatch(DispatchPtr(new Counter(destroyed)));
    held = v;
    EXPECT_EQ(held.dispVal->References(), 2);
  }
  EXPECT_EQ(held.dispVal->References(), 1);
  held.Clear();
  EXPECT_EQ(held.vt, VT_EMPTY);
  EXPECT_EQ(destroyed, 1);
}

TEST(DispatchTest, InvokeByMemberId) {
  int destroyed = 0;
  DispatchPtr counter(new Counter(destroyed));
  int32_t value = 0, add = 0, missing = 0;
  ASSERT_TRUE(counter->GetIDsOfNames(u"value", value));
  ASSERT_TRUE(counter->GetIDsOfNames(u"add", add));
  EXPECT_FALSE(counter->GetIDsOfNames(u"nothing", missing));

  std::vector<Variant> put = {Variant::Int(40)};
  EXPECT_TRUE(counter->Invoke(value, DISPATCH_PROPERTYPUT, put, nullptr, nullptr));
  std::vector<Variant> args = {Variant::Int(2), Variant::Int(1)};
  Variant result;
  EXPECT_TRUE(counter->Invoke(add, DISPATCH_METHOD, args, &result, nullptr));
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.intVal, 43);

  std::vector<Variant> none;
  std::string error;
  EXPECT_FALSE(counter->Invoke(add, DISPATCH_PROPERTYGET, none, &result, &error));
  EXPECT_EQ(error, "no such member");

  // A result that is the object itself adds a reference; clearing it gives it back.
  EXPECT_TRUE(counter->Invoke(Counter::kSelf, DISPATCH_PROPERTYGET, none, &result, nullptr));
  EXPECT_EQ(result.dispVal, counter);
  EXPECT_EQ(counter->References(), 2);
  result.Clear();
  EXPECT_EQ(counter->References(), 1);

  TypeInfo info;
  EXPECT_FALSE(counter->GetTypeInfo(info));  // no type information unless the object gives it
}

TEST(TypeInfoTest, PropertyNamesAreGetSetPairsAndReadOnlyVariables) {
  TypeInfo info;
  info.functions = {
      {u"Visible", 1, INVOKE_PROPERTYGET, 0}, {u"Visible", 1, INVOKE_PROPERTYPUT, 1},
      {u"Caption", 2, INVOKE_PROPERTYPUT, 1}, {u"Caption", 2, INVOKE_PROPERTYGET, 0},
      {u"Count", 3, INVOKE_PROPERTYGET, 0},  // getter without setter
      {u"Item", 4, INVOKE_PROPERTYGET, 1},    // indexed getter
      {u"Item", 4, INVOKE_PROPERTYPUT, 2},
      {u"Font", 5, INVOKE_PROPERTYGET, 0}, {u"Font", 5, INVOKE_PROPERTYPUTREF, 1},
      {u"Cells", 6, INVOKE_PROPERTYGET, 0}, {u"Cells", 6, INVOKE_PROPERTYPUT, 2},  // setter with an index
      {u"Quit", 7, INVOKE_FUNC, 0},
  };
  info.variables = {{u"Version", 8, true}, {u"Scratch", 9, false}, {u"Visible", 1, true}};
  EXPECT_EQ(ListPropertyNames(info), (std::vector<std::u16string>{u"Visible", u"Caption", u"Font", u"Version"}));
  EXPECT_TRUE(ListPropertyNames(TypeInfo{}).empty());
}

TEST(AutomationClassTest, CreatesRegisteredClassesByIdentifierIgnoringCase) {
  int destroyed = 0;
  RegisterAutomationClass("Test.Counter", [&] { return DispatchPtr(new Counter(destroyed)); });
  DispatchPtr made = CreateAutomationObject("test.COUNTER");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->References(), 1);
  EXPECT_FALSE(CreateAutomationObject("No.Such.Thing"));

  UnregisterAutomationClass("TEST.counter");
  EXPECT_FALSE(CreateAutomationObject("Test.Counter"));
}

// In-process servers from a registry store of the test's own.
class InprocServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    ::setenv("JVSCRIPT_REGISTRY", dir_.Path("registry.ini").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("JVSCRIPT_REGISTRY"); }

  static void Register(const std::string& progId, const std::string& library) {
    TRegistryStore().WriteValue(std::string(kClassesKey) + "\\" + progId, kInprocServerValue, library);
  }
  static bool Loaded(const char* library) {
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
  }

  TempDir dir_;
};

TEST_F(InprocServerTest, TheLibraryStaysLoadedWhileItsObjectsLive) {
  Register("JorvelScript.Test", JVS_TEST_SERVER);
  ASSERT_FALSE(Loaded(JVS_TEST_SERVER));
  DispatchPtr first = CreateAutomationObject("jorvelscript.TEST");
  ASSERT_TRUE(first);
  EXPECT_TRUE(Loaded(JVS_TEST_SERVER));
  int32_t child = 0;
  ASSERT_TRUE(first->GetIDsOfNames(u"Child", child));
  std::vector<Variant> none;
  Variant result;
  ASSERT_TRUE(first->Invoke(child, DISPATCH_PROPERTYGET, none, &result, nullptr));
  ASSERT_EQ(result.vt, VT_DISPATCH);
  // An object of the library handed out twice is the same interface.
  Variant again;
  ASSERT_TRUE(first->Invoke(child, DISPATCH_PROPERTYGET, none, &again, nullptr));
  EXPECT_EQ(again.dispVal, result.dispVal);
  again.Clear();

  first = DispatchPtr();
  EXPECT_TRUE(Loaded(JVS_TEST_SERVER));  // the child still lives
  result.Clear();
  EXPECT_FALSE(Loaded(JVS_TEST_SERVER));
  // Loaded again for the next object.
  EXPECT_TRUE(CreateAutomationObject("JorvelScript.Test"));
  EXPECT_FALSE(Loaded(JVS_TEST_SERVER));
}

TEST_F(InprocServerTest, OnlyAnAbsolutePathToALibraryWithTheEntryPointMakesObjects) {
  // A bare name would be searched on the library path, a relative one taken
  // from the current directory: neither is loaded, even where it would be found.
  const std::string path = JVS_TEST_SERVER;
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string name = path.substr(path.rfind('/') + 1);
  char saved[4096] = {};
  ASSERT_EQ(::getcwd(saved, sizeof saved), saved);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  const struct {
    const char* progId;
    std::string library;
  } cases[] = {
      {"Test.Bare", name},
      {"Test.Relative", "./" + name},
      {"Test.Empty", ""},
      {"Test.Missing", dir_.Path("missing.so")},
      {"Test.NoEntry", JVS_NO_ENTRY_SERVER},
      {"Test.Unserved", path},  // the library makes nothing for this identifier
  };
  for (const auto& c : cases) {
    Register(c.progId, c.library);
    EXPECT_FALSE(CreateAutomationObject(c.progId)) << c.progId;
  }
  EXPECT_FALSE(CreateAutomationObject("Test.Unregistered"));
  // An identifier is one key name, never a path below the classes.
  Register("Test.Sub\\JorvelScript.Test", path);
  EXPECT_FALSE(CreateAutomationObject("Test.Sub\\JorvelScript.Test"));
  EXPECT_FALSE(CreateAutomationObject(""));
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_FALSE(Loaded(JVS_TEST_SERVER));
}

}  // namespace
