// The object model: member levels, built-in methods shared per class, typed
// properties, the member protocol's errors, function records and lifetimes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecma_type.h"
#include "support/myclasses.h"
#include "tests/engine/method_call.h"

namespace {

using engine_test::CallMethod;

// A class with a method of its own and properties of every access.
class TJProbeObject : public TJObject {
 public:
  // Defined below the class, because its initialiser needs the method and property tables, and
  // those need the member functions declared here.
  static const TJClassInfo Class;
  // Shared by all probes of the process, so a test that counts destructions first sets it back to
  // 0.
  static int destroyed;

  // The fixture passes null for args, which leaves size_ at 0; the pointer has to be tested before
  // the list is asked for a first item.
  TJProbeObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
    if (args && args->Has(1)) size_ = args->Item(0).AsInteger();
  }
  ~TJProbeObject() override { ++destroyed; }

  // Arg gives undefined for an index past the end, where Item would throw EListError, so a call
  // without arguments gets as far as the integer conversion.
  void Twice(const TJValueList& args, TJValue& result) { result.SetInteger(2 * args.Arg(0).AsInteger()); }
  void GetSize(TJValue& value) { value.SetInteger(size_); }
  void SetSize(const TJValue& value) { size_ = value.IntegerValue(); }
  void GetSecret(TJValue&) {}
  void SetSecret(const TJValue& value) { secret_ = value.AsString(); }
  // Leaves value untouched when there is no child. The evaluator-side read then treats the
  // property as missing, which AnObjectPropertyWithoutObjectCountsAsNoProperty relies on.
  void GetChild(TJValue& value) {
    if (child_) value.SetObject(child_.get());
  }
  // child_ is a counted pointer, so the assignment makes this probe a further holder of the object
  // and drops its hold on the previous one.
  void SetChild(const TJValue& value) { child_ = value.ObjectValue(); }
  void GetFixed(TJValue& value) { value.SetString("fixed"); }

  // child_ lives outside the member table, so it has to be let go here as well as in the base
  // class. A probe that holds itself through child_ would otherwise keep its own count above zero.
  void ReleaseReferences() override {
    child_ = TJPtr<TJObject>();
    TJObject::ReleaseReferences();
  }

  // The fields are public so that tests can compare what a script-style write left on the C++ side
  // with what a read gives back.
  int32_t size_ = 0;
  std::string secret_;
  TJPtr<TJObject> child_;
};
int TJProbeObject::destroyed = 0;

// The member function is a template argument, so the entry carries no object. Which probe a call
// works on comes from the NativeObject of the function record.
const TJMethodEntry kProbeMethods[] = {{"twice", JMethod<&TJProbeObject::Twice>}};
// Columns are name, type, getter and setter. A null getter makes reads fail with "set only", a
// null setter makes writes fail with "get only". The "Name" row is there to show that this name is
// not offered to scripts even with a getter.
const TJPropertyEntry kProbeProperties[] = {
    {"size", TJPropertyType::Integer, JGetter<&TJProbeObject::GetSize>, JSetter<&TJProbeObject::SetSize>},
    {"secret", TJPropertyType::String, nullptr, JSetter<&TJProbeObject::SetSecret>},
    {"child", TJPropertyType::Object, JGetter<&TJProbeObject::GetChild>, JSetter<&TJProbeObject::SetChild>},
    {"fixed", TJPropertyType::String, JGetter<&TJProbeObject::GetFixed>, nullptr},
    {"Name", TJPropertyType::String, JGetter<&TJProbeObject::GetFixed>, nullptr},
};
// Has to follow both tables, which it names in its initialiser.
const TJClassInfo TJProbeObject::Class =
    JClass<TJProbeObject>({.name = "Probe", .methods = kProbeMethods, .properties = kProbeProperties});

// Turns the outcome into one string, "class:text" for an EJThrow and "none" if the action
// completes, so a single comparison checks both parts. Exceptions of other types pass through and
// fail the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EJThrow& e) {
    return e.ErrorClass() + ":" + e.Text();
  }
  return "none";
}

// Every test gets a new factory, so object counts start at zero. Locals of a test body are
// destroyed before the fixture, which means values let go of their objects while the factory still
// exists.
class ObjectModel : public ::testing::Test {
 protected:
  // The class must be known to the factory before NewProbe can create it by the name "Probe".
  ObjectModel() { factory.RegisterClass(TJProbeObject::Class); }
  // A value holds each new object: it lives while the test keeps the value.
  TJValue NewObject() { return TJValue::Object(factory.CreateObject("Object", nullptr).get()); }
  // The pointer returned by CreateObject lives until the end of the full expression, so the object
  // still has a holder at the moment the new value takes it over.
  TJValue NewProbe() { return TJValue::Object(factory.CreateObject("Probe", nullptr).get()); }
  TJObjectFactory factory;
};

