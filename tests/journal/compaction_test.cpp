// Compaction, as a user meets it through fwtool: updates that change every
// document keep the zone within 2.5 times its first index (an update that
// would leave more data of deleted and replaced documents than of current
// ones writes the zone anew, and says so), every document found with its
// new text; and a compaction that would lose a document an update keeps (a
// place that cannot be read, a document that cannot be read again) is put
// off, the update running as usual. (faults_test.cpp stops one at every
// write.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/journal/CompactHelpers.h"
#include "tests/journal/DamageHelpers.h"

using namespace damagetest;
using namespace compacttest;

namespace {

class Compaction : public ::testing::Test {
 protected:
  void SetUp() override {
    dm_ = NewModule();
    zones_ = env_.MakeDir("zones");
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  // fwtool zone index NAME: its exit code; its standard error in err.
  int Index(const std::string& zone, std::string& err, const std::vector<std::string>& env = {}) {
    std::string out;
    const int rc = Fwtool({"zone", "index", zone}, out, err, env);
    err += out;
    return rc;
  }
  int Found(const std::string& zone, const std::string& word) {
    std::string out, err;
    Fwtool({"search", zone, word, "--limit", "10000"}, out, err);
    return Rows(out);
  }
  std::string Log(const std::string& zone) {
    return fwtest::TestEnv::ReadFile(dm_->Zones->Find(zone)->Folder + "/database.log");
  }

  fwtest::TestEnv env_;
  std::string zones_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

// 120 texts, each written anew five times (other words, other sizes): after
// every update the zone's files are at most 2.5 times what the first index
// made (they grew by the whole zone with every update: 5.8 times after five);
// the updates that wrote the zone anew say so on fwtool's standard error and
// in the zone's log, and the zone then answers as one indexed once over the
// texts as they are.
TEST_F(Compaction, FiveUpdatesThatChangeEveryDocumentKeepTheZoneWithinTwoAndAHalfTimesItsFirstIndex) {
  constexpr int kDocs = 120;
  const std::string docs = env_.MakeDir("docs");
  PutVersion(docs, 0, kDocs, 0);
  ASSERT_TRUE(MakeZone(*dm_, "Z", zones_, docs));
  const std::string folder = dm_->Zones->Find("Z")->Folder;
  std::string err;
  ASSERT_EQ(Index("Z", err), 0) << err;
  const uint64_t first = FolderBytes(folder);
  int compacted = 0;
  for (int v = 1; v <= 5; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    PutVersion(docs, v, kDocs, 0);
    ASSERT_EQ(Index("Z", err), 0) << err;
    const uint64_t now = FolderBytes(folder);
    EXPECT_LE(now, first * 5 / 2) << "first index " << first << " bytes, now " << now << "\n" << err;
    if (err.find("zone 'Z' held more records of deleted and replaced documents") != std::string::npos) {
      ++compacted;
      EXPECT_NE(err.find(": compacted, its files "), std::string::npos) << err;
      EXPECT_NE(Log("Z").find("The zone was compacted"), std::string::npos) << Log("Z");
    }
  }
  EXPECT_GE(compacted, 2);
  // Every text with its words of the last version, none of those before.
  EXPECT_EQ(Found("Z", kVersionWords[5]), kDocs);
  EXPECT_EQ(Found("Z", kVersionWords[4]), 0);
  EXPECT_EQ(Found("Z", kVersionWords[0]), 0);
  ASSERT_TRUE(MakeZone(*dm_, "Ref", zones_, docs));
  ASSERT_EQ(Index("Ref", err), 0) << err;
  const Answers ref = Ask(*dm_, "Ref");
  EXPECT_EQ(ref.at("*active*").size(), static_cast<size_t>(kDocs));
  EXPECT_EQ(Ask(*dm_, "Z"), ref);
}

namespace {

// What keeps a compaction from being made whole: the update's walk cannot
// read a place that holds stored documents (an update keeps them), or the
// new build cannot read a document again that the update keeps unchanged
// (its bytes harmed on the disk, its size and time as they were).
struct Keeper {
  const char* what;
  void (*make)(const std::string& docs);
  void (*undo)(const std::string& docs);
  const char* why;
};

// The Word document of place b, its bytes put back or zeroed with its time
// kept.
void PutReport(const std::string& docs, bool harmed) {
  std::string bytes = fwtest::TestEnv::ReadFile(fwtest::Fixture("office/latin.doc"));
  if (harmed) bytes.assign(bytes.size(), '\0');
  PutDocument(docs + "/b/report.doc", bytes, 1000000000);
}

const Keeper kKeepers[] = {
    {"a place moved away",
     [](const std::string& docs) { std::filesystem::rename(docs + "/b", docs + "/b-away"); },
     [](const std::string& docs) { std::filesystem::rename(docs + "/b-away", docs + "/b"); },
     "a place holding some of its documents could not be read"},
    {"a document that cannot be read again", [](const std::string& docs) { PutReport(docs, true); },
     [](const std::string& docs) { PutReport(docs, false); }, "1 of its documents could not be read again"},
};

}  // namespace

// A zone over places a and b (b with a Word document), every text changed
// once (as much dead as live data); then a's texts change again, so the
// next update would leave more dead than live data. Made while something
// keeps a compaction from being whole, it is put off: the update runs as
// usual, b's documents kept with their text, and fwtool and the log say
// why; the next update, with nothing in the way, compacts.
TEST_F(Compaction, IsPutOffWhileADocumentTheUpdateKeepsCannotBeRead) {
  for (const Keeper& k : kKeepers) {
    SCOPED_TRACE(k.what);
    const std::string name = std::string("K") + std::to_string(&k - kKeepers);
    const std::string docs = env_.MakeDir("docs-" + name);
    PutVersion(docs + "/a", 0, 20, 0);
    PutVersion(docs + "/b", 0, 20, 20);
    PutReport(docs, false);
    ASSERT_TRUE(MakeZoneOver(*dm_, name, zones_, {docs + "/a", docs + "/b"}, {".TXT", ".DOC"}));
    std::string err;
    ASSERT_EQ(Index(name, err), 0) << err;
    ASSERT_EQ(Found(name, "invoices"), 1);
    PutVersion(docs + "/a", 1, 20, 0);
    PutVersion(docs + "/b", 1, 20, 20);
    ASSERT_EQ(Index(name, err), 0) << err;
    EXPECT_EQ(err.find("compacted"), std::string::npos) << err;

    PutVersion(docs + "/a", 2, 20, 0);
    k.make(docs);
    ASSERT_EQ(Index(name, err), 0) << err;
    EXPECT_NE(err.find("zone '" + name + "' was not compacted: " + k.why + "; it was updated as it is"),
              std::string::npos)
        << err;
    EXPECT_NE(Log(name).find("[Warning] The zone was not compacted: " + std::string(k.why)), std::string::npos)
        << Log(name);
    EXPECT_FALSE(std::filesystem::exists(dm_->Zones->Find(name)->Folder + "/.rebuild"));
    // The update's work is done; b's documents are there with their text.
    EXPECT_EQ(Found(name, kVersionWords[2]), 20);
    EXPECT_EQ(Found(name, kVersionWords[1]), 20);
    EXPECT_EQ(Found(name, "invoices"), 1);

    k.undo(docs);
    ASSERT_EQ(Index(name, err), 0) << err;
    EXPECT_NE(err.find("zone '" + name + "' held more records of deleted and replaced documents"), std::string::npos)
        << err;
    EXPECT_EQ(Found(name, kVersionWords[2]), 20);
    EXPECT_EQ(Found(name, kVersionWords[1]), 20);
    EXPECT_EQ(Found(name, kVersionWords[0]), 0);
    EXPECT_EQ(Found(name, "invoices"), 1);
  }
}

// A rebuild ended half-way (the process killed) leaves what it built in the
// zone folder's ".rebuild"; the next update takes it away, also when it has
// nothing to compact.
TEST_F(Compaction, WhatARebuildEndedHalfWayLeftGoesAtTheNextUpdate) {
  const std::string docs = env_.MakeDir("docs");
  PutVersion(docs, 0, 10, 0);
  ASSERT_TRUE(MakeZone(*dm_, "Z", zones_, docs));
  std::string err;
  ASSERT_EQ(Index("Z", err), 0) << err;
  const std::string folder = dm_->Zones->Find("Z")->Folder;
  CopyFiles(folder, folder + "/.rebuild");
  ASSERT_EQ(Index("Z", err), 0) << err;
  EXPECT_EQ(err.find("compacted"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(folder + "/.rebuild"));
  EXPECT_EQ(Found("Z", kVersionWords[0]), 10);
}

// The windows follow a compaction as the zone's own run: every event of the
// update names the zone (none the folder built beside), the documents of
// the build are counted, and the run ends once, after the new zone is in
// place (the main window enables its zone buttons and shows the counts
// then).
TEST_F(Compaction, TheWindowsSeeACompactionAsTheZonesOwnRun) {
  constexpr int kDocs = 10;
  const std::string docs = env_.MakeDir("docs");
  ASSERT_TRUE(MakeZone(*dm_, "Z", zones_, docs));
  for (int v = 0; v <= 1; ++v) {
    PutVersion(docs, v, kDocs, 0);
    ASSERT_EQ(Update(*dm_, "Z"), 0);
  }
  PutVersion(docs, 2, kDocs, 0);
  const int rc = InChild("", [&] {
    std::vector<std::pair<int, std::string>> events;
    int added_at_end = -1;
    dm_->OnNotify = [&](int code, QXDbStat* stat) {
      events.emplace_back(code, stat ? stat->Name : "(none)");
      if (code == kEventRunEnd) added_at_end = static_cast<int>(dm_->GetZoneInfo("Z")->DocsCount);
    };
    if (!dm_->UpdateZone("Z") || !dm_->LastCompaction.Done) return 1;
    int progress = 0, ends = 0;
    for (const auto& [code, name] : events) {
      if (name != "Z") return 2;
      progress += code == kEventRunProgress;
      ends += code == kEventRunEnd;
    }
    if (progress < kDocs) return 3;
    if (ends != 1 || events.back().first != kEventRunEnd) return 4;
    // The zone's statistics are the new zone's when the end is told.
    return added_at_end == kDocs ? 0 : 5;
  });
  EXPECT_EQ(rc, 0);
}
