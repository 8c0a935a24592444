// The example class of the guide to writing a script class (objects/README.md),
// built from the guide's own text, registered as a host program registers a
// class and driven by a script.
#include <gtest/gtest.h>

#include <string>

#include "objects/ecma_tally.h"
#include "tests/objects/core_scripts.h"

namespace {

class ClassGuideExample : public core_test::ComponentScriptTest {
 protected:
  ClassGuideExample() { jorvel.AddClass(TJTallyObject::Class); }
};

TEST_F(ClassGuideExample, MethodsPropertiesResultsAndErrorsWorkAsTheGuideSays) {
  Run("t = new Tally();\n"
      "t.add('a'); t.add('b', 5); print(t.add('a'), ' ', t.add(), ' ');\n"
      "t.step = '10'; t.add('c');\n"
      "print(t.count('c'), ' ', t.count('none'), ' ', t.total, ' ', t.names().join(','), ' ');\n"
      "print(t.log.join(','), ' ', t.item(1), ' ', t, ' ');\n"
      "try { t.item(4); } catch (e) { print(e); }\n"
      "try { t.total = 1; } catch (e) { print(' ', e); }\n"
      "print(' ', t.names() == t.names(), ' ', t.log == t.log);\n");
  EXPECT_EQ(Printed(), "2 undefined 10 0 17 a,b,c a,b,a,c b [Tally] EIndexError EPropertyError false true");
  EXPECT_TRUE(err.empty());
}

TEST_F(ClassGuideExample, AnErrorOfTheClassReachesTheTopOfTheRunWithItsMessage) {
  Run("new Tally().item(0);");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0], "Exception: EIndexError => item 0\r\n");
}

}  // namespace