TEST_F(ObjectModel, PlainObjectHasTheBuiltInsInItsTopLevelAndAnEmptyBottomLevel) {
  TJValue hold = NewObject();
  TJObject& o = *hold.ObjectValue();
  // One level for the built-ins of "Object" and one empty level below it. A probe has three, since
  // its class adds its own.
  EXPECT_EQ(o.MemberStack().Count(), 2);
  EXPECT_EQ(o.GetClassName(), "Object");
  EXPECT_EQ(hold.AsString(), "[Object]");
  EXPECT_EQ(CallMethod(o, "getMethods").StringValue(),
            "getKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nremoveKey\r\ntoString");
  EXPECT_EQ(CallMethod(o, "getProperties").StringValue(), "");
  // The text is the property list, a line break, then the method list. With no properties the
  // first part is empty, so the text starts with the line break.
  EXPECT_EQ(CallMethod(o, "getKeys").StringValue(),
            "\r\ngetKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nremoveKey\r\ntoString");
}

TEST_F(ObjectModel, DotStyleWritesOnlyExistingMembersIndexStyleCreates) {
  TJValue hold = NewObject();
  TJObject& o = *hold.ObjectValue();
  // The last argument selects the style: false for o.x, true for o['x']. It decides whether a
  // write may create the name, and whether a failed read raises ENameError or EKeyError.
  EXPECT_EQ(ErrorOf([&] { o.SetValue("x", TJValue::Integer(1), false); }), "ENameError:x");
  o.SetValue("x", TJValue::Integer(1), true);
  // Works in dot style now only because the index-style write before it created the name.
  o.SetValue("x", TJValue::Integer(2), false);
  TJValue v;
  o.GetValue("x", false, v);
  EXPECT_EQ(v.IntegerValue(), 2);
  EXPECT_EQ(ErrorOf([&] { o.GetValue("y", false, v); }), "ENameError:y");
  EXPECT_EQ(ErrorOf([&] { o.GetValue("y", true, v); }), "EKeyError:y");
  EXPECT_EQ(CallMethod(o, "getProperties").StringValue(), "x");
}

// Both objects exist before the removal, so a built-in removed from a table shared by the class
// would show up as missing in b.
TEST_F(ObjectModel, RemovingABuiltInOfAPlainObjectRemovesItForThatObjectOnly) {
  TJValue a = NewObject();
  TJValue b = NewObject();
  TJValueList args{TJValue::String("toString")};
  EXPECT_TRUE(CallMethod(*a.ObjectValue(), "removeKey", args).BoolValue());
  TJValue v;
  EXPECT_EQ(ErrorOf([&] { a.ObjectValue()->GetValue("toString", false, v); }), "ENameError:toString");
  EXPECT_FALSE(a.ObjectValue()->HasKey("toString"));
  EXPECT_EQ(CallMethod(*b.ObjectValue(), "toString").StringValue(), "[Object]");
  EXPECT_EQ(CallMethod(*a.ObjectValue(), "getMethods").StringValue(),
            "getKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nremoveKey");
}

TEST_F(ObjectModel, AssigningOverAnInheritedBuiltInHidesItUntilRemoved) {
  TJValue hold = NewProbe();
  TJObject& p = *hold.ObjectValue();
  EXPECT_EQ(p.GetClassName(), "Probe");
  // The third level is what sets this test apart from the plain object: the built-in toString lies
  // in a different level from the one an assignment writes to.
  EXPECT_EQ(p.MemberStack().Count(), 3);
  p.SetValue("toString", TJValue::Integer(5), false);  // exists, so dot style may write it
  TJValue v;
  p.GetValue("toString", false, v);
  EXPECT_EQ(v.IntegerValue(), 5);
  // Takes away only the written 5. One removal affects one level, so the entry it had hidden
  // becomes visible again.
  EXPECT_TRUE(p.RemoveKey("toString"));
  p.GetValue("toString", false, v);
  EXPECT_TRUE(v.IsFunction());  // the built-in of the "Object" level is back
}

TEST_F(ObjectModel, AssigningOverABuiltInOfAPlainObjectReplacesIt) {
  TJValue hold = NewObject();
  TJObject& o = *hold.ObjectValue();
  // In a plain object the built-in lies in the level that is written, so the integer takes its
  // place. After the removal nothing is left to reappear, unlike in the probe above.
  o.SetValue("hasKey", TJValue::Integer(1), false);
  EXPECT_TRUE(o.RemoveKey("hasKey"));
  EXPECT_FALSE(o.HasKey("hasKey"));
  EXPECT_EQ(CallMethod(o, "getProperties").StringValue(), "");
}

