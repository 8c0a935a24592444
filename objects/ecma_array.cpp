#include "objects/ecma_array.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "engine/ecma_engine.h"
#include "support/myclasses.h"
#include "support/numconv.h"

namespace {

[[noreturn]] void RaiseIndex(std::string text) { RaiseError(TJErrorClass::EIndexError, std::move(text)); }

// Storing an element at index must not ask for more memory than arrays may take.
void CheckStorable(int64_t index) {
  if (index >= TJArrayObject::kMaxStoredElements) RaiseIndex(std::to_string(index));
}

void AppendValue(TJValueList& list, const TJValue& value) {
  CheckStorable(list.Count());
  list.Add(value);
}

void InsertValue(TJValueList& list, int32_t index, const TJValue& value) {
  if (list.Count() == INT32_MAX) RaiseIndex(std::to_string(index));
  CheckStorable(index);
  list.Insert(index, value);
}

// Adds undefined elements at the end without storing them.
void GrowBy(TJValueList& list, int64_t count) {
  int64_t size = list.Count() + count;
  if (size > INT32_MAX) RaiseIndex(std::to_string(size - 1));
  list.SetCount(static_cast<int32_t>(size));
}

// Appends from[begin, end). A run of undefined elements at the end of the
// range stays a length only, so copying a long unwritten array costs nothing.
void AppendRange(TJValueList& to, const TJValueList& from, int32_t begin, int32_t end) {
  // At most the stored elements of the range become stored ones of to.
  const int32_t stored = std::min(end, from.StoredCount()) - begin;
  if (stored > 0) to.Reserve(static_cast<size_t>(to.StoredCount()) + static_cast<size_t>(stored));
  int64_t undefinedRun = 0;
  for (int32_t i = begin; i < end; ++i) {
    const TJValue& value = from.Item(i);
    if (value.IsUndefined()) {
      ++undefinedRun;
      continue;
    }
    if (undefinedRun > 0) {
      GrowBy(to, undefinedRun);
      undefinedRun = 0;
    }
    AppendValue(to, value);
  }
  if (undefinedRun > 0) GrowBy(to, undefinedRun);
}

int ThreeWay(int32_t a, int32_t b) { return (a > b) - (a < b); }

// AsInteger, with the conversion skipped for an integer (most sort keys and answers).
int32_t IntegerOf(const TJValue& value) { return value.IsInteger() ? value.IntegerValue() : value.AsInteger(); }

}  // namespace

const TJMethodEntry TJArrayObject::kMethods[] = {
    {"delete", JMethod<&TJArrayObject::Delete>},
    {"clear", JMethod<&TJArrayObject::Clear>},
    {"add", JMethod<&TJArrayObject::Add>},
    {"sort", JMethod<&TJArrayObject::Sort>},
    {"concat", JMethod<&TJArrayObject::Concat>},
    {"join", JMethod<&TJArrayObject::Join>},
    {"pop", JMethod<&TJArrayObject::Pop>},
    {"push", JMethod<&TJArrayObject::Push>},
    {"reverse", JMethod<&TJArrayObject::Reverse>},
    {"shift", JMethod<&TJArrayObject::Shift>},
    {"slice", JMethod<&TJArrayObject::Slice>},
    {"splice", JMethod<&TJArrayObject::Splice>},
    {"toString", JMethod<&TJArrayObject::ToStringMethod>},
    {"unShift", JMethod<&TJArrayObject::UnShift>},
};

const TJPropertyEntry TJArrayObject::kProperties[] = {
    {"length", TJPropertyType::Integer, JGetter<&TJArrayObject::GetLength>,
     JSetter<&TJArrayObject::SetLength>},
};

const TJClassInfo TJArrayObject::Class = JClass<TJArrayObject>({
    .name = "Array",
    .methods = kMethods,
    .properties = kProperties,
    .indexStyleGetValue = true,
});

