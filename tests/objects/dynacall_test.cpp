// DynaCall: calls into the C library, the maths library and the test
// library built beside the tests (tests/objects/dynacall_library.cpp), with
// every argument and result kind, the declaration letters, the failures, and
// the loading and unloading of libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "objects/ecma_dynacall.h"
#include "platform/codepage.h"
#include "tests/engine/method_call.h"
#include "tests/objects/core_scripts.h"

namespace {

const std::string kLibrary = JVS_DYNACALL_LIBRARY;

// Whether the test library is loaded in this process at all.
bool LibraryLoaded() {
  void* handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class DynaCallTest : public core_test::ComponentScriptTest {
 protected:
  void SetUp() override { platform::SetActiveCodePage(platform::kCodePageUtf8); }
  void TearDown() override { platform::SetActiveCodePage(saved_); }

  // What the script prints after c is a new DynaCall and LIB names the test
  // library; an uncaught error's report follows as "|class => message".
  std::string Output(const std::string& script) {
    Run("var c = new DynaCall(); var LIB = '" + kLibrary + "';\n" + script);
    std::string text = Printed();
    if (!err.empty()) {
      std::string report = err.back();
      const std::string prefix = "Exception: ";
      if (report.compare(0, prefix.size(), prefix) == 0) report.erase(0, prefix.size());
      if (report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0) report.erase(report.size() - 2);
      text += "|" + report;
    }
    return text;
  }
  int saved_ = platform::ActiveCodePage();

  struct Case {
    std::string script;
    std::string expected;
  };
  void ExpectOutputs(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Output(c.script), c.expected) << c.script;
  }
};

TEST_F(DynaCallTest, CallsIntoTheCAndMathsLibraries) {
  ExpectOutputs({
      {"c.register('libc.so.6', 'strlen', 'i=s', 'r=l'); print(c.strlen('hello'));", "5"},
      {"c.register('libc.so.6', 'abs', 'i=l', 'r=l'); print(c.abs(-7));", "7"},
      // Beyond 32 bits both ways, and a result that fits stays an integer.
      {"c.register('libc.so.6', 'llabs', 'i=i', 'r=i'); print(c.llabs(-5e9), ' ', c.llabs(-3) === 3);",
       "5000000000 true"},
      {"c.register('libc.so.6', 'getpid', 'r=l'); print(c.getpid());", std::to_string(::getpid())},
      {"c.register('libm.so.6', 'cos', 'i=d', 'f=8', 'r=d'); print(c.cos(0), ' ', c.cos(Math.PI));", "1 -1"},
      {"c.register('libm.so.6', 'sqrt', 'i=d', 'f=c8', 'r=d'); print(c.sqrt(2) == Math.sqrt(2));", "true"},
      // A double result type without the flag still reads the floating-point register.
      {"c.register('libm.so.6', 'sqrt', 'i=d', 'r=d'); print(c.sqrt(16));", "4"},
      {"c.register('libm.so.6', 'cosf', 'i=f', 'f=4', 'r=f');"
       "print(c.cosf(0), ' ', c.cosf(0.5) != Math.cos(0.5) && Math.abs(c.cosf(0.5) - Math.cos(0.5)) < 1e-7);",
       "1 true"},
      {"c.register('libc.so.6', 'wcslen', 'i=w', 'r=l'); print(c.wcslen('日本語テキスト'), ' ', c.wcslen('😀!'));", "7 2"},
      {"c.register('libc.so.6', 'strtol', 'i=spl', 'r=l'); print(c.strtol(' 42xyz', 0, 10), ' ', c.strtol('ff', 0, 16));",
       "42 255"},
  });
}

TEST_F(DynaCallTest, PointersSurviveTheRoundTripThroughTheScript) {
  // malloc's address lies beyond 32 bits; the C library writes through it,
  // reads it back with an address computed in the script, and frees it
  // (a truncated address would corrupt the heap here).
  EXPECT_EQ(Output("c.register('libc.so.6', 'malloc', 'i=u', 'r=p');"
                   "c.register('libc.so.6', 'free', 'i=p');"
                   "c.register('libc.so.6', 'memset', 'i=plu', 'r=p');"
                   "c.register('libc.so.6', 'strlen', 'i=p', 'r=l');"
                   "c.register('libc.so.6', 'strtol', 'i=spl', 'r=l');"
                   "p = c.malloc(64);"
                   "print(p > 4294967295.0, ' '); print(c.memset(p, 65, 10) == p, ' ');"
                   "c.memset(p + 10, 0, 1);"
                   "print(c.strlen(p), ' ');"
                   // strtol stores the end of the number through its pointer argument.
                   "print(c.strtol('12ab', p, 10), ' ');"
                   "c.free(p);"
                   "m = c.register(LIB, 'marker_address', 'r=p'); c.register(LIB, 'is_marker', 'i=p', 'r=l');"
                   "c.register(LIB, 'ret_pointer', 'i=h', 'r=h');"
                   "print(c.is_marker(c.ret_pointer(c.marker_address())), ' ', m);"),
            "true true 10 12 1 null");
}

TEST_F(DynaCallTest, EveryArgumentKindArrivesWithItsValueAndWidth) {
  const std::string expected =
      "c=44 t=4464 l=-1 u=4294967295 i=1099511627777 p=10000000005 f=0.100000001 d=0.10000000000000001 "
      "s=text w=65E5.672C r1=7 r2=-3 r4=123456 a=null k=null";
  const std::string call =
      "print(c.describe(300, 70000, 4294967295.0, -1, Math.pow(2, 40) + 1, Math.pow(2, 40) + 5, 0.1, 0.1,"
      " 'text', '日本', 7, -3, 123456, 0, 0));";
  ExpectOutputs({
      {"c.register(LIB, 'describe', 'i=ctluipfdsw124ak', 'r=s');" + call, expected},
      {"c.register(LIB, 'describe', 'I=CTLUIPFDSW124AK', 'R=S');" + call, expected},
      // Missing arguments are null: 0 for numbers, the text null for strings.
      {"c.register(LIB, 'describe', 'i=ctluipfdsw124ak', 'r=s'); print(c.describe());",
       "c=0 t=0 l=0 u=0 i=0 p=0 f=0 d=0 s=null w=6E.75.6C.6C r1=0 r2=0 r4=0 a=null k=null"},
      // Written text stays within the copy the call was given.
      {"c.register(LIB, 'scribble', 'i=s'); s = 'keep'; c.scribble(s); print(s);", "keep"},
  });
}

TEST_F(DynaCallTest, MixedArgumentsBeyondTheRegistersArriveInOrder) {
  EXPECT_EQ(Output("c.register(LIB, 'mixed', 'i=idfidtfdcdfdidfdidlfid', 'r=s');"
                   "print(c.mixed(1, 1.5, 2.5, -5e9, 3.25, -2, 4.5, 5.125, 250, 6.5, 7.5, 8.25, 9, 10.5, 11.5,"
                   " 12.75, 13, 14.5, -15, 16.5, Math.pow(2, 33), 0.1));"),
            "1 1.5 2.5 -5000000000 3.25 -2 4.5 5.125 250 6.5 7.5 8.25 9 10.5 11.5 12.75 13 14.5 -15 16.5 "
            "8589934592 0.10000000000000001");
}

TEST_F(DynaCallTest, EachResultKindBecomesItsScriptValue) {
  ExpectOutputs({
      {"c.register(LIB, 'ret_uchar', 'r=c'); print(c.ret_uchar());", "200"},
      {"c.register(LIB, 'ret_short', 'r=t'); print(c.ret_short());", "-12345"},
      {"c.register(LIB, 'ret_int', 'i=l', 'r=l'); print(c.ret_int(-7));", "-7"},
      {"c.register(LIB, 'ret_uint', 'r=u'); print(c.ret_uint());", "-294967296"},
      {"c.register(LIB, 'ret_int64', 'i=i', 'r=i'); print(c.ret_int64(Math.pow(2, 40) + 1), ' ', c.ret_int64(-5e9),"
       " ' ', c.ret_int64(-5) === -5);",
       "1099511627777 -5000000000 true"},
      {"c.register(LIB, 'ret_bool', 'i=l', 'r=b'); print(c.ret_bool(1), ' ', c.ret_bool(0));", "true false"},
      // Only the low byte counts.
      {"c.register(LIB, 'ret_int', 'i=l', 'r=b'); print(c.ret_int(256), ' ', c.ret_int(257));", "false true"},
      {"c.register(LIB, 'ret_float', 'i=f', 'f=4', 'r=f'); print(c.ret_float(1.25));", "2.5"},
      {"c.register(LIB, 'ret_float', 'i=f', 'r=f'); print(c.ret_float(1.25), ' ', c.ret_float(0.1));",
       "2.5 0.200000002980232"},
      {"c.register(LIB, 'ret_double', 'i=d', 'f=8', 'r=d'); print(c.ret_double(10));", "2.5"},
      {"c.register(LIB, 'ret_double', 'i=d', 'r=d'); print(c.ret_double(10));", "2.5"},
      {"c.register(LIB, 'ret_text', 'i=l', 'r=s'); print(c.ret_text(1), ' ', c.ret_text(0));", "native text null"},
      {"c.register(LIB, 'ret_wide', 'r=w'); print(c.ret_wide());", "日本語"},
      {"c.register(LIB, 'ret_nothing'); print(c.ret_nothing());", "null"},
      {"c.register(LIB, 'ret_int', 'i=l', 'r=v'); print(c.ret_int(3));", "null"},
      {"c.register(LIB, 'ret_int', 'i=l', 'r=4'); print(c.ret_int(3));", "null"},
  });
}

TEST_F(DynaCallTest, WideTextFollowsTheScriptsCodePage) {
  platform::SetActiveCodePage(platform::kCodePageShiftJis);
  const std::string japanese = platform::WideToCp932(u"日本語");
  EXPECT_EQ(Output("c.register('libc.so.6', 'wcslen', 'i=w', 'r=l'); print(c.wcslen('" + japanese + "'));"), "3");
  EXPECT_EQ(Output("c.register(LIB, 'ret_wide', 'r=w'); print(c.ret_wide());"), japanese);
}

TEST_F(DynaCallTest, DeclarationsAndArgumentCounts) {
  ExpectOutputs({
      // Any letter case; the later of two prefixes counts; other beginnings are ignored.
      {"r = c.register(LIB, 'add', 'i=l', 'I=LL', 'R=L', 'x=1'); print(r, ' ', c.add(4, 2));", "null 42"},
      {"c.register(LIB, 'add', 'i=ll', 'r=l'); print(c.add(4, 2, 9, 9), ' ', c.add(4), ' ', c.add());", "42 40 0"},
      {"c.register('libc.so.6', 'strlen', 'i=s', 'r=l'); print(c.strlen());", "4"},
      // The ANSI-suffixed form is found under the plain name.
      {"c.register(LIB, 'greet', 'r=l'); print(c.greet(), ' ', c.hasKey('greetA'));", "65 false"},
      {"c.register(LIB, 'add', 'f=sc', 'i=ll', 'r=l'); print(c.add(1, 2));", "12"},
  });
}

TEST_F(DynaCallTest, FailuresRaiseTheirErrors) {
  ExpectOutputs({
      {"c.register();", "|EDLLLoadError => register error:  "},
      {"c.register('', 'F');", "|EDLLLoadError => register error:  F"},
      {"c.register(LIB);", "|EDLLLoadError => register error: " + kLibrary + " "},
      {"c.register('nosuch.so', 'F');", "|EDLLLoadError => nosuch.so"},
      {"c.register(LIB, 'NoSuchFunction');", "|EDLLLoadError => NoSuchFunction"},
      // A bad argument letter is found when the function is called.
      {"c.register(LIB, 'add', 'i=z', 'r=l'); print('registered'); c.add(1);",
       "registered|EDynaCalError => arguments flag error"},
      {"c.register(LIB, 'add', 'i=lz', 'r=l'); c.add(1, 2);", "|EDynaCalError => arguments flag error"},
      // Millions of arguments would overrun the stack they are laid out on.
      {"l = 'l'; while (l.length < 2000000) l = l + l; c.register(LIB, 'add', 'i=' + l, 'r=l'); print('registered');"
       "c.add(1, 2);",
       "registered|EDynaCalError => too many arguments"},
      {"try { c.register('nosuch.so', 'F'); } catch (e) { print(e); }", "EDLLLoadError"},
  });
}

TEST_F(DynaCallTest, LibrariesStayLoadedAsLongAsTheirObject) {
  Output("c.register(LIB, 'NoSuchFunction');");
  EXPECT_FALSE(LibraryLoaded()) << "a failed lookup unloads the library it loaded";
  // Two objects share the library's one instance; the counter starts afresh
  // only when the library was really unloaded.
  EXPECT_EQ(Output("d = new DynaCall(); d.register(LIB, 'counter', 'r=l'); d.register(LIB, 'add', 'i=ll', 'r=l');"
                   "e = new DynaCall(); e.register(LIB, 'counter', 'r=l');"
                   "print(d.counter()); print(e.counter());"
                   "e.register(LIB, 'NoSuchFunction');"),
            "12|EDLLLoadError => NoSuchFunction");
  EXPECT_TRUE(LibraryLoaded()) << "the run's objects, and their libraries, stay until the next run";
  jorvel.Clear();
  EXPECT_FALSE(LibraryLoaded()) << "the objects' destruction unloads their libraries";
  EXPECT_EQ(Output("d = new DynaCall(); d.register(LIB, 'counter', 'r=l'); print(d.counter());"), "1");
  Output("print('next run');");
  EXPECT_FALSE(LibraryLoaded());
}

TEST_F(DynaCallTest, ADroppedObjectUnloadsItsLibraryAtOnce) {
  // The counter starts afresh only when the library was really unloaded.
  EXPECT_EQ(Output("for (i = 0; i < 3; i++) { d = new DynaCall(); d.register(LIB, 'counter', 'r=l');"
                   " print(d.counter()); d = null; }"),
            "111");
  EXPECT_FALSE(LibraryLoaded()) << "objects no value refers to go with their libraries";
  // A function value read from the object keeps it, and so its library.
  EXPECT_EQ(Output("d = new DynaCall(); d.register(LIB, 'counter', 'r=l'); f = d.counter; d = null;"
                   "print(f()); print(f()); g = f;"),
            "12");
  EXPECT_TRUE(LibraryLoaded());
  Output("g = new DynaCall(); g.register(LIB, 'counter', 'r=l'); g = null;");
  EXPECT_FALSE(LibraryLoaded());
}

TEST_F(DynaCallTest, RegisteredFunctionsAreMembersOfTheObject) {
  ExpectOutputs({
      {"c.register(LIB, 'counter', 'r=l'); print(c.hasKey('counter'), ' ', typeof(c['counter']), ' ', c.getMethods());",
       "true function counter\r\ngetKeys\r\ngetMethods\r\ngetProperties\r\nhasKey\r\nregister\r\nremoveKey\r\n"
       "toString"},
      {"c.register(LIB, 'counter', 'r=l'); c.counter = 5; print(c.counter, ' ', c.getMethods().indexOf('counter'));",
       "5 -1"},
      {"c.register(LIB, 'counter', 'r=l'); print(c.removeKey('counter')); print(c.hasKey('counter')); c.counter;",
       "truefalse|ENameError => counter"},
      // Registering again gives the name to the function once more.
      {"c['counter'] = 5; c.register(LIB, 'counter', 'r=l'); print(c.counter(), ' ', c.getProperties() == '');",
       "1 true"},
  });
}

// The module table itself: one entry per library name, however many
// functions come from it.
TEST(DynaCallModules, ALibraryIsLoadedOncePerObject) {
  TJObjectFactory factory;
  TJPtr<TJDynaCall> dyna = factory.Make<TJDynaCall>(nullptr);
  auto registerFunction = [&](const std::string& library, const std::string& function) {
    engine_test::CallMethod(*dyna, "register",
                            {TJValue::String(library), TJValue::String(function), TJValue::String("r=l")});
  };
  registerFunction(kLibrary, "counter");
  registerFunction(kLibrary, "add");
  EXPECT_EQ(dyna->ModuleCount(), 1);
  EXPECT_THROW(registerFunction(kLibrary, "NoSuchFunction"), EJThrow);
  EXPECT_EQ(dyna->ModuleCount(), 1);
  EXPECT_TRUE(LibraryLoaded());
  registerFunction("libm.so.6", "cos");
  EXPECT_EQ(dyna->ModuleCount(), 2);
  dyna = TJPtr<TJDynaCall>();
  factory.Clear();
  EXPECT_FALSE(LibraryLoaded());
}

}  // namespace