TEST_F(ObjectModel, MethodValuesAreBoundToTheirOwnObject) {
  TJValue a = NewProbe();
  TJValue b = NewProbe();
  TJValue fa1, fa2, fb;
  a.ObjectValue()->GetValue("twice", false, fa1);
  a.ObjectValue()->GetValue("twice", false, fa2);
  b.ObjectValue()->GetValue("twice", false, fb);
  // Two separate reads of one method must compare as the same function, while the same method read
  // from another probe must not. The texts checked below follow the same rule.
  EXPECT_TRUE(SameFunction(fa1, fa2));
  EXPECT_FALSE(SameFunction(fa1, fb));
  EXPECT_EQ(fa1.FunctionValue()->NativeObject, a.ObjectValue());
  EXPECT_EQ(fb.FunctionValue()->NativeObject, b.ObjectValue());
  EXPECT_EQ(fa1.AsString(), fa2.AsString());
  EXPECT_NE(fa1.AsString(), fb.AsString());
  EXPECT_EQ(CallMethod(*a.ObjectValue(), "twice", {TJValue::Integer(21)}).IntegerValue(), 42);
}

TEST_F(ObjectModel, PropertiesConvertByTypeAndMatchWithoutRegardToCase) {
  TJValue hold = NewProbe();
  TJProbeObject& p = static_cast<TJProbeObject&>(*hold.ObjectValue());
  // SetSize reads IntegerValue without converting, so the string "12" has to become an integer
  // before the setter is called. The name also differs from the table's "size" in case.
  p.SetValue("SIZE", TJValue::String("12"), false);
  EXPECT_EQ(p.size_, 12);
  TJValue v;
  p.GetValue("Size", false, v);
  EXPECT_TRUE(v.IsInteger());
  EXPECT_EQ(v.IntegerValue(), 12);
  EXPECT_TRUE(p.HasKey("size"));
  EXPECT_FALSE(p.HasKey("Name"));  // never a script property
  p.SetValue("secret", TJValue::Integer(7), false);
  EXPECT_EQ(p.secret_, "7");
  // Raised because the entry has no getter; the property itself exists, so this is not the
  // ENameError of an unknown name.
  EXPECT_EQ(ErrorOf([&] { p.GetValue("secret", false, v); }), "EPropertyError:set only");
  EXPECT_EQ(ErrorOf([&] { p.SetValue("fixed", v, false); }), "EPropertyError:get only");
  // Properties from the class table cannot be removed from an object; the call reports false and
  // size is still listed below.
  EXPECT_FALSE(p.RemoveKey("size"));
  // The list includes child although it holds no object, and secret although it cannot be read.
  // Only "Name" is left out.
  EXPECT_EQ(CallMethod(p, "getProperties").StringValue(), "child\r\nfixed\r\nsecret\r\nsize");
}

TEST_F(ObjectModel, AnObjectPropertyWithoutObjectCountsAsNoProperty) {
  TJValue hold = NewProbe();
  TJProbeObject& p = static_cast<TJProbeObject&>(*hold.ObjectValue());
  TJValue v;
  // GetChild sets nothing while child_ is null, and the read ends like that of an unknown name.
  EXPECT_EQ(ErrorOf([&] { p.GetValue("child", false, v); }), "ENameError:child");
  // A value that is no object is not written by the table: it becomes a member.
  p.SetValue("child", TJValue::Integer(3), true);
  EXPECT_EQ(p.child_.get(), nullptr);
  p.GetValue("child", false, v);
  EXPECT_EQ(v.IntegerValue(), 3);
  TJValue other = NewObject();
  // Dot style is enough here because the name exists by now. The next read must give this object
  // and no longer the 3.
  p.SetValue("child", other, false);
  p.GetValue("child", false, v);
  EXPECT_EQ(v.ObjectValue(), other.ObjectValue());
}

TEST_F(ObjectModel, NamesAreListedSortedWithoutRegardToCaseAndOnce) {
  TJValue hold = NewObject();
  TJObject& o = *hold.ObjectValue();
  // Five names go in and four come out: "alpha" differs from "Alpha" only in case, and the one
  // stored first is kept.
  for (const char* name : {"beta", "Alpha", "alpha", "  padded", "line\r\nbreak"}) {
    o.SetValue(name, TJValue::Integer(1), true);
  }
  std::vector<std::string> names;
  o.GetPropertyNames(names);
  // The list keeps names intact; the text trims the whole.
  EXPECT_EQ(names, (std::vector<std::string>{"  padded", "Alpha", "beta", "line\r\nbreak"}));
  // Trimming removes the two leading blanks of "  padded", and the name holding a line break
  // spreads over two lines. The text therefore cannot be split back into the exact names; code
  // that needs them uses GetPropertyNames.
  EXPECT_EQ(o.GetPropertyList(), "padded\r\nAlpha\r\nbeta\r\nline\r\nbreak");
}

TEST_F(ObjectModel, ClearDataMembersKeepsFunctions) {
  TJValue hold = NewObject();
  TJObject& o = *hold.ObjectValue();
  o.PutMember("x", TJValue::Integer(1));
  TJValue f;
  o.GetValue("toString", false, f);
  // Stores a function under an ordinary name, to show that the kind of the value decides what
  // ClearDataMembers keeps, not where the member came from.
  o.PutMember("f", f);
  o.ClearDataMembers();
  EXPECT_FALSE(o.HasKey("x"));
  EXPECT_TRUE(o.HasKey("f"));
  EXPECT_TRUE(o.HasKey("toString"));
  // Unlike ClearDataMembers, this takes the functions too, built-ins included.
  o.ClearMembers();
  EXPECT_FALSE(o.HasKey("toString"));
}

