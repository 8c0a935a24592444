/*
 * Turns the static method and property declarations of script classes into tables that can be
 * searched by name. A method table keeps its methods in a vector and a hash from name to slot
 * number, which callers use to reach the entry. Class information just stores its declaration at
 * first; the first lookup builds the tables once, and later lookups read them without locking.
 */
#include "engine/ecma_class.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Method tables and class information

TJMethodTable::TJMethodTable(std::span<const TJMethodEntry> natives) {
  for (const TJMethodEntry& entry : natives) {
    // A repeated name keeps its first slot and takes the later routine: entries a, b, a give two
    // methods, with a in slot 0 running the third entry's routine.
    TJValue* existing = index_.Find(entry.name);
    if (existing) {
      methods_[static_cast<size_t>(existing->IntegerValue())].routine = entry.routine;
      continue;
    }
    index_.Put(entry.name, TJValue::Integer(Count()));
    methods_.push_back(Method{entry.name, entry.routine, nullptr, entry.onValue});
  }
  index_.Index();
}

void TJMethodTable::AddScriptMethod(std::string name, const TJStatement* declaration) {
  if (TJValue* existing = index_.Find(name)) {
    methods_[static_cast<size_t>(existing->IntegerValue())].declaration = declaration;
    return;
  }
  index_.Put(name, TJValue::Integer(Count()));
  methods_.push_back(Method{std::move(name), nullptr, declaration});
  index_.Index();
}

int32_t TJMethodTable::Find(std::string_view name, uint32_t hash) const noexcept {
  const TJValue* slot = index_.Find(name, hash);
  return slot ? slot->IntegerValue() : -1;
}


struct TJClassInfo::Tables {
  struct Property {
    std::string_view name;
    const TJPropertyEntry* entry;
    uint64_t prefix;  // FoldedPrefix(name)
  };
  TJMethodTable methods;
  std::vector<Property> properties;  // this class first, then the ancestors
  std::vector<std::string> propertyNames;
  uint64_t lengths = 0;  // one bit per name length (63 for longer ones): most misses end here
  static uint64_t LengthBit(size_t length) { return uint64_t{1} << std::min<size_t>(length, 63); }
};

TJClassInfo::TJClassInfo(const TJClassDeclaration& declaration, const TJClassInfo* parent, TJCreateRoutine create,
                         bool searchedDotReads)
    : name_(declaration.name),
      className_(declaration.className ? declaration.className : declaration.name),
      parent_(parent),
      methods_(declaration.methods),
      properties_(declaration.properties),
      create_(create),
      searchedDotReads_(searchedDotReads),
      valueReads_(declaration.valueReads) {}

// Defaulted here, where Tables is a complete type, which the unique_ptr needs to delete it.
TJClassInfo::~TJClassInfo() = default;

// The acquire load pairs with the release store, so a thread that sees the pointer also sees
// finished tables. If building throws, the once flag stays unset and the next call tries again.
const TJClassInfo::Tables& TJClassInfo::Built() const {
  if (const Tables* built = tables_.load(std::memory_order_acquire)) return *built;
  std::call_once(built_, [this] {
    auto tables = std::make_unique<Tables>();
    tables->methods = TJMethodTable(methods_);
    for (const TJClassInfo* cls = this; cls; cls = cls->parent_) {
      for (const TJPropertyEntry& entry : cls->properties_) {
        std::string_view name = entry.name;
        if (name == "Tag" || name == "Name") continue;  // never script properties
        bool known = std::any_of(tables->properties.begin(), tables->properties.end(),
                                 [name](const Tables::Property& p) { return CompareTextIgnoringCase(p.name, name) == 0; });
        if (known) continue;  // a class's own entry hides its ancestor's
        // Name and entry still point into the declaration's tables, so those must live as long as
        // this object.
        tables->properties.push_back({name, &entry, FoldedPrefix(name)});
        tables->lengths |= Tables::LengthBit(name.size());
        tables->propertyNames.emplace_back(name);
      }
    }
    SortNamesIgnoringCase(tables->propertyNames);
    owned_ = std::move(tables);
    tables_.store(owned_.get(), std::memory_order_release);
  });
  return *tables_.load(std::memory_order_acquire);
}

const TJMethodTable& TJClassInfo::Methods() const { return Built().methods; }

const TJPropertyEntry* TJClassInfo::FindProperty(std::string_view name) const {
  const Tables& tables = Built();
  // A name of 6 bytes tests bit 6; lengths of 63 and more share bit 63. A clear bit proves that no
  // property has that length, a set one proves nothing yet.
  if (!(tables.lengths & Tables::LengthBit(name.size()))) return nullptr;
  const uint64_t prefix = FoldedPrefix(name);
  for (const Tables::Property& property : tables.properties) {
    if (property.prefix != prefix || property.name.size() != name.size()) continue;
    // Names of up to eight bytes are whole in their prefixes.
    if (name.size() <= 8 || CompareTextIgnoringCase(property.name, name) == 0) return property.entry;
  }
  return nullptr;
}

const std::vector<std::string>& TJClassInfo::PropertyNames() const { return Built().propertyNames; }
