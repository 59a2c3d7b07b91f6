// The stat calls of an update that finds nothing changed, counted by the
// fault seam (FW_FAULT=stats): a few for each folder and file the walk lists,
// none for each lookup of a document's sign in the word index (the run holds
// the zone's writer lock, so only its own writer could grow the block files).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/seam.h"
#include "tests/journal/ZoneHelpers.h"

namespace {

using namespace zonetest;

void PutFiles(const std::string& docs, int files, int folders) {
  for (int i = 0; i < files; ++i)
    PutDocument(docs + "/f" + std::to_string(i % folders) + "/doc" + std::to_string(i) + ".txt",
                "word" + std::to_string(i) + " common text\n", 978307200 + static_cast<time_t>(i) * 1000);
}

// The stat calls of one update of zone, run in a forked child with the seam
// counting them; -1 when the update failed.
int64_t StatsOfUpdate(QXDataModule& dm, const std::string& zone, const std::string& out) {
  std::remove(out.c_str());
  const int rc = InChild("stats", [&] {
    if (!dm.UpdateZone(zone) || dm.LastRun.Added + dm.LastRun.Changed + dm.LastRun.Deleted != 0) return 1;
    FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "%lld", static_cast<long long>(plat::seam::StatCalls()));
    std::fclose(f);
    return 0;
  });
  if (rc != 0) return -1;
  long long n = -1;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    if (std::fscanf(f, "%lld", &n) != 1) n = -1;
    std::fclose(f);
  }
  return n;
}

}  // namespace

TEST(UpdateStatCalls, GrowWithTheFoldersAndFilesNotWithTheLookups) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  auto dm = NewModule();
  // Zones of N and 2 N files in F and 2 F folders, each indexed and then
  // updated with nothing changed.
  constexpr int kFiles = 200, kFolders = 10;
  int64_t stats[2] = {};
  for (int k = 0; k < 2; ++k) {
    const std::string name = "Z" + std::to_string(k);
    const std::string docs = scratch.Dir("docs" + std::to_string(k));
    PutFiles(docs, kFiles * (k + 1), kFolders * (k + 1));
    ASSERT_TRUE(MakeZone(*dm, name, scratch.Dir("zones"), docs));
    ASSERT_EQ(Update(*dm, name), 0);
    stats[k] = StatsOfUpdate(*dm, name, scratch.Root() + "/stats");
    ASSERT_GT(stats[k], 0) << name;
  }
  // What the added files and folders cost: the walk's look at each entry
  // and the read-ahead's, about 1.4 calls an entry. A stat of the word
  // index's two files at every lookup (one lookup a file) adds two a file
  // (3.3 an entry).
  const double per_entry = static_cast<double>(stats[1] - stats[0]) / (kFiles + kFolders);
  constexpr double kPerEntry = 2.0;
  EXPECT_LE(per_entry, kPerEntry) << stats[0] << " for " << kFiles << " files, " << stats[1] << " for twice as many";
}