// --- Lifetimes -------------------------------------------------------------

TEST_F(ObjectModel, AnObjectNoValueReachesIsFreedAtOnce) {
  TJProbeObject::destroyed = 0;
  {
    // The value is the only holder, so the end of this block must free the probe with no call to
    // the factory.
    TJValue hold = NewProbe();
    EXPECT_EQ(factory.Count(), 1);
  }
  EXPECT_EQ(TJProbeObject::destroyed, 1);
  EXPECT_EQ(factory.Count(), 0);
}

TEST_F(ObjectModel, AMethodValueKeepsItsObjectAlive) {
  TJProbeObject::destroyed = 0;
  TJValue method;
  {
    TJValue hold = NewProbe();
    // From the end of this block on, the method value is all that keeps the probe alive.
    hold.ObjectValue()->GetValue("twice", false, method);
  }
  EXPECT_EQ(TJProbeObject::destroyed, 0);
  TJValue result;
  TJFunction& f = *method.FunctionValue();
  f.NativeRoutine(*f.NativeObject, {TJValue::Integer(4)}, result);
  EXPECT_EQ(result.IntegerValue(), 8);
  // Must come after the last use of f: dropping the method value destroys the probe that f's
  // NativeObject points to.
  method.SetUndefined();
  EXPECT_EQ(TJProbeObject::destroyed, 1);
}

TEST_F(ObjectModel, ALongChainIsFreedWithoutDeepRecursion) {
  // Objects each the only holder of the next: freeing the head
  // must not recurse once per link.
  TJValue head = NewObject();
  // A plain pointer that holds nothing. It stays valid because each object is stored in its
  // predecessor before the local value next goes out of scope.
  TJObject* last = head.ObjectValue();
  for (int i = 0; i < 200000; ++i) {
    TJValue next = NewObject();
    last->PutMember("next", next);
    last = next.ObjectValue();
  }
  // The head plus 200000 links.
  EXPECT_EQ(factory.Count(), 200001);
  // Starts the release of the whole chain. One nested destructor call per link would be 200000
  // deep and could exhaust the stack.
  head.SetUndefined();
  EXPECT_EQ(factory.Count(), 0);
}

TEST_F(ObjectModel, ClearFreesCyclesAndObjectsStillReferenced) {
  TJProbeObject::destroyed = 0;
  TJValue a = NewProbe();
  TJValue b = NewProbe();
  a.ObjectValue()->PutMember("other", b);
  b.ObjectValue()->PutMember("other", a);
  // Sets the field directly, giving a reference that no member table shows. ReleaseReferences of
  // the probe has to drop it.
  static_cast<TJProbeObject*>(a.ObjectValue())->child_ = a.ObjectValue();  // a C++-held self reference
  TJValue method;
  b.ObjectValue()->GetValue("twice", false, method);
  // Adds a third kind of reference: a holds b through a bound method as well as through "other".
  a.ObjectValue()->PutMember("m", method);
  method.SetUndefined();
  a.SetUndefined();
  b.SetUndefined();
  EXPECT_EQ(TJProbeObject::destroyed, 0);  // the cycle keeps them
  // Neither probe's count can reach zero by itself, so Clear has to break the references rather
  // than wait for them to go.
  factory.Clear();
  EXPECT_EQ(TJProbeObject::destroyed, 2);
  EXPECT_EQ(factory.Count(), 0);
}

TEST_F(ObjectModel, ObjectsWithoutFactoryBelongToTheirCreator) {
  TJProbeObject::destroyed = 0;
  {
    // Lives on the stack without a factory. The value in the next block counts up and down again,
    // and the count reaching its start must not delete the object; only the end of the scope
    // destroys it, once.
    TJProbeObject own(nullptr, nullptr);
    { TJValue v = TJValue::Object(&own); }
    EXPECT_EQ(TJProbeObject::destroyed, 0);
  }
  EXPECT_EQ(TJProbeObject::destroyed, 1);
}

TEST_F(ObjectModel, APinnedObjectOutlivesItsValues) {
  TJProbeObject::destroyed = 0;
  // The temporary value lives until the end of this declaration, so pin already holds the probe
  // when that value lets go.
  TJPtr<TJObject> pin(NewProbe().ObjectValue());
  { TJValue v = TJValue::Object(pin.get()); }
  EXPECT_EQ(TJProbeObject::destroyed, 0);
  pin = TJPtr<TJObject>();
  EXPECT_EQ(TJProbeObject::destroyed, 1);
}

