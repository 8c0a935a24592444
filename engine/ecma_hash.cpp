#include "engine/ecma_hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// TJKeyLayout

namespace {

// Ids are unique across threads too: a syntax tree that keeps them may be
// run on another thread than the one it was first run on.
std::atomic<uint64_t> lastLayoutId{TJKeyLayout::kEmpty};

// Each thread's empty layout, and with it the thread's tree of layouts. The
// holder's reference goes when the thread ends; the tree goes with the last
// table that holds a layout of it.
struct TEmptyLayoutHolder {
  TJKeyLayout* layout;
  ~TEmptyLayoutHolder();
};
thread_local bool emptyLayoutGone = false;  // the holder is destroyed

TEmptyLayoutHolder::~TEmptyLayoutHolder() {
  emptyLayoutGone = true;
  if (layout) layout->Release();
}

}  // namespace

TJKeyLayout::TJKeyLayout(TJKeyLayout* parent, std::string_view name, uint32_t hash)
    : parent_(parent),
      name_(name),
      hash_(hash),
      count_(parent ? parent->count_ + 1 : 0),
      id_(parent ? lastLayoutId.fetch_add(1, std::memory_order_relaxed) + 1 : kEmpty) {}

TJKeyLayout* TJKeyLayout::Empty() noexcept {
  // Tables that get keys while the thread ends have no layout.
  if (emptyLayoutGone) return nullptr;
  static thread_local TEmptyLayoutHolder holder{new (std::nothrow) TJKeyLayout(nullptr, std::string_view(), 0)};
  return holder.layout;
}

TJKeyLayout* TJKeyLayout::Longer(TJKeyLayout* from, std::string_view name, uint32_t hash) noexcept {
  if (!from) from = Empty();
  return from ? from->With(name, hash) : nullptr;
}

TJKeyLayout* TJKeyLayout::With(std::string_view name, uint32_t hash) noexcept {
  for (TJKeyLayout* longer : longer_) {
    if (longer->hash_ == hash && longer->name_ == name) {
      longer->Retain();
      return longer;
    }
  }
  if (count_ >= kMaxKeys || longer_.size() >= kMaxBranches) return nullptr;
  // Short of memory the table goes on without a layout, which only costs
  // its callers a search: the store itself has already succeeded.
  TJKeyLayout* made = nullptr;
  try {
    made = new TJKeyLayout(this, name, hash);
    longer_.push_back(made);
  } catch (const std::bad_alloc&) {
    delete made;
    return nullptr;
  }
  Retain();  // for made's parent_
  return made;
}

void TJKeyLayout::Release() noexcept {
  if (--refs_ > 0) return;
  // A parent released here may go too, one key shorter each time. (The
  // empty layout goes only after its thread has ended.)
  TJKeyLayout* parent = parent_;
  if (parent) {
    auto& siblings = parent->longer_;
    *std::find(siblings.begin(), siblings.end(), this) = siblings.back();
    siblings.pop_back();
  }
  delete this;
  if (parent) parent->Release();
}

// ---------------------------------------------------------------------------
// TJHash

