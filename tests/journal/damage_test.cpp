// Damage and read errors told apart, as a user meets them through fwtool:
// a file cut under searches that read it in place ends them in a status,
// never a signal; a file the disk cannot read is named and nothing is
// rebuilt or emptied for it; damage is never answered as results; and the
// first update after damage rebuilds the zone, whether or not a search came
// first. (damage_table_test.cpp runs every file with every harm.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Chunk.h"
#include "core/Storage.h"
#include "core/Storageindex.h"
#include "platform/ini.h"
#include "tests/journal/DamageHelpers.h"

using namespace damagetest;

namespace {

class Damage : public DamagedZone {};

}  // namespace

// Searches in this process read the store's texts in place: after their
// first reads, through the kept mappings of the store's files. The chunk
// file is cut to its first page in the middle of a search, after that
// search opened and mapped the store and before it read the texts of its
// candidates, which all lie past the cut: each of those reads touches a
// mapped page the file no longer reaches, which the system answers with
// SIGBUS. The search ends in the zone's damage, never in the signal, and
// so does every search after it; the next update rebuilds the zone.
TEST_F(Damage, AChunkCutUnderRepeatedSearchesEndsInAStatusNotASignal) {
  QXSubjectArea* area = dm_->SubjectAreas->Find(dm_->Zones->Find("Z")->SubjectAreaName);
  const std::string chunk = folder_ + "/Stor_0.CNK";
  // Most texts lie past the first page, the one the cut leaves.
  ASSERT_GT(fs::file_size(chunk), 3 * 4096u);
  // A phrase every document holds: every candidate's stored text is read.
  const auto search = [&](const QXSearchProgress& progress, int* results = nullptr) {
    QXQueryProxy proxy("QueryProxy", area, "\"alpha delta\"");
    proxy.ZoneName = "Z";
    const int r = dm_->RunSearch(&proxy, 0, progress);
    if (results) *results = proxy.Results.Count();
    return r;
  };
  // Enough searches that every text is read in place (the first phrase
  // check of a process reads by calls).
  for (int i = 0; i < 8; ++i) {
    int results = 0;
    ASSERT_EQ(search(nullptr, &results), QR_OK) << i;
    ASSERT_EQ(results, kDocs) << i;
  }
  // The phrase check's first word comes once the store is open and mapped,
  // before any text is read.
  int cuts = 0;
  const int r = search([&](int, const std::string& phase) {
    if (phase == "Fulltext" && cuts++ == 0) {
      EXPECT_EQ(truncate(chunk.c_str(), 300), 0);
    }
    return QR_OK;
  });
  ASSERT_GT(cuts, 0) << "the phrase check never asked";
  EXPECT_EQ(r, kStatusZoneDamaged);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(search(nullptr), kStatusZoneDamaged) << i;
  // The next update rebuilds the zone.
  std::string out, err;
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
  EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs);
}