TEST_F(ObjectModel, BoundObjectIsHeldExceptByItsOwner) {
  TJProbeObject::destroyed = 0;
  TJFunctionFactory records;
  TJFunction record;
  record.Kind = fkScript;
  // AddFunction stores a copy, so binding f leaves the local record unbound and it can serve again
  // below for the second factory.
  TJFunction* f = records.AddFunction(record);
  {
    TJValue o = NewProbe();
    f->SetBoundObject(o.ObjectValue());
  }
  EXPECT_EQ(TJProbeObject::destroyed, 0);  // the record keeps its this
  f->SetBoundObject(nullptr);
  EXPECT_EQ(TJProbeObject::destroyed, 1);

  // A record an object owns does not keep that object alive through its binding.
  TJValue o = NewProbe();
  TJFunction* own = o.ObjectValue()->Functions().AddFunction(record);
  // The object owns the record, so a counted reference back to it would be a cycle of one and the
  // probe would never be freed.
  own->SetBoundObject(o.ObjectValue());
  o.SetUndefined();
  // One probe from the first half and one from here.
  EXPECT_EQ(TJProbeObject::destroyed, 2);
}

TEST_F(ObjectModel, ManyRecordsKeepTheirPlacesAndTheirBoundObjectsUntilReleased) {
  // More records than one allocation holds: every record stays where it was
  // made, and releasing or clearing reaches each of them.
  TJProbeObject::destroyed = 0;
  TJFunctionFactory records;
  // Only the addresses are used, as twenty distinct markers that tell the records apart later.
  int ids[20] = {};
  std::vector<TJFunction*> made;
  for (int& id : ids) {
    TJFunction record;
    record.Declaration = &id;
    // The returned pointer is kept while further records are added, so storage that moved its
    // elements on growth would leave it dangling. The local record dies at the end of each round;
    // the stored copy stays.
    made.push_back(records.AddFunction(record));
    made.back()->SetBoundObject(NewProbe().ObjectValue());
  }
  ASSERT_EQ(records.Count(), 20);
  EXPECT_EQ(TJProbeObject::destroyed, 0);
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i]->Declaration, &ids[i]);
  // Lets go of the bound objects while the records themselves are still there.
  records.ReleaseBoundObjects();
  EXPECT_EQ(TJProbeObject::destroyed, 20);

  // Eleven more probes, each held only by its record, so Clear has to bring the total to 20 + 11 =
  // 31.
  for (int i = 0; i < 11; ++i) records.AddFunction(TJFunction())->SetBoundObject(NewProbe().ObjectValue());
  records.Clear();
  EXPECT_EQ(records.Count(), 0);
  EXPECT_EQ(TJProbeObject::destroyed, 31);
  // A cleared factory can be filled again, and its count starts over.
  EXPECT_NE(records.AddFunction(TJFunction()), nullptr);
  EXPECT_EQ(records.Count(), 1);
}

TEST(ObjectFactories, PermanentObjectsMakeTheirResultsInTheRunFactory) {
  TJObjectFactory run;
  TJObjectFactory permanent;
  // Objects made by the permanent factory now report run as the place for their results, so what
  // they produce belongs to the run and not to the longer-lived factory.
  permanent.ResultFactory = &run;
  TJPtr<TJObject> singleton = permanent.MakeObject(TJObject::Class, nullptr);
  TJPtr<TJObject> plain = run.MakeObject(TJObject::Class, nullptr);
  EXPECT_EQ(singleton->ResultFactory(), &run);
  EXPECT_EQ(plain->ResultFactory(), &run);
  TJObject standalone;
  // With no factory there is no place for results, so callers have to expect null here.
  EXPECT_EQ(standalone.ResultFactory(), nullptr);
}

TEST(ObjectFactories, DropValuesRemovesOnlyWhatItIsAskedTo) {
  TJObjectFactory run;
  TJPtr<TJObject> keeper = run.MakeObject(TJObject::Class, nullptr);
  TJPtr<TJObject> other = run.MakeObject(TJObject::Class, nullptr);
  keeper->PutMember("object", TJValue::Object(other.get()));
  keeper->PutMember("number", TJValue::Integer(1));
  // The predicate returns true for the values to remove, not for those to keep.
  keeper->DropValues([](const TJValue& v) { return v.IsObject(); });
  EXPECT_FALSE(keeper->HasKey("object"));
  EXPECT_TRUE(keeper->HasKey("number"));
  // Only the local pointer is left, which shows that dropping the member also gave up its
  // reference.
  EXPECT_EQ(other->RefCount(), 1);
}

// --- TJValueList -----------------------------------------------------------

TEST(ValueList, GrowingStoresNothingUntilWritten) {
  TJValueList list;
  // Storing a hundred million values would take a great deal of memory. The count is kept apart
  // from the stored items, and reads between the two give undefined.
  list.SetCount(100000000);
  EXPECT_EQ(list.Count(), 100000000);
  EXPECT_TRUE(list.Item(99999999).IsUndefined());
  list.Set(2, TJValue::Integer(7));
  EXPECT_EQ(list.Item(2).IntegerValue(), 7);
  // Cuts the unstored tail off, so the following Add lands at index 3, directly behind the 7.
  list.SetCount(3);
  EXPECT_EQ(list.Count(), 3);
  list.Add(TJValue::Integer(8));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_TRUE(list.Item(0).IsUndefined());
  EXPECT_EQ(list.Item(3).IntegerValue(), 8);
}