TJArrayObject::TJArrayObject(TJObjectFactory* factory, const TJValueList* args) : TJObject(factory, Class) {
  SetIndexedElements(&elements_);
  if (!args) return;
  if (args->Count() == 1 && args->Item(0).IsInteger() && args->Item(0).IntegerValue() >= 0) {
    elements_.SetCount(args->Item(0).IntegerValue());
    return;
  }
  for (int32_t i = 0; i < args->Count(); ++i) elements_.Add(args->Item(i));
}

// ---------------------------------------------------------------------------
// Object protocol

void TJArrayObject::GetValue(std::string_view name, bool indexStyle, TJValue& out) {
  int32_t index = 0;
  if (indexStyle && TryStrToInt(name, index)) {
    if (index < 0 || index >= elements_.Count()) RaiseIndex(std::string(name));
    out = elements_.Item(index);
    return;
  }
  TJObject::GetValue(name, indexStyle, out);
}

bool TJArrayObject::GetIndexValue(int32_t index, TJValue& out) {
  if (index < 0 || index >= elements_.Count()) RaiseIndex(std::to_string(index));
  out = elements_.Item(index);
  return true;
}

bool TJArrayObject::SetIndexValue(int32_t index, const TJValue& value) {
  if (index < 0 || index >= kMaxStoredElements) RaiseIndex(std::to_string(index));
  if (elements_.Count() <= index) elements_.SetCount(index + 1);
  elements_.Set(index, value);
  return true;
}

void TJArrayObject::SetValue(std::string_view name, const TJValue& value, bool indexStyle) {
  int32_t index = 0;
  if (indexStyle && TryStrToInt(name, index)) {
    if (index < 0 || index >= kMaxStoredElements) RaiseIndex(std::string(name));
    if (elements_.Count() <= index) elements_.SetCount(index + 1);
    elements_.Set(index, value);
    return;
  }
  TJObject::SetValue(name, value, indexStyle);
}

void TJArrayObject::GetPropertyNames(std::vector<std::string>& names) {
  for (int32_t i = 0; i < elements_.Count(); ++i) names.push_back(std::to_string(i));
}

void TJArrayObject::ToString(const TJValue*, std::string& out) {
  TJValue text;
  JoinText(",", text);
  out = text.StringValue();
}

void TJArrayObject::ReleaseReferences() {
  elements_.Clear();
  TJObject::ReleaseReferences();
}

void TJArrayObject::DropValues(const std::function<bool(const TJValue&)>& drop) {
  for (int32_t i = 0; i < elements_.Count(); ++i) {
    if (drop(elements_.Item(i))) elements_.Set(i, TJValue());
  }
  TJObject::DropValues(drop);
}

void TJArrayObject::JoinText(std::string_view separator, TJValue& out) {
  out.SetString(std::string_view());
  if (joining_) return;
  // Arrays inside the array are joined in place, with a stack of their own
  // rather than by recursion, so that nesting of any depth fits on the native
  // stack. An array already on that stack (one that contains itself) is met
  // while it is being joined and contributes the empty text.
  struct TFrame {
    TJPtr<TJArrayObject> array;
    std::string_view separator;
    int32_t next = 0;
  };
  std::vector<TFrame> frames;
  struct TJoiningGuard {
    std::vector<TFrame>& frames;
    ~TJoiningGuard() {
      for (TFrame& frame : frames) frame.array->joining_ = false;
    }
  } guard{frames};
  auto enter = [&frames](TJArrayObject* array, std::string_view arraySeparator) {
    frames.push_back(TFrame{array, arraySeparator});
    array->joining_ = true;
  };

  // Texts too long together are refused before any is copied (arrays inside
  // and values of other kinds are checked as they are appended).
  size_t length = 0;
  for (int32_t i = 0; i < elements_.Count(); ++i) length += elements_.Item(i).StringValue().size() + separator.size();
  CheckStringLength(length - std::min(length, separator.size()));

  // Built where it is kept, with room for the whole text when every element
  // is a string.
  TJValue& text = out;
  text.SetStringWithRoom(length);
  enter(this, separator);
  while (!frames.empty()) {
    TFrame& frame = frames.back();
    const TJValueList& elements = frame.array->elements_;
    if (frame.next >= elements.Count()) {
      frame.array->joining_ = false;
      frames.pop_back();
      continue;
    }
    if (frame.next > 0) text.AppendString(frame.separator);
    const TJValue& element = elements.Item(frame.next++);
    if (element.IsString()) {
      text.AppendString(element.StringValue());
    } else if (auto* inner = dynamic_cast<TJArrayObject*>(element.ObjectValue())) {
      if (!inner->joining_) enter(inner, ",");  // as its ToString joins
    } else if (!element.IsNull() && !element.IsUndefined()) {
      text.AppendString(element.AsString());
    }
  }
}

