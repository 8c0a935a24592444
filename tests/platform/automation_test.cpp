#include "platform/automation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