TEST(ValueList, IndexErrorsOutsideTheList) {
  TJValueList list{TJValue::Integer(1), TJValue::Integer(2)};
  EXPECT_THROW(list.Item(2), EListError);
  EXPECT_THROW(list.Item(-1), EListError);
  EXPECT_THROW(list.Set(2, TJValue()), EListError);
  EXPECT_THROW(list.Delete(2), EListError);
  // The index may equal the count, which appends, but not exceed it: with two items Insert(3)
  // throws, and Insert(2) below succeeds.
  EXPECT_THROW(list.Insert(3, TJValue()), EListError);
  list.Insert(2, TJValue::Integer(3));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Arg(5).IsUndefined());
  // The call throws and the list is empty afterwards, so the three items do not survive the error.
  EXPECT_THROW(list.SetCount(-1), EListError);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ValueList, InsertAndDeleteInsideTheUnstoredTail) {
  TJValueList list;
  list.SetCount(5);
  // With u for undefined, the list goes from u u u u u to u u u 9 u u. Delete(4) gives u u u 9 u,
  // and Delete(0) gives u u 9 u, so the 9 ends at index 2 of four.
  list.Insert(3, TJValue::Integer(9));
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Item(3).IntegerValue(), 9);
  EXPECT_TRUE(list.Item(5).IsUndefined());
  list.Delete(4);
  list.Delete(0);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Item(2).IntegerValue(), 9);
}

TEST(ValueList, SortUsesTheListQuicksort) {
  TJValueList list{TJValue::Integer(3), TJValue::Integer(1), TJValue::Integer(2)};
  // The first comparator argument is the pointer passed after it, null here. The result's sign
  // gives the order; a plain difference is fine for these small numbers but could overflow for
  // values far apart.
  list.Sort([](void*, const TJValue& a, const TJValue& b) { return a.AsInteger() - b.AsInteger(); }, nullptr);
  EXPECT_EQ(list.Item(0).IntegerValue(), 1);
  EXPECT_EQ(list.Item(2).IntegerValue(), 3);
}

TEST(ValueList, CopiesOfItsOwnElementsSurviveGrowthAndOverwrite) {
  TJValueList list{TJValue::String("first")};
  // Each append may move the storage that the argument lives in.
  for (int i = 0; i < 100; ++i) list.Add(list.Item(i));
  ASSERT_EQ(list.Count(), 101);
  EXPECT_EQ(list.Item(100).StringValue(), "first");
  // The new value is the very element being overwritten, so it must be taken before the old
  // content is released.
  list.Set(0, list.Item(0));
  list.Set(1, list.Item(100));
  EXPECT_EQ(list.Item(0).StringValue(), "first");
  EXPECT_EQ(list.Item(1).StringValue(), "first");
  // The same with a shared long text, inserted before itself and into the tail.
  const std::string text(40, 'x');
  TJValueList shared{TJValue::String(text)};
  // Inserting at the front shifts every element, the argument included, so the value has to be
  // secured before anything moves. The list ends with 101 items.
  for (int i = 0; i < 100; ++i) shared.Insert(0, shared.Item(i));
  shared.SetCount(300);
  // Stores up to index 250 and raises the count from 300 to 301. Set(299) then stores up to index
  // 299, which gives 300 stored items and leaves index 300 undefined.
  shared.Insert(250, shared.Item(100));
  shared.Set(299, shared.Item(250));
  ASSERT_EQ(shared.Count(), 301);
  EXPECT_EQ(shared.StoredCount(), 300);
  for (int i : {0, 100, 250, 299}) EXPECT_EQ(shared.Item(i).StringValue(), text) << i;
  EXPECT_TRUE(shared.Item(300).IsUndefined());
}

TEST(ValueList, CopiesAndMovesAreWholeAndIndependent) {
  TJValueList list;
  for (int i = 0; i < 1000; ++i) list.Add(TJValue::String(std::string(20, 'a') + std::to_string(i)));
  // From here 1000 items are stored and 200 are only counted; a copy must carry over both numbers.
  list.SetCount(1200);
  TJValueList copy(list);
  list.Set(0, TJValue::Integer(0));
  EXPECT_EQ(copy.Count(), 1200);
  EXPECT_EQ(copy.StoredCount(), 1000);
  EXPECT_EQ(copy.Item(0).StringValue(), std::string(20, 'a') + "0");
  // Copying the list does not duplicate long texts: item 999 is held by list and copy together.
  EXPECT_TRUE(copy.Item(999).SharesText());
  TJValueList moved(std::move(copy));
  EXPECT_EQ(copy.Count(), 0);  // NOLINT: the moved-from list is empty
  EXPECT_EQ(moved.Item(999).StringValue(), std::string(20, 'a') + "999");
  copy = moved;
  // Replaces everything moved held. Its item 0 is now the integer written into list above, while
  // copy keeps the old text.
  moved = std::move(list);
  EXPECT_EQ(moved.Item(0).IntegerValue(), 0);
  EXPECT_EQ(copy.Item(0).StringValue(), std::string(20, 'a') + "0");
  moved.Clear();
  // The other holder of these texts was moved, which has just been cleared, so copy is the only
  // one left.
  EXPECT_FALSE(copy.Item(999).SharesText());
  copy.Delete(0);
  EXPECT_EQ(copy.Count(), 1199);
  EXPECT_EQ(copy.Item(0).StringValue(), std::string(20, 'a') + "1");
}