TJPtr<TJArrayObject> TJArrayObject::NewResult() {
  TJObjectFactory* factory = ResultFactory();
  if (!factory) throw std::logic_error("an array without a factory cannot make result arrays");
  return factory->Make<TJArrayObject>(nullptr);
}

// ---------------------------------------------------------------------------
// length

void TJArrayObject::GetLength(TJValue& value) { value.SetInteger(elements_.Count()); }

void TJArrayObject::SetLength(const TJValue& value) {
  int32_t length = value.IntegerValue();
  if (length < 0) {
    // The list empties itself and then fails below index 0.
    elements_.Clear();
    RaiseIndex(std::to_string(length));
  }
  elements_.SetCount(length);
}

// ---------------------------------------------------------------------------
// Methods

void TJArrayObject::Delete(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) {
    result.SetBool(false);
    return;
  }
  int32_t index = args.Item(0).AsInteger();
  if (index < 0 || index >= elements_.Count()) RaiseIndex(std::string());
  elements_.Delete(index);
  result.SetBool(true);
}

void TJArrayObject::Clear(const TJValueList&, TJValue&) { elements_.Clear(); }

void TJArrayObject::Add(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  for (int32_t i = 0; i < args.Count(); ++i) AppendValue(elements_, args.Item(i));
  result.SetInteger(elements_.Count() - 1);
}

void TJArrayObject::Sort(const TJValueList& args, TJValue&) {
  if (args.Has(1) && !args.Item(0).IsFunction()) return;
  const int32_t count = elements_.Count();
  if (count < 2) return;
  CheckStorable(count - 1);

  // A comparator may change or empty the array while it runs: the sort works
  // on a copy of the elements, which then replaces them.
  TJValueList sorted;
  sorted.Reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) sorted.Add(elements_.Item(i));
  const std::span<TJValue> items = sorted.StoredItems();

  if (!args.Has(1)) {
    ListQuickSort(items, [](const TJValue& a, const TJValue& b) { return ThreeWay(IntegerOf(a), IntegerOf(b)); });
  } else {
    TJEngine* engine = Engine();
    if (!engine) return;
    // The comparator's record and this array stay alive whatever the comparator does.
    const TJValue comparator = args.Item(0);
    TJFunction& function = *comparator.FunctionValue();
    TJPtr<TJArrayObject> self(this);
    // One argument list for every comparison: the calls follow each other,
    // and none of them can change it (they get it read-only).
    TJValueList pair{TJValue(), TJValue()};
    TJValue* const pairItems = pair.StoredItem(0);
    ListQuickSort(items, [engine, &function, &pair, pairItems](const TJValue& a, const TJValue& b) {
      pairItems[0] = a;
      pairItems[1] = b;
      TJValue answer;
      engine->Call(function, pair, answer);
      return ThreeWay(IntegerOf(answer), 0);
    });
  }
  elements_ = std::move(sorted);
}

void TJArrayObject::Concat(const TJValueList& args, TJValue& result) {
  if (!args.Has(1)) return;
  TJPtr<TJArrayObject> joined = NewResult();
  result.SetObject(joined.get());
  AppendRange(joined->elements_, elements_, 0, elements_.Count());
  for (int32_t i = 0; i < args.Count(); ++i) {
    const TJValue& arg = args.Item(i);
    if (auto* array = dynamic_cast<TJArrayObject*>(arg.ObjectValue())) {
      AppendRange(joined->elements_, array->elements_, 0, array->elements_.Count());
    } else {
      AppendValue(joined->elements_, arg);
    }
  }
}

