// TJArrayObject: the language's list, an ordered growable sequence of values
// with numeric indexing, a length property and the list methods. Array
// literals, the arguments array of every call, the Global object's argument
// array and the lists that native methods return are all Array objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ecma_type.h"

class TJArrayObject : public TJObject {
 public:
  static const TJClassInfo Class;

  // The most elements an array stores. Undefined elements at the end take no
  // memory (new Array(n) and length writes cost nothing), but an operation
  // that has to store an element at this index or above (an index write, an
  // append, a sort) raises "EIndexError" instead of asking for the memory.
  static constexpr int32_t kMaxStoredElements = 1 << 25;

  // No arguments: empty. One non-negative integer n: n undefined elements.
  // Otherwise (a single negative integer included) the arguments in order.
  TJArrayObject(TJObjectFactory* factory, const TJValueList* args);

  TJValueList& Elements() noexcept { return elements_; }
  const TJValueList& Elements() const noexcept { return elements_; }

  // Index-style names that read as integers address the elements.
  void GetValue(std::string_view name, bool indexStyle, TJValue& out) override;
  void SetValue(std::string_view name, const TJValue& value, bool indexStyle) override;
  bool GetIndexValue(int32_t index, TJValue& out) override;
  bool SetIndexValue(int32_t index, const TJValue& value) override;
  // "0" to length-1; members and the length property are not listed.
  void GetPropertyNames(std::vector<std::string>& names) override;
  int32_t IndexNameCount() override { return elements_.Count(); }
  // The elements joined with "," (the argument is ignored).
  void ToString(const TJValue* argument, std::string& out) override;
  void ReleaseReferences() override;
  void DropValues(const std::function<bool(const TJValue&)>& drop) override;

  // The elements' texts with separator between them; null and undefined
  // elements contribute nothing. An array met again while it is being
  // joined (one that contains itself) contributes the empty text.
  void JoinText(std::string_view separator, TJValue& out);

 private:
  static const TJMethodEntry kMethods[];
  static const TJPropertyEntry kProperties[];

  void Delete(const TJValueList& args, TJValue& result);
  void Clear(const TJValueList& args, TJValue& result);
  void Add(const TJValueList& args, TJValue& result);
  void Sort(const TJValueList& args, TJValue& result);
  void Concat(const TJValueList& args, TJValue& result);
  void Join(const TJValueList& args, TJValue& result);
  void Pop(const TJValueList& args, TJValue& result);
  void Push(const TJValueList& args, TJValue& result);
  [[gnu::noinline]] void PushEach(const TJValueList& args, TJValue& result);  // Push's general case
  void Reverse(const TJValueList& args, TJValue& result);
  void Shift(const TJValueList& args, TJValue& result);
  void Slice(const TJValueList& args, TJValue& result);
  void Splice(const TJValueList& args, TJValue& result);
  void ToStringMethod(const TJValueList& args, TJValue& result);
  void UnShift(const TJValueList& args, TJValue& result);

  void GetLength(TJValue& value);
  void SetLength(const TJValue& value);

  // A new array in the factory where this object's results belong.
  TJPtr<TJArrayObject> NewResult();

  TJValueList elements_;
  bool joining_ = false;  // JoinText is in progress on this array
};
