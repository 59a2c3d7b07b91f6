// fwtool search for a user who has never started the program: the
// installation's options are taken as the program takes them at its first
// start (a word without a field is looked for in every field, so a file is
// found by its name), read and never written; --text-only looks in the text
// alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "tests/support/TestEnv.h"

TEST(FwtoolSearchOptions, TheInstallationsOptionsForAUserWithoutSettings) {
  fwtest::TestEnv env;
  env.WriteFile("docs/marmoset-plan.txt", "Plans for the garden.\n");
  env.WriteFile("docs/zoo.txt", "A marmoset lives at the zoo.\n");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "N", "--place", env.Path("docs")}, &out, "", &err),
            0)
      << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "N"}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "N", "marmoset"}, &out, "", &err), 0) << err;
  EXPECT_EQ(out.rfind("status 1\ntotal 2\n", 0), 0u) << out;
  EXPECT_NE(out.find("/marmoset-plan.txt\t"), std::string::npos) << out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "N", "marmoset", "--text-only"}, &out, "", &err), 0) << err;
  EXPECT_EQ(out.rfind("status 1\ntotal 1\n", 0), 0u) << out;
  EXPECT_NE(out.find("/zoo.txt\t"), std::string::npos) << out;
  // Read, not copied: the program's first start is still to come.
  plat::reg::ResetCache();
  EXPECT_EQ(plat::reg::Dump(plat::reg::Root::CurrentUser).find("\\Config\\Common]"), std::string::npos);
}