// EIO on every read of one zone file: the search and the update name the
// file and "cannot be read (input/output error)", the update exits 1 and
// the zone's files stay as they were; once the disk reads, the zone answers
// as before. Also a read that fails halfway through an update that stores
// changed documents: the update ends at its last commit, no document lost.
TEST_F(Damage, AFileTheDiskCannotReadIsNamedAndNothingIsRebuiltOrEmptied) {
  for (const char* file : {"Block_0.IND", "Block_0.CNK", "Stor_0.CNK", "index"}) {
    SCOPED_TRACE(file);
    Restore();
    const std::string path = folder_ + "/" + file;
    const std::vector<std::string> env = {std::string("FW_FAULT=readeio@") + file};
    const auto before = ZoneBytes(folder_);
    std::string out, err;
    EXPECT_EQ(Search({"alpha"}, out, err, env), 1) << out;
    EXPECT_NE(err.find("zone 'Z': " + path + " cannot be read (input/output error)"), std::string::npos) << err;
    EXPECT_EQ(Rows(out), 0);
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err, env), 1) << out;
    EXPECT_NE(err.find("zone 'Z': " + path + " cannot be read (input/output error)"), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not be written"), std::string::npos) << err;
    EXPECT_TRUE(ZoneBytes(folder_) == before);
    EXPECT_FALSE(fs::exists(folder_ + "/QXDataServerErrors.log"));
    EXPECT_FALSE(fs::exists(folder_ + "/" + std::string(kStoreErrorsLog)));
    EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
    EXPECT_EQ(Rows(out), kDocs);
    if (HasFailure()) return;
  }
  for (const char* file : {"Stor_0.CNK", "index", "Block_0.CNK", "Block_0.IND"}) {
    for (const int after : {40, 60, 80, 120}) {
      SCOPED_TRACE(std::string(file) + " after " + std::to_string(after) + " reads");
      Restore();
      PutDocs(docs_, 0, kDocs / 2, " changed");
      std::string out, err;
      const int rc = Fwtool({"zone", "index", "Z"}, out, err,
                            {std::string("FW_FAULT=readeio@") + file, "FW_FAULT_AFTER=" + std::to_string(after)});
      if (rc != 0) {
        EXPECT_EQ(rc, 1);
        EXPECT_NE(err.find(std::string(file) + " cannot be read (input/output error)"), std::string::npos) << err;
      }
      EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
      EXPECT_EQ(Rows(out), kDocs) << out;
      if (HasFailure()) return;
    }
  }
}

