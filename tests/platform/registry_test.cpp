/*
 * Exercises a registry kept in a text file: keys form a tree of backslash paths, and names are
 * matched without regard to case. Several tests write through one store object and read through
 * another on the same path, so what they see has passed through the file. Others cover the
 * escaping of awkward bytes, processes that write at the same time, damaged files and the choice
 * of the default path. The fixture gives each test its own temporary folder.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/myclasses.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ERegistryStoreError;
using platform::TRegistryStore;
using Names = std::vector<std::string>;

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
  // The two folders in this path do not exist at first; the store has to make them when it first
  // writes.
  std::string StorePath() const { return dir_.Path("config/jorvelscript/registry.ini"); }

  TempDir dir_;
};

TEST_F(RegistryStoreTest, KeysValuesAndTheirCaseAcrossStoreObjects) {
  TRegistryStore store(StorePath());
  store.CreateKey("Software\\Test");
  EXPECT_TRUE(store.KeyExists("software\\TEST"));
  // Leading, doubled and trailing backslashes do not count, so this is the same key as
  // "Software\Test".
  EXPECT_TRUE(store.KeyExists("\\Software\\\\Test\\"));
  EXPECT_TRUE(store.KeyExists("Software"));
  store.WriteValue("SOFTWARE\\test\\Sub", "Name", "v1");
  // Differs from the line before in case alone, so it replaces the value. The first spelling
  // stays: the names read back below are "Sub" and "Name".
  store.WriteValue("software\\test\\sub", "name", "v2");

  TRegistryStore other(StorePath());  // as another process sees it
  std::string value;
  ASSERT_TRUE(other.ReadValue("Software\\Test\\SUB", "NAME", value));
  EXPECT_EQ(value, "v2");
  EXPECT_EQ(other.ValueNames("software\\test\\sub"), (Names{"Name"}));
  EXPECT_EQ(other.SubKeyNames("software\\test"), (Names{"Sub"}));
  EXPECT_EQ(other.SubKeyNames(""), (Names{"Software"}));
  EXPECT_FALSE(other.ReadValue("Software\\Test\\Sub", "other", value));
  EXPECT_FALSE(other.ReadValue("Software\\None", "name", value));

  store.DeleteValue("software\\test\\sub", "NAME");
  // Deleting a value or key that is not there is no error.
  store.DeleteValue("software\\missing", "x");
  // The other object has already read the file, yet it sees the deletion, so it must not answer
  // from an old copy.
  EXPECT_TRUE(other.ValueNames("software\\test\\sub").empty());
  store.DeleteKey("Software\\Test");
  EXPECT_FALSE(other.KeyExists("Software\\Test\\Sub"));
  EXPECT_TRUE(other.KeyExists("Software"));
  store.DeleteKey("Software\\Missing");
}

TEST_F(RegistryStoreTest, AnyByteStringSurvivesInNamesAndValues) {
  TRegistryStore store(StorePath());
  // The length is passed because the text holds a NUL byte, where a plain C string would end.
  const std::string awkward = std::string("a=b[c]d;e%f\r\n\tg\0h\x7F\xE6\x97\xA5 ", 21);
  store.WriteValue("K[1]=x;%", awkward, awkward);
  store.WriteValue("K[1]=x;%", "", "default value");
  TRegistryStore other(StorePath());
  std::string value;
  ASSERT_TRUE(other.ReadValue("k[1]=X;%", awkward, value));
  EXPECT_EQ(value, awkward);
  ASSERT_TRUE(other.ReadValue("K[1]=x;%", "", value));
  EXPECT_EQ(value, "default value");
  // The file stays line-oriented text.
  const std::string text = TempDir::Read(StorePath());
  // Characters with a meaning in the file are written as "%" and two hexadecimal digits: "["
  // becomes %5B, "=" becomes %3D and "%" itself %25. Otherwise a name could end its own header or
  // line.
  EXPECT_NE(text.find("[K%5B1%5D%3Dx%3B%25]\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, FourProcessesWritingAtOnceLoseNothing) {
  // Every write flushes the store to disk; in memory-backed folder the flushes
  // cost nothing and the test measures the locking alone.
  const TempDir memory(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "");
  ASSERT_FALSE(memory.Path().empty());
  const std::string storePath = memory.Path("registry.ini");
  constexpr int kProcesses = 4;
  constexpr int kKeys = 500;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    // The child catches everything and leaves through _exit, so it never returns into the test
    // framework or removes the folder that the parent still needs.
    if (child == 0) {
      int status = 0;
      try {
        TRegistryStore store(storePath);
        for (int k = 0; k < kKeys; ++k) {
          store.WriteValue("Software\\Race\\P" + std::to_string(p), "key" + std::to_string(k), std::to_string(p * k));
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistryStore store(storePath);
  for (int p = 0; p < kProcesses; ++p) {
    const std::string key = "Software\\Race\\P" + std::to_string(p);
    // All four processes rewrite the same file. If one saved a state read before another's write,
    // that key would be missing here. Values are p * k, so key7 of P3 must hold "21".
    ASSERT_EQ(store.ValueNames(key).size(), static_cast<size_t>(kKeys)) << key;
    for (int k = 0; k < kKeys; ++k) {
      std::string value;
      ASSERT_TRUE(store.ReadValue(key, "key" + std::to_string(k), value));
      EXPECT_EQ(value, std::to_string(p * k));
    }
  }
}

TEST_F(RegistryStoreTest, ADamagedStoreIsReportedAndNeverWrittenOver) {
  const char* damaged[] = {
      "[Software]\nthis line has no equals sign\n",
      "name=value before any key\n",
      "[Software\nname=1\n",
      "[Software]\nname=%4\n",
      "[]\n",
  };
  // Each text breaks one rule: a line without "=", a value before any header, an unclosed header,
  // an escape cut short, an empty key name. The old file is removed first, because CreateKey would
  // throw on the damage left by the previous round.
  for (const char* text : damaged) {
    ::unlink(StorePath().c_str());
    TRegistryStore store(StorePath());
    store.CreateKey("Software");  // makes the folder
    TempDir::Write(StorePath(), text);
    // Even a plain lookup throws, so damage is not mistaken for a missing key.
    EXPECT_THROW(store.KeyExists("Software"), ERegistryStoreError) << text;
    EXPECT_THROW(store.WriteValue("Software", "name", "x"), ERegistryStoreError) << text;
    EXPECT_THROW(store.CreateKey("Other"), ERegistryStoreError) << text;
    EXPECT_EQ(TempDir::Read(StorePath()), text);
  }
}

TEST_F(RegistryStoreTest, TheStoreIsFoundThroughTheEnvironment) {
  struct Saved {
    const char* name;
    std::string value;
    // Tells a variable that was unset from one set to an empty text, which the saved value alone
    // cannot.
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* name : {"JVSCRIPT_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
    const char* value = ::getenv(name);
    saved.push_back({name, value ? value : "", value != nullptr});
  }
  ::unsetenv("JVSCRIPT_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  // JVSCRIPT_REGISTRY names the file itself and wins over HOME; the other two name a folder to
  // which the rest of the path is added.
  EXPECT_EQ(TRegistryStore::DefaultPath(), "/xdg/config/jorvelscript/registry.ini");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(TRegistryStore::DefaultPath(), "/home/user/.config/jorvelscript/registry.ini");
  ::setenv("JVSCRIPT_REGISTRY", "/elsewhere/store.ini", 1);
  EXPECT_EQ(TRegistryStore::DefaultPath(), "/elsewhere/store.ini");
  // The checks above are EXPECTs, which do not end the test on failure, so the environment is
  // restored in that case too.
  for (const Saved& s : saved) {
    if (s.set) {
      ::setenv(s.name, s.value.c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

}  // namespace
