// The entry points of a shared library that only some scripts need, found
// when the first of them needs it. A program that never needs the library
// does not load it: loading and relocating it at start-up would cost every
// script, also the empty one, its pages and instructions.
//
// A library's entry points are declared once, in a list of their C names:
//
//   #define JVS_SQLITE_ENTRY_POINTS(ENTRY) ENTRY(sqlite3_open16) ENTRY(sqlite3_close)
//   JVS_SHARED_LIBRARY(TSQLiteLibrary, JVS_SQLITE_ENTRY_POINTS);
//
// makes a struct with one member per entry point, of the entry point's own
// type (a function pointer, or a pointer to a data symbol), and
// LoadSharedLibrary<TSQLiteLibrary>(names, what) fills it once. A name that is a
// macro of the library's header (pcre2_compile for pcre2_compile_8) is
// looked up as what it stands for.
#pragma once

#include <initializer_list>
#include <string>

// One library, opened from the first of names that loads (a versioned name
// first, then the development link), and kept open for the process.
class TSharedLibrary {
 public:
  // what names the library in a failure ("the SQLite library").
  TSharedLibrary(std::initializer_list<const char*> names, std::string what);
  // Finds symbol; a failure is noted and nullptr returned.
  void* Find(const char* symbol);
  // Whether the library loaded and had every symbol asked for so far;
  // Failure then is empty, otherwise it says why not.
  bool Complete() const noexcept { return failure_.empty(); }
  const std::string& Failure() const noexcept { return failure_; }

 private:
  void* handle_ = nullptr;
  std::string what_;
  std::string failure_;
};

#define JVS_SHARED_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define JVS_SHARED_LIBRARY_STRING(name) JVS_SHARED_LIBRARY_STRING_OF(name)
#define JVS_SHARED_LIBRARY_STRING_OF(name) #name
#define JVS_SHARED_LIBRARY_FIND(name) \
  name = reinterpret_cast<decltype(&::name)>(library.Find(JVS_SHARED_LIBRARY_STRING(name)));

// The struct of a library's entry points; Load fills them and says whether
// every one was found.
#define JVS_SHARED_LIBRARY(Struct, ENTRY_POINTS)      \
  struct Struct {                                    \
    ENTRY_POINTS(JVS_SHARED_LIBRARY_MEMBER)           \
    void Load(TSharedLibrary& library) {             \
      ENTRY_POINTS(JVS_SHARED_LIBRARY_FIND)           \
    }                                                \
  }

// A library's entry points as the first call of LoadSharedLibrary left them.
template <typename TEntryPoints>
struct TLoadedLibrary {
  TEntryPoints entries;
  std::string failure;  // empty when every entry point was found
  // The entry points, or nullptr when the library could not be loaded.
  const TEntryPoints* Entries() const noexcept { return failure.empty() ? &entries : nullptr; }
};

// Loads the library by the first call and keeps it for the process; later
// calls (with the same arguments) return what the first one found.
template <typename TEntryPoints>
const TLoadedLibrary<TEntryPoints>& LoadSharedLibrary(std::initializer_list<const char*> names, const char* what) {
  static const TLoadedLibrary<TEntryPoints> loaded = [&] {
    TLoadedLibrary<TEntryPoints> made;
    TSharedLibrary library(names, what);
    if (library.Complete()) made.entries.Load(library);
    made.failure = library.Failure();
    return made;
  }();
  return loaded;
}