uint32_t TJHash::HashOf(std::string_view name) noexcept {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

int32_t TJHash::IndexOf(std::string_view name, uint32_t hash) const noexcept {
  if (!slots_) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].hash == hash && SameName(entries_[i].name, name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
  const size_t mask = slotCount_ - 1;
  for (size_t p = hash & mask;; p = (p + 1) & mask) {
    int32_t index = slots_[p];
    if (index < 0) return -1;
    const Entry& e = entries_[static_cast<size_t>(index)];
    if (e.hash == hash && SameName(e.name, name)) return index;
  }
}

TJValue* TJHash::FindNoting(std::string_view name, uint32_t hash, int32_t& hint, TJLayoutHint& seen) const noexcept {
  const uint64_t id = layout_.id;
  if (seen.more) {
    for (int32_t i = 0; i < TJLayoutHint::kMoreWays; ++i) {
      const TJLayoutHint::Way& way = seen.more[static_cast<size_t>(i)];
      if (way.layout != id) continue;
      return way.index < 0 ? nullptr : const_cast<TJValue*>(&entries_[static_cast<size_t>(way.index)].value);
    }
  }
  TJValue* found = Find(name, hash, hint);
  if (!layout_.Has()) return found;
  const int32_t index = found ? hint : -1;
  if (seen.layout == 0) {
    seen.layout = id;
    seen.index = index;
    return found;
  }
  // Without memory for the other ways the next search is a search again.
  if (!seen.more) seen.more.reset(new (std::nothrow) TJLayoutHint::Way[TJLayoutHint::kMoreWays]);
  if (!seen.more) return found;
  seen.more[static_cast<size_t>(seen.next)] = TJLayoutHint::Way{id, index};
  seen.next = (seen.next + 1) % TJLayoutHint::kMoreWays;
  return found;
}

bool TJHash::Get(std::string_view name, TJValue& out) const {
  if (const TJValue* found = Find(name)) {
    out = *found;
    return true;
  }
  out.SetUndefined();
  return false;
}

void TJHash::InsertSlot(uint32_t hash, int32_t index) noexcept {
  const size_t mask = slotCount_ - 1;
  size_t p = hash & mask;
  while (slots_[p] >= 0) p = (p + 1) & mask;
  slots_[p] = index;
}

void TJHash::Rehash(size_t slotCount) {
  slots_ = std::make_unique<int32_t[]>(slotCount);
  slotCount_ = static_cast<uint32_t>(slotCount);
  std::fill(slots_.get(), slots_.get() + slotCount, -1);
  for (size_t i = 0; i < entries_.size(); ++i) InsertSlot(entries_[i].hash, static_cast<int32_t>(i));
}

void TJHash::Put(std::string_view name, const TJValue& value) { Put(name, TJValue(value)); }

void TJHash::Put(std::string_view name, uint32_t hash, const TJValue& value, int32_t& hint) {
  // Fast path: an empty table (a call's fresh level getting its first
  // parameter) cannot hold the name yet.
  if (entries_.empty()) {
    hint = 0;
    Insert(name, hash, TJValue(value));
    return;
  }
  if (TJValue* stored = Find(name, hash, hint)) {
    *stored = value;
    return;
  }
  hint = Count();
  Insert(name, hash, TJValue(value));
}

void TJHash::Put(std::string_view name, TJValue&& value) {
  const uint32_t hash = HashOf(name);
  if (TJValue* stored = Find(name, hash)) {
    *stored = std::move(value);
    return;
  }
  Insert(name, hash, std::move(value));
}

void TJHash::Insert(std::string_view name, uint32_t hash, TJValue&& value) {
  entries_.emplace_back(name, hash, std::move(value));
  if (members_) {
    TJMemberKeys::Changed();
    NoteKeyChange();
  }
  if (layout_.Has()) layout_.Set(TJKeyLayout::Longer(layout_.layout, name, hash));
  filter_ |= FilterBit(hash);
  const size_t count = entries_.size();
  if (!slots_) {
    if (count > kLinearLimit) Rehash(32);
  } else if (count * 2 > slotCount_) {
    Rehash(size_t{slotCount_} * 2);
  } else {
    InsertSlot(hash, static_cast<int32_t>(count - 1));
  }
}

size_t TJHash::SlotOf(int32_t index) const noexcept {
  const size_t mask = slotCount_ - 1;
  size_t p = entries_[static_cast<size_t>(index)].hash & mask;
  while (slots_[p] != index) p = (p + 1) & mask;
  return p;
}

void TJHash::RemoveSlot(size_t slot) noexcept {
  // Backward-shift deletion keeps every probe sequence unbroken without tombstones.
  const size_t mask = slotCount_ - 1;
  size_t hole = slot;
  for (size_t j = (slot + 1) & mask; slots_[j] >= 0; j = (j + 1) & mask) {
    size_t home = entries_[static_cast<size_t>(slots_[j])].hash & mask;
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = -1;
}

void TJHash::EraseAt(size_t index) {
  NoteKeyChange();
  layout_.Set(nullptr);  // the last entry may move into the gap
  const size_t last = entries_.size() - 1;
  if (slots_) {
    RemoveSlot(SlotOf(static_cast<int32_t>(index)));
    if (index != last) slots_[SlotOf(static_cast<int32_t>(last))] = static_cast<int32_t>(index);
  }
  // The value is released only after the table is consistent again: releasing
  // it may free objects whose destructors read tables.
  TJValue released = std::move(entries_[index].value);
  if (index != last) entries_[index] = std::move(entries_[last]);
  entries_.pop_back();
}

bool TJHash::Remove(std::string_view name) {
  const uint32_t hash = HashOf(name);
  if (!(filter_ & FilterBit(hash))) return false;
  int32_t index = IndexOf(name, hash);
  if (index < 0) return false;
  EraseAt(static_cast<size_t>(index));
  return true;
}

void TJHash::Clear() {
  NoteKeyChange();
  std::vector<Entry> released;
  released.swap(entries_);
  slots_.reset();
  slotCount_ = 0;
  filter_ = 0;
  if (members_) {
    layout_.SetEmpty();
  } else {
    layout_.Set(nullptr);
  }
  released.clear();
  // Keep the storage for the next use (local scopes are emptied and reused).
  if (entries_.empty()) entries_.swap(released);
}

void TJHash::Index() {
  if (!slots_) Rehash(std::max<size_t>(8, size_t{1} << static_cast<int>(std::ceil(std::log2(entries_.size() * 2 + 1)))));
}

void TJHash::AppendKeys(std::vector<std::string>& keys) const {
  for (const Entry& e : entries_) keys.push_back(e.name);
}