// --- TJHash ----------------------------------------------------------------

TEST(MemberHash, KeepsEveryEntryThroughGrowthAndRemoval) {
  TJHash hash;
  for (int i = 0; i < 1000; ++i) hash.Put("k" + std::to_string(i), TJValue::Integer(i));
  // Removes the even numbers, leaving 500 odd ones. The loop below checks both that the odd ones
  // are still found and that the even ones are gone.
  for (int i = 0; i < 1000; i += 2) EXPECT_TRUE(hash.Remove("k" + std::to_string(i)));
  EXPECT_EQ(hash.Count(), 500);
  for (int i = 0; i < 1000; ++i) {
    TJValue v;
    bool found = hash.Get("k" + std::to_string(i), v);
    EXPECT_EQ(found, i % 2 == 1) << i;
    if (found) {
      EXPECT_EQ(v.IntegerValue(), i);
    }
  }
  // Putting an existing name replaces its value, so the count stays at 500.
  hash.Put("k1", TJValue::String("replaced"));
  EXPECT_EQ(hash.Count(), 500);
  EXPECT_EQ(hash.Find("k1")->StringValue(), "replaced");
  hash.Clear();
  EXPECT_EQ(hash.Count(), 0);
  EXPECT_FALSE(hash.Contains("k1"));
}

// A caller's hint is only a guess: after removals move entries, after the
// table empties and refills in another order, or when it points past the end,
// a search still finds the named entry (or none), and Put with a hint stores
// into the named entry only.
TEST(MemberHash, HintedSearchesFindTheNamedEntryWhateverTheHint) {
  TJHash hash;
  for (const char* name : {"a", "b", "c", "d"}) hash.Put(name, TJValue::String(name));
  // A start value that points to no entry. The search takes the hint by reference and may store
  // the place it found.
  int32_t hint = -1;
  const uint32_t hashOfD = TJHash::HashOf("d");
  ASSERT_NE(hash.Find("d", hashOfD, hint), nullptr);
  EXPECT_TRUE(hash.Remove("a"));  // the last entry moves into the hole
  EXPECT_EQ(hash.Find("d", hashOfD, hint)->StringValue(), "d");
  hash.Clear();
  EXPECT_EQ(hash.Find("d", hashOfD, hint), nullptr);
  hash.Put("x", TJValue::Integer(1));
  hash.Put("d", TJValue::Integer(2));
  EXPECT_EQ(hash.Find("d", hashOfD, hint)->IntegerValue(), 2);
  int32_t pastTheEnd = 99;
  EXPECT_EQ(hash.Find("x", TJHash::HashOf("x"), pastTheEnd)->IntegerValue(), 1);
  int32_t stale = 0;  // holds "x", not "d"
  // Place 0 holds "x". Trusting the hint without comparing names would write the 3 there, which
  // the next two checks would show.
  hash.Put("d", TJHash::HashOf("d"), TJValue::Integer(3), stale);
  EXPECT_EQ(hash.Find("x")->IntegerValue(), 1);
  EXPECT_EQ(hash.Find("d")->IntegerValue(), 3);
  int32_t fresh = -1;
  hash.Put("e", TJHash::HashOf("e"), TJValue::Integer(4), fresh);
  EXPECT_EQ(hash.Find("e", TJHash::HashOf("e"), fresh)->IntegerValue(), 4);
  // The entries are x, d and e: putting "d" a second time replaced its value and added nothing.
  EXPECT_EQ(hash.Count(), 3);
}

TEST(MemberHash, NamesOfTheSameHashDifferingInAnyByteAreDifferentNames) {
  // The stored name's hash with a name that differs in one byte: only the
  // comparison of the names can tell them apart, at every length and place.
  for (size_t length = 1; length <= 20; ++length) {
    const std::string stored(length, 'a');
    TJHash hash;
    // With a single entry, hint 0 points exactly at it, so hash and hint both match and the names
    // alone differ.
    hash.Put(stored, TJValue::Integer(1));
    const uint32_t storedHash = TJHash::HashOf(stored);
    for (size_t place = 0; place < length; ++place) {
      std::string other = stored;
      other[place] = 'b';
      // Reset for each search, because Find may change it.
      int32_t hint = 0;
      EXPECT_EQ(hash.Find(other, storedHash, hint), nullptr) << other;
    }
    int32_t hint = 0;
    EXPECT_NE(hash.Find(stored, storedHash, hint), nullptr) << stored;
  }
}

