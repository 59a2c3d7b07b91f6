// What a run that fails on the disk says: a write, sync, rename or removal
// of a zone file that fails names the file and the cause (the one after a
// commit, of a module's journal, too, instead of a status number of the next
// transaction), and a full disk gives the run's own words with no box of the
// record store's before them. A kept copy that a run could not remove after
// its commit (the run ends well) goes with the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/journal/ZoneHelpers.h"
#include "tests/support/TestEnv.h"

namespace {


// fwtool zone index Z with the fault seam armed, documents committed every
// three (so that the run commits twice).
int IndexWithFault(const std::string& fault, std::string* out, std::string* err) {
  return fwtest::RunProgram({"/usr/bin/env", "FW_FAULT=" + fault, "FW_COMMIT_EVERY=3", fwtest::BuildDir() + "/fwtool",
                             "zone", "index", "Z"},
                            out, "", err);
}

struct Kind {
  const char* fault;  // + "@N"
  int step;           // every step-th N
  // Runs in a row that got through whole, after which no call is left to
  // fail: a removal that fails after a commit may cost nothing (a stale
  // file left behind, up to ten in a row), a full disk fails every call
  // from N on.
  int past_the_last;
  const char* cause;  // in the words of every run that fails
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.fault; }

class FailureWords : public testing::TestWithParam<Kind> {};

}  // namespace

// Each kind of fault is a test of its own (each runs the update once per
// counted call, and they run side by side).
TEST_P(FailureWords, EveryFailedWriteRenameOrRemovalAndAFullDiskAreToldInWords) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  for (int i = 0; i < 6; ++i) env.WriteFile("docs/d" + std::to_string(i) + ".txt", "alpha beta " + std::to_string(i));
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "zone", "create", "Z", "--place", docs}, &out, "", &err), 0)
      << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "zone", "index", "Z"}, &out, "", &err), 0) << err;
  // The update stores four documents and deletes one.
  for (int i = 6; i < 10; ++i) env.WriteFile("docs/d" + std::to_string(i) + ".txt", "gamma delta " + std::to_string(i));
  unlink((docs + "/d0.txt").c_str());
  const std::string zone = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Z");
  const std::string kept = env.Path("kept");
  zonetest::CopyFiles(zone, kept);

  const auto kept_copies = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(zone))
      n += e.path().filename().string().find(".keep-") != std::string::npos;
    return n;
  };
  {
    const Kind& k = GetParam();
    int failed = 0, whole = 0, stale = 0;
    bool journal_named = false, rename_named = false;
    // Every counted call in turn, until runs get through whole again and
    // again (past the last call a run makes; a failure that costs nothing,
    // a stale file left behind, lets a run get through as well).
    for (int n = 1; n < 400 && whole < k.past_the_last; n += k.step) {
      SCOPED_TRACE(n);
      zonetest::CopyFiles(kept, zone);
      const int rc = IndexWithFault(std::string(k.fault) + "@" + std::to_string(n), &out, &err);
      EXPECT_EQ(err.find("[Error]"), std::string::npos) << err;
      EXPECT_EQ(err.find("the operation failed (status"), std::string::npos) << err;
      if (rc == 0) {
        EXPECT_TRUE(out.starts_with("added 4, changed 0, deleted 1")) << out << err;
        ++whole;
        // A kept copy whose removal failed after the commit: the next run
        // removes it.
        if (kept_copies() > 0) {
          ++stale;
          EXPECT_EQ(fwtest::RunProgram({fwtest::BuildDir() + "/fwtool", "zone", "index", "Z"}, &out, "", &err), 0)
              << err;
          EXPECT_EQ(kept_copies(), 0);
        }
        continue;
      }
      whole = 0;
      ++failed;
      ASSERT_EQ(rc, 1) << err;
      EXPECT_NE(err.find(k.cause), std::string::npos) << err;
      // The file (or folder) whose write, sync, rename or removal failed, by
      // its path, after the cause.
      const size_t cause = err.find(std::string(k.cause) + ": ");
      EXPECT_TRUE(cause != std::string::npos && err.find(zone, cause) != std::string::npos) << err;
      journal_named = journal_named || err.find("store.jnl could not be removed; the documents of the update were "
                                                           "committed before") != std::string::npos;
      rename_named = rename_named || err.find("could not be renamed to " + zone + "/") != std::string::npos;
    }
    EXPECT_GT(failed, 0);
    if (std::string(k.fault) != "enospc") {
      EXPECT_TRUE(journal_named);
      EXPECT_TRUE(rename_named);
      // Some runs leave a kept copy they could not remove.
      EXPECT_GT(stale, 0);
    }
  }
}

// eio: a write, sync, truncation, rename, removal or link fails once.
INSTANTIATE_TEST_SUITE_P(EveryKind, FailureWords,
                         testing::Values(Kind{"eiometa", 1, 12, "(an input/output error)"},
                                         Kind{"eio", 1, 12, "(an input/output error)"},
                                         Kind{"enospc", 3, 1, "is full (no space left on the device)"}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.fault); });
