// The shared library the DynaCall tests call into: functions that write back
// what arrived, with its width, and functions that return one result kind
// each. Plain C functions only, so that nothing keeps the library loaded once
// its last user unloads it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

char g_text[1024];
int g_counter = 0;
int g_marker = 0;

// The code units of a wide text in hex, joined by ".".
void AppendWide(char*& at, const char* end, const wchar_t* text) {
  if (!text) {
    at += std::snprintf(at, static_cast<size_t>(end - at), "(null)");
    return;
  }
  for (const wchar_t* c = text; *c; ++c) {
    at += std::snprintf(at, static_cast<size_t>(end - at), "%s%X", c == text ? "" : ".",
                        static_cast<unsigned>(*c));
  }
}

}  // namespace

extern "C" {

// One argument of every kind; more integer-class arguments than registers,
// so the later ones arrive on the stack. The by-address slots are changed
// afterwards, which the caller must survive.
const char* describe(unsigned char c, short t, int l, unsigned u, long long i, void* p, float f, double d,
                     const char* s, const wchar_t* w, unsigned char* r1, short* r2, int* r4, void* a, void* k) {
  char* at = g_text;
  const char* end = g_text + sizeof g_text;
  at += std::snprintf(at, static_cast<size_t>(end - at), "c=%u t=%d l=%d u=%u i=%lld p=%llx f=%.9g d=%.17g s=%s w=",
                      c, t, l, u, i, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)),
                      static_cast<double>(f), d, s ? s : "(null)");
  AppendWide(at, end, w);
  std::snprintf(at, static_cast<size_t>(end - at), " r1=%u r2=%d r4=%d a=%s k=%s", *r1, *r2, *r4,
                a ? "set" : "null", k ? "set" : "null");
  *r1 = 0xEE;
  *r2 = -2;
  *r4 = -4;
  return g_text;
}

// Integers and floating-point numbers interleaved, more of each kind than
// the registers hold.
const char* mixed(int a1, double d1, float f1, long long a2, double d2, short a3, float f2, double d3,
                  unsigned char a4, double d4, float f3, double d5, int a5, double d6, float f4, double d7,
                  long long a6, double d8, int a7, float f5, long long a8, double d9) {
  std::snprintf(g_text, sizeof g_text,
                "%d %.17g %.9g %lld %.17g %d %.9g %.17g %u %.17g %.9g %.17g %d %.17g %.9g %.17g %lld %.17g %d %.9g "
                "%lld %.17g",
                a1, d1, static_cast<double>(f1), a2, d2, a3, static_cast<double>(f2), d3, a4, d4,
                static_cast<double>(f3), d5, a5, d6, static_cast<double>(f4), d7, a6, d8, a7,
                static_cast<double>(f5), a8, d9);
  return g_text;
}

// Each result kind.
unsigned char ret_uchar(void) { return 200; }
short ret_short(void) { return -12345; }
int ret_int(int x) { return x; }
unsigned ret_uint(void) { return 4000000000u; }
long long ret_int64(long long x) { return x; }
void* ret_pointer(void* p) { return p; }
bool ret_bool(int x) { return x != 0; }
float ret_float(float x) { return x * 2; }
double ret_double(double x) { return x / 4; }
const char* ret_text(int which) { return which ? "native text" : nullptr; }
const wchar_t* ret_wide(void) { return L"日本語"; }
void ret_nothing(void) {}

// A pointer into the library, and whether a pointer handed back is it.
void* marker_address(void) { return &g_marker; }
int is_marker(void* p) { return p == &g_marker; }

// Overwrites a string argument within its length.
void scribble(char* s) { std::memset(s, 'x', std::strlen(s)); }

// Counts its calls: starts afresh each time the library is loaded.
int counter(void) { return ++g_counter; }

// Only an ANSI-suffixed form exists.
int greetA(void) { return 65; }

int add(int a, int b) { return a * 10 + b; }

}  // extern "C"