void TJArrayObject::Join(const TJValueList& args, TJValue& result) {
  JoinText(args.Has(1) ? args.Item(0).AsString() : std::string(","), result);
}

void TJArrayObject::Pop(const TJValueList&, TJValue& result) {
  if (elements_.Empty()) return;
  int32_t last = elements_.Count() - 1;
  result = elements_.Item(last);
  elements_.Delete(last);
}

void TJArrayObject::Push(const TJValueList& args, TJValue& result) {
  // Fast path: the one value of most calls, into room the elements have.
  if (args.Count() == 1 && elements_.Count() < kMaxStoredElements && elements_.AddInRoom(args.Item(0))) {
    result.SetInteger(elements_.Count());
    return;
  }
  PushEach(args, result);
}

void TJArrayObject::PushEach(const TJValueList& args, TJValue& result) {
  for (int32_t i = 0; i < args.Count(); ++i) AppendValue(elements_, args.Item(i));
  result.SetInteger(elements_.Count());
}

void TJArrayObject::Reverse(const TJValueList&, TJValue& result) {
  const int32_t count = elements_.Count();
  if (count > 1) CheckStorable(count - 1);
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    TJValue front = elements_.Item(i);
    TJValue back = elements_.Item(j);
    elements_.Set(i, back);
    elements_.Set(j, front);
  }
  result.SetObject(this);
}

void TJArrayObject::Shift(const TJValueList&, TJValue& result) {
  if (elements_.Empty()) return;
  result = elements_.Item(0);
  elements_.Delete(0);
}

void TJArrayObject::Slice(const TJValueList& args, TJValue& result) {
  const int64_t length = elements_.Count();
  int64_t start = args.Has(1) ? args.Item(0).AsInteger() : 0;
  if (start < 0) start += length;
  int64_t end = args.Has(2) ? args.Item(1).AsInteger() : INT32_MAX;
  if (end < 0) end += length;

  TJPtr<TJArrayObject> slice = NewResult();
  result.SetObject(slice.get());
  // A start still negative is outside the list: the copy stops at once.
  if (end - 1 < start || start < 0) return;
  int64_t stop = std::min(end, length);
  if (start < stop) {
    AppendRange(slice->elements_, elements_, static_cast<int32_t>(start), static_cast<int32_t>(stop));
  }
}

void TJArrayObject::Splice(const TJValueList& args, TJValue& result) {
  TJPtr<TJArrayObject> removed = NewResult();
  result.SetObject(removed.get());

  const int64_t length = elements_.Count();
  int64_t start = args.Has(1) ? args.Item(0).AsInteger() : 0;
  if (start < 0) start += length;
  int64_t count = args.Has(2) ? args.Item(1).AsInteger() : 0;

  // Elements are taken from start+count-1 down to start, stopping at the
  // first index outside the list: either the whole range [max(start, 0),
  // start+count-1] goes, or nothing when its last index is outside.
  const int64_t first = std::max<int64_t>(start, 0);
  const int64_t last = start + count - 1;
  if (last < length && last >= first) {
    const auto from = static_cast<int32_t>(first);
    const auto to = static_cast<int32_t>(last + 1);
    AppendRange(removed->elements_, elements_, from, to);
    TJValueList kept;
    AppendRange(kept, elements_, 0, from);
    AppendRange(kept, elements_, to, elements_.Count());
    elements_ = std::move(kept);
  }

  const int64_t remaining = elements_.Count();
  if (start < 0 || start >= remaining) start = remaining;
  for (int32_t i = 2; i < args.Count(); ++i) {
    InsertValue(elements_, static_cast<int32_t>(start + i - 2), args.Item(i));
  }
}

void TJArrayObject::ToStringMethod(const TJValueList&, TJValue& result) { JoinText(",", result); }

void TJArrayObject::UnShift(const TJValueList& args, TJValue& result) {
  for (int32_t i = 0; i < args.Count(); ++i) InsertValue(elements_, i, args.Item(i));
  result.SetObject(this);
}
