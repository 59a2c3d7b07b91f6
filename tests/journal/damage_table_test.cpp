// The damage table: every file a search or an update reads, each cut in
// half, cut to 0 bytes, zero-filled, with 64 bytes flipped, deleted, or
// unreadable (every read of it failing with EIO). A search says the zone is
// damaged or the file cannot be read, never answers rows; the first
// "fwtool zone index", whether or not a search came first, rebuilds a
// damaged zone (the zone then answers every document again) or, for a file
// the disk cannot read, exits 1 naming the file and changes nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "tests/journal/DamageHelpers.h"

using namespace damagetest;

namespace {

struct Target {
  const char *file;
  std::vector<std::string> query; // what the search asks that reads the file
  bool hot;                       // the journal of an update that died
};

const Target kTargets[] = {
    {"Block_0.IND", {"alpha"}, false},
    {"Block_0.CNK", {"alpha"}, false},
    {"Stor_0.CNK", {"alpha"}, false},
    {"index", {"alpha"}, false},
    {"NAME.srec", {"alpha", "--sort", "NAME"}, false},
    {"NAME.sidx", {"alpha", "--sort", "NAME"}, false},
    {"SIZE.srec", {"alpha", "--sort", "SIZE"}, false},
    {"SIZE.sidx", {"alpha", "--sort", "SIZE"}, false},
    {"DATE.srec", {"DATE:[2001.01.01 2030.12.31]"}, false},
    {"DATE.sidx", {"DATE:[2001.01.01 2030.12.31]"}, false},
    {kStoreJournal, {"alpha"}, true},
};

// One test per file, so the files' rows run side by side and each stays
// within a test's time in the sanitizer build.
class DamageTable : public DamagedZone,
                    public ::testing::WithParamInterface<Target> {};

void PrintTo(const Target &t, std::ostream *os) { *os << t.file; }

std::string TargetName(const ::testing::TestParamInfo<Target> &info) {
  std::string name = info.param.file;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

} // namespace

TEST_P(DamageTable,
       EveryHarmIsSaidNeverAnsweredAndTheFirstRunRepairsOrRefuses) {
  const Target &t = GetParam();
  for (const HarmKind &h : kHarms) {
    for (const bool search_first : {true, false}) {
      SCOPED_TRACE(std::string(t.file) + " " + h.name +
                   (search_first ? ", a search first" : ", a run first"));
      if (t.hot)
        ASSERT_TRUE(MakeHot());
      else
        Restore();
      const std::string path = folder_ + "/" + t.file;
      ASSERT_TRUE(fs::exists(path));
      DoHarm(h.harm, path);
      const std::vector<std::string> env = Env(h.harm, t.file);
      const bool read_error = h.harm == Harm::ReadError;
      const auto before = ZoneBytes(folder_);
      std::string out, err;
      if (search_first) {
        EXPECT_EQ(Search(t.query, out, err, env), 1) << out << err;
        EXPECT_EQ(Rows(out), 0) << out;
        const std::string said =
            read_error ? path + " cannot be read (input/output error)"
                       : "is damaged";
        EXPECT_NE(err.find(said), std::string::npos) << err;
      }
      const int rc = Fwtool({"zone", "index", "Z"}, out, err, env);
      if (read_error) {
        // Nothing rebuilt or emptied; the journal of an update that died
        // stays for the next try.
        EXPECT_EQ(rc, 1) << err;
        EXPECT_NE(err.find(path + " cannot be read (input/output error)"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
        if (!search_first) {
          EXPECT_TRUE(ZoneBytes(folder_) == before);
        }
        if (t.hot) {
          EXPECT_TRUE(ZoneHasJournals(folder_));
        }
      } else {
        EXPECT_EQ(rc, 0) << err;
        EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
        EXPECT_NE(out.find("added " + std::to_string(kDocs)), std::string::npos)
            << out;
      }
      // The zone answers every document again (once the disk reads).
      EXPECT_EQ(Search(t.query, out, err), 0) << err;
      EXPECT_EQ(Rows(out), kDocs) << out;
      if (HasFailure())
        return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFile, DamageTable, ::testing::ValuesIn(kTargets),
                         TargetName);
