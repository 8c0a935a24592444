// The language guide (docs/language.md) shows what it says: every jvs example
// in it runs through the real jvs, and what it prints must be what the guide
// shows below it.
//
// In the guide, a block fenced as ```jvs is an example; the blocks fenced as
// ```output and ```error right after it (one or both, in that order) hold
// the exact standard output and standard error of its run. A block fenced as
// ```jvs NAME is a library file written under that name for the examples
// after it, and runs by itself only when expectations follow it too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Block {
  std::string info;  // what follows the opening fence
  std::string text;
  int line = 0;  // of the opening fence
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  int number = 0;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        blocks.push_back(Block{line.substr(3), std::string(), number});
        open = &blocks.back();
      }
    } else if (open) {
      open->text += line + "\n";
    }
  }
  EXPECT_EQ(open, nullptr) << "a block that opens at line " << blocks.back().line << " is never closed";
  return blocks;
}

struct Example {
  const Block* code;
  const std::string* out = nullptr;
  const std::string* err = nullptr;
};

class LanguageGuide : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.Path().empty()); }

  // Runs a script file of the directory with jvs: standard output and error.
  std::pair<std::string, std::string> Run(const std::string& name) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string command = "cd '" + dir_.string() + "' && DISPLAY= '" + std::string(JVS_BINARY_DIR) +
                                "/jvs' " + name + " </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << name;
    return {ReadFile(out), ReadFile(err)};
  }

  TempDir temp_;
  fs::path dir_ = temp_.Path();
};

TEST_F(LanguageGuide, EveryExampleShowsWhatItPrints) {
  const std::string markdown = ReadFile(fs::path(JVS_TEST_SOURCE_DIR) / ".." / "docs" / "language.md");
  ASSERT_FALSE(markdown.empty());
  const std::vector<Block> blocks = FencedBlocks(markdown);
  std::vector<Example> examples;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    if (block.info.rfind("jvs", 0) != 0) continue;
    Example example{&block};
    if (i + 1 < blocks.size() && blocks[i + 1].info == "output") example.out = &blocks[++i].text;
    if (i + 1 < blocks.size() && blocks[i + 1].info == "error") example.err = &blocks[++i].text;
    const bool library = block.info != "jvs";
    if (!library && !example.out && !example.err) {
      ADD_FAILURE() << "the example at line " << block.line << " shows nothing it prints";
    }
    examples.push_back(example);
  }
  EXPECT_GT(examples.size(), 20u);
  for (const Example& example : examples) {
    const Block& code = *example.code;
    const std::string name = code.info == "jvs" ? "example.jvs" : code.info.substr(code.info.find_first_not_of(' ', 3));
    std::ofstream(dir_ / name, std::ios::binary) << code.text;
    if (!example.out && !example.err) continue;
    const auto [out, err] = Run(name);
    EXPECT_EQ(out, example.out ? *example.out : std::string()) << "the example at line " << code.line;
    EXPECT_EQ(err, example.err ? *example.err : std::string()) << "the example at line " << code.line;
  }
}

}  // namespace