// Member tables that got the same keys in the same order share a layout;
// anything else that changes where keys lie ends the sharing.
TJHash MemberTable(const std::vector<std::string>& keys) {
  TJHash table;
  // Without this mark a table counts as one of variables and gets no layout. It is set while the
  // table is still empty, so every key is added under it.
  table.MarkAsMembers();
  // The values play no part in the layout.
  for (const std::string& key : keys) table.Put(key, TJValue::Integer(static_cast<int32_t>(key.size())));
  return table;
}

TEST(MemberLayouts, AreSharedByTablesBuiltAlikeOnly) {
  const TJHash a = MemberTable({"x", "y", "z"});
  TJHash b = MemberTable({"x", "y", "z"});
  EXPECT_EQ(a.LayoutId(), b.LayoutId());
  EXPECT_NE(a.LayoutId(), TJKeyLayout::kNone);
  // The next three tables differ from a in one respect each: the order of the keys, a missing last
  // key, and the case of a letter.
  EXPECT_NE(MemberTable({"x", "z", "y"}).LayoutId(), a.LayoutId());
  EXPECT_NE(MemberTable({"x", "y"}).LayoutId(), a.LayoutId());
  EXPECT_NE(MemberTable({"x", "y", "Z"}).LayoutId(), a.LayoutId());
  // Values change, the layout stays; a removal takes it away until emptied.
  b.Put("y", TJValue::String("new"));
  EXPECT_EQ(b.LayoutId(), a.LayoutId());
  b.Remove("z");
  EXPECT_EQ(b.LayoutId(), TJKeyLayout::kNone);
  // Has the same keys as a again, yet no layout: after a removal only Clear brings sharing back.
  b.Put("z", TJValue::Integer(1));
  EXPECT_EQ(b.LayoutId(), TJKeyLayout::kNone);
  b.Clear();
  EXPECT_EQ(b.LayoutId(), TJKeyLayout::kEmpty);
  EXPECT_EQ(MemberTable({}).LayoutId(), TJKeyLayout::kEmpty);
  for (const char* key : {"x", "y", "z"}) b.Put(key, TJValue::Integer(0));
  EXPECT_EQ(b.LayoutId(), a.LayoutId());
  // Tables of variables and tables of many keys have none.
  TJHash variables;
  variables.Put("x", TJValue::Integer(1));
  EXPECT_EQ(variables.LayoutId(), TJKeyLayout::kNone);
  std::vector<std::string> many;
  // The loop runs to kMaxKeys inclusive and so makes one key too many. After pop_back exactly
  // kMaxKeys remain, the largest number that still has a layout.
  for (int32_t i = 0; i <= TJKeyLayout::kMaxKeys; ++i) many.push_back("k" + std::to_string(i));
  EXPECT_EQ(MemberTable(many).LayoutId(), TJKeyLayout::kNone);
  many.pop_back();
  EXPECT_NE(MemberTable(many).LayoutId(), TJKeyLayout::kNone);
}

TEST(MemberLayouts, AHintFindsEachTableItsOwnEntryOrNone) {
  TJHash a = MemberTable({"x", "y"});
  TJHash b = MemberTable({"x", "y"});
  TJHash c = MemberTable({"y", "x"});
  b.Put("y", TJValue::Integer(7));
  c.Put("y", TJValue::Integer(8));
  const uint32_t hash = TJHash::HashOf("y");
  int32_t hint = -1;
  TJLayoutHint seen;
  // A search notes the layout; the same layout is answered from the note, a
  // table of another layout is searched; a missing name is noted as such.
  for (int round = 0; round < 2; ++round) {
    // Compares addresses, not values: a and b share a layout, so this shows that the note gives a
    // place and the entry still comes from the table being searched.
    EXPECT_EQ(a.Find("y", hash, hint, seen), a.Find("y"));
    EXPECT_EQ(b.Find("y", hash, hint, seen)->IntegerValue(), 7);
    EXPECT_EQ(c.Find("y", hash, hint, seen)->IntegerValue(), 8);
  }
  // A note belongs to one name, so "w" gets its own; the plain hint may be passed on because it is
  // checked against the name.
  TJLayoutHint missing;
  EXPECT_EQ(a.Find("w", TJHash::HashOf("w"), hint, missing), nullptr);
  EXPECT_EQ(b.Find("w", TJHash::HashOf("w"), hint, missing), nullptr);
  // Adding "w" gives b another layout, so the note that the old layout has no "w" must no longer
  // answer for it.
  b.Put("w", TJValue::Integer(1));
  EXPECT_EQ(b.Find("w", TJHash::HashOf("w"), hint, missing)->IntegerValue(), 1);
}

}  // namespace