// A page the disk cannot read under a mapping: the seam makes every read
// in place of one zone file fault as a failing disk does (SIGBUS) while the
// file keeps its size. The search names the file and "cannot be read", as
// for a read by call that fails; nothing is reported as damage, the update
// rebuilds nothing (it ends with the same words where it reads the file in
// place), and once the disk reads the zone answers as before. (A file cut
// under a mapping stays damage: AChunkCutUnderRepeatedSearches... above.)
TEST_F(Damage, APageTheDiskCannotReadUnderAMappingIsAReadErrorNotDamage) {
  for (const char* file : {"Block_0.IND", "Block_0.CNK", "Stor_0.CNK", "index"}) {
    SCOPED_TRACE(file);
    Restore();
    const std::string path = folder_ + "/" + file;
    const std::vector<std::string> env = {std::string("FW_FAULT=mapeio@") + file};
    const std::string said = "zone 'Z': " + path + " cannot be read (input/output error)";
    std::string out, err;
    EXPECT_EQ(Search({"alpha"}, out, err, env), 1) << out;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    EXPECT_EQ(Rows(out), 0);
    const int rc = Fwtool({"zone", "index", "Z"}, out, err, env);
    EXPECT_EQ(err.find("rebuild"), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    if (rc != 0) {
      EXPECT_EQ(rc, 1);
      EXPECT_NE(err.find(said), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(folder_ + "/QXDataServerErrors.log"));
    EXPECT_FALSE(fs::exists(folder_ + "/" + std::string(kStoreErrorsLog)));
    EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
    EXPECT_EQ(Rows(out), kDocs);
    if (HasFailure()) return;
  }
}

// Damage that searches met as results before: a zeroed word index, a
// chunk file cut short, a stored record whose bytes changed (past every
// header), sort keys that are not those saved, an update's rollback whose
// store journal was lost. Each search says the zone is damaged; the next
// update rebuilds it.
TEST_F(Damage, DamageIsNeverAnsweredAsResults) {
  struct Case {
    const char* what;
    std::vector<std::string> query;
    bool hot;
    std::function<void(const std::string&)> make;
  };
  const auto zero = [](const std::string& f) { DoHarm(Harm::ZeroFilled, f); };
  const Case cases[] = {
      {"word index nodes zero-filled", {"alpha"}, false, [&](const std::string& z) { zero(z + "/Block_0.IND"); }},
      {"word index chunks zero-filled", {"alpha"}, false, [&](const std::string& z) { zero(z + "/Block_0.CNK"); }},
      {"record chunks cut in half", {"alpha"}, false,
       [](const std::string& z) { DoHarm(Harm::CutInHalf, z + "/Stor_0.CNK"); }},
      {"a byte of a stored name changed", {"alpha"}, false,
       [](const std::string& z) {
         std::string c = fwtest::TestEnv::ReadFile(z + "/Stor_0.CNK");
         const size_t at = c.find("doc1.txt");
         ASSERT_NE(at, std::string::npos);
         c[at] = 'D';
         WriteWhole(z + "/Stor_0.CNK", c);
       }},
      {"sort table bytes flipped", {"alpha", "--sort", "NAME"}, false,
       [](const std::string& z) {
         std::string t = fwtest::TestEnv::ReadFile(z + "/NAME.sidx");
         t[t.size() / 2] = static_cast<char>(t[t.size() / 2] ^ 1);
         WriteWhole(z + "/NAME.sidx", t);
       }},
      {"sort keys deleted", {"alpha", "--sort", "SIZE"}, false,
       [](const std::string& z) { fs::remove(z + "/SIZE.srec"); }},
      {"the store journal of an update that died deleted", {"alpha"}, true,
       [](const std::string& z) { fs::remove(z + "/" + std::string(kStoreJournal)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.hot) ASSERT_TRUE(MakeHot());
    else Restore();
    c.make(folder_);
    std::string out, err;
    EXPECT_EQ(Search(c.query, out, err), 1) << out;
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    EXPECT_NE(err.find("fwtool zone index Z rebuilds it"), std::string::npos) << err;
    EXPECT_EQ(Rows(out), 0) << out;
    EXPECT_EQ(out.find("total"), std::string::npos) << out;
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
    EXPECT_EQ(Search(c.query, out, err), 0) << err;
    EXPECT_EQ(Rows(out), kDocs);
    if (HasFailure()) return;
  }
}

// A document the search lists and the zone cannot give (a byte of its
// stored record changed, or its chunk file the disk cannot read): fwtool
// report and fwtool search --view end as fwtool search does, with its exit
// code and words, never with rows left blank; the report writes no file
// (one of that name from before stays as it was).
TEST_F(Damage, AReportOfADocumentTheZoneCannotGiveFailsAsTheSearchDoes) {
  const struct Case {
    const char* what;
    std::vector<std::string> query;
    std::vector<std::string> env;
    const char* said;
  } cases[] = {
      {"a byte of a stored name changed", {"alpha"}, {}, "is damaged"},
      {"a byte of a stored name changed, sorted by size", {"alpha", "--sort", "SIZE"}, {}, "is damaged"},
      {"the chunk file the disk cannot read", {"alpha"}, {"FW_FAULT=readeio@Stor_0.CNK"}, "cannot be read"},
  };
  const std::string report = env_.Path("report.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    if (c.env.empty()) {
      std::string chunk = fwtest::TestEnv::ReadFile(folder_ + "/Stor_0.CNK");
      const size_t at = chunk.find("doc1.txt");
      ASSERT_NE(at, std::string::npos);
      chunk[at] = 'D';
      WriteWhole(folder_ + "/Stor_0.CNK", chunk);
    }
    std::string out, err;
    EXPECT_EQ(Search(c.query, out, err, c.env), 1) << out;
    const std::string search_said = err;
    ASSERT_EQ(search_said.rfind("fwtool search: ", 0), 0u) << search_said;
    EXPECT_NE(search_said.find(c.said), std::string::npos) << search_said;
    std::vector<std::string> view = c.query;
    view.push_back("--view");
    EXPECT_EQ(Search(view, out, err, c.env), 1) << out;
    EXPECT_EQ(err, search_said);
    EXPECT_EQ(Rows(out), 0) << out;

    env_.WriteFile("report.csv", "an earlier report");
    std::vector<std::string> args = {"report", "Z", c.query[0], report};
    args.insert(args.end(), c.query.begin() + 1, c.query.end());
    EXPECT_EQ(Fwtool(args, out, err, c.env), 1) << out;
    EXPECT_EQ(err, "fwtool report: " + search_said.substr(std::string("fwtool search: ").size()));
    EXPECT_EQ(out, "");
    EXPECT_EQ(fwtest::TestEnv::ReadFile(report), "an earlier report");
    if (HasFailure()) return;
  }
}

// The word index cut in half, cut to nothing or deleted, and no search
// before the update: the first "fwtool zone index" rebuilds the zone (it
// used to find nothing to do and leave the zone answering status 80).
TEST_F(Damage, TheFirstUpdateAfterWordIndexDamageRebuildsWithoutASearchBefore) {
  for (const char* file : {"Block_0.CNK", "Block_0.IND"}) {
    for (const Harm h : {Harm::CutInHalf, Harm::CutToZero, Harm::Deleted}) {
      SCOPED_TRACE(std::string(file) + " " + std::to_string(static_cast<int>(h)));
      Restore();
      DoHarm(h, folder_ + "/" + file);
      std::string out, err;
      EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
      EXPECT_NE(err.find("the word index of"), std::string::npos) << err;
      EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
      EXPECT_NE(out.find("added " + std::to_string(kDocs)), std::string::npos) << out;
      EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
      EXPECT_EQ(Rows(out), kDocs);
      if (HasFailure()) return;
    }
  }
}

// A zone written before records, blocks and sort indexes carried checks and
// lengths (those bytes zero, database.ini without "Lengths" and SortKeys):
// searched and updated as it stands, and the next commit adds them. (The
// zone and its documents as the fixture indexed them: Restore writes the
// documents anew, which their signs tell as a change.)
TEST_F(Damage, AZoneOfTheEarlierVersionIsReadAsItStands) {
  std::string chunk = fwtest::TestEnv::ReadFile(folder_ + "/Stor_0.CNK");
  for (size_t at = kStoreHeaderSize; at + kRecordHeaderSize <= chunk.size();) {
    const QXChunkRecordHeader h = DecodeRecordHeader(&chunk[at]);
    EncodeFixed32(&chunk[at + kRecordFlagsOffset], h.Flags & kStoredFlagsMask);
    at += kRecordHeaderSize + h.TextLength + h.BinaryLength;
  }
  WriteWhole(folder_ + "/Stor_0.CNK", chunk);
  // Nor a stamp of the records that carry their check.
  std::string index = fwtest::TestEnv::ReadFile(folder_ + "/index");
  std::fill(index.begin() + kRecordStampOffset, index.begin() + kRecordStampOffset + kRecordStampSize, '\0');
  WriteWhole(folder_ + "/index", index);
  std::string ind = fwtest::TestEnv::ReadFile(folder_ + "/Block_0.IND");
  std::fill(ind.begin() + 16, ind.begin() + 60, '\0');  // no checks stamp, no lengths
  WriteWhole(folder_ + "/Block_0.IND", ind);
  plat::ini::Update(folder_ + "/database.ini", [](plat::ini::Document& d) {
    d.DeleteSection(kSortSumsSection);
    d.DeleteKey("Storage", kChunkLengthsKey);
  });
  std::string out, err;
  EXPECT_EQ(Search({"\"alpha delta\""}, out, err), 0) << err;
  EXPECT_GT(Rows(out), 0);
  EXPECT_EQ(Search({"alpha", "--sort", "NAME"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs);
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_NE(out.find("unchanged " + std::to_string(kDocs)), std::string::npos) << out << err;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  // A change commits the lengths and sums again.
  PutDocs(docs_, 0, 1, " changed");
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  const std::string ini = fwtest::TestEnv::ReadFile(folder_ + "/database.ini");
  EXPECT_NE(ini.find("\nLengths="), std::string::npos);
  EXPECT_NE(ini.find("[SortKeys]"), std::string::npos);
  EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs);
}
