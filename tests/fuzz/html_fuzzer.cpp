// Fuzz target: reads arbitrary bytes as an HTML page and as one tag text. Any
// input must be accepted; a crash, a sanitizer report (a read outside the
// input among them), a hang or a broken promise of the reader below is a
// fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "net/gSocketHtml.h"
#include "platform/codepage.h"
#include "support/hashtable.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasControl(std::string_view text) {
  return text.find_first_of("\t\n\r") != std::string_view::npos;
}

// What every tag promises: a name without blanks or ">", values without ">"
// or line controls, names unique and in an attribute table's order.
void CheckTag(const THtmlTag& tag) {
  Require(tag.Name().find_first_of(" >") == std::string::npos && !HasControl(tag.Name()));
  const THashKeyOrder order{THtmlTag::kAttributeBuckets, true};
  const std::vector<THtmlAttribute>& attributes = tag.Attributes();
  for (size_t i = 0; i < attributes.size(); ++i) {
    Require(attributes[i].Value.find('>') == std::string::npos && !HasControl(attributes[i].Value));
    Require(tag.AttributeValue(attributes[i].Name) == attributes[i].Value);
    if (i > 0) Require(order(attributes[i - 1].Name, attributes[i].Name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetActiveCodePage(platform::kCodePageShiftJis);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const THtmlParser parser(input);
  // "<br>" (4 bytes) becomes CR LF (2); every other byte of the text outside
  // tags is copied once.
  Require(parser.PlainText().size() <= size);
  for (int i = 0; i < parser.Count(); ++i) CheckTag(*parser.TagAt(i));

  // A tag text made other than by the parser: not closed, or closed early.
  CheckTag(THtmlTag(input));
  return 0;
}
