// The phrase filters' files as a disk and an earlier version leave them: a
// run killed at each write of phrases.dat and phrases.idx, the pages it
// appended then zeroed (what a power loss leaves of a file being written);
// a full disk, a write or a read the disk refuses; a zone whose filters an
// earlier version wrote (blocks without checks). A search always answers
// as the zone's documents do, the run names the file and the cause and
// exits 0 (the zone is indexed; the texts without a filter are read), and
// the next run leaves the filters whole. And a text turned away by its
// filter is confirmed by its record's header as it was.
#include <gtest/gtest.h>

#include <map>

#include "core/Chunk.h"
#include "core/Fixedint.h"
#include "core/Storeview.h"
#include "platform/seam.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "tests/journal/DamageHelpers.h"
#include "tests/journal/PhraseFilterHelpers.h"

using namespace damagetest;
using namespace phrasefiltertest;

namespace {

const std::vector<std::string> kFilterQueries[] = {{"\"harbor light\""}, {"\"quiet harbor\""}, {"harbor"}};

class PhraseFilterFiles : public ::testing::Test {
 protected:
  static constexpr int kDocs = 24;
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    Put(0, kDocs);
    dm_ = NewModule();
    ASSERT_TRUE(MakeZone(*dm_, "Z", env_.MakeDir("zones"), docs_));
    folder_ = env_.Path("zones/Z");
    std::string out, err;
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    snapshot_ = env_.Path("snap");
    CopyFiles(folder_, snapshot_);
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  void Put(int from, int to) {
    for (int i = from; i < to; ++i)
      PutDocument(docs_ + "/d" + std::to_string(i % 3) + "/h" + std::to_string(i) + ".txt", HarborText(i),
                  978307200 + static_cast<int64_t>(i) * 3000);
  }
  // The zone as indexed, over its first kDocs documents.
  // The first kDocs files stay as they are: one written again, even with
  // the same bytes and time, is a changed file to the walk's sign.
  void Restore() {
    CopyFiles(snapshot_, folder_);
    std::vector<fs::path> later;
    for (const auto& e : fs::recursive_directory_iterator(docs_)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.size() > 5 && name[0] == 'h' && std::stoi(name.substr(1)) >= kDocs)
        later.push_back(e.path());
    }
    for (const auto& p : later) fs::remove(p);
  }
  // The rows of every query (fwtool search), in one text; with env (a
  // fault), the rows as they come and the exit codes.
  std::string Answers(const std::vector<std::string>& env = {}, size_t queries = std::size(kFilterQueries)) {
    std::string all;
    for (const auto& q : std::vector<std::vector<std::string>>(kFilterQueries, kFilterQueries + queries)) {
      std::vector<std::string> args{"search", "Z"};
      args.insert(args.end(), q.begin(), q.end());
      args.insert(args.end(), {"--limit", "1000"});
      std::string out, err;
      const int rc = Fwtool(args, out, err, env);
      all += q[0] + " exit " + std::to_string(rc) + "\n" + out;
    }
    return all;
  }
  std::string Size(const char* file) { return std::to_string(fs::file_size(folder_ + "/" + file)); }

  fwtest::TestEnv env_;
  std::string docs_, folder_, snapshot_;
  std::unique_ptr<QXDataModule> dm_;
};

void ZeroFilterTail(const std::string& path, uint64_t from) {
  std::string bytes = fwtest::TestEnv::ReadFile(path);
  if (from < bytes.size()) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\0');
  WriteWhole(path, bytes);
}

}  // namespace

// An update that adds four documents, killed at each write of its filters'
// files; the bytes it appended to phrases.dat then zeroed, as a power loss
// leaves a file whose writes did not all reach the disk (also those synced
// before the kill: more than a disk loses). The searches answer every
// document the update committed; the next run makes the missing entries
// (saying so where an entry it pointed at was lost) and leaves the filters
// whole.
TEST_F(PhraseFilterFiles, ARunKilledInsideTheirWritesLosesNothing) {
  // What the update gives when nothing stops it.
  // The two phrases: what a filter that lost bits would answer short.
  constexpr size_t kPhrases = 2;
  Restore();
  Put(kDocs, kDocs + 4);
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  const std::string reference = Answers({}, kPhrases);
  ASSERT_NE(reference.find("h27.txt"), std::string::npos) << reference;
  int stops = 0;
  for (const char* file : {phrasefilter::kDataFile, phrasefilter::kIndexFile}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(file) + " write " + std::to_string(n));
      Restore();
      Put(kDocs, kDocs + 4);
      const uint64_t before = fs::file_size(folder_ + "/" + phrasefilter::kDataFile);
      const int rc = Fwtool({"zone", "index", "Z"}, out, err,
                            {"FW_FAULT=exit@" + std::to_string(n), std::string("FW_FAULT_FILE=") + file});
      if (rc == 0) break;  // past its last write
      ASSERT_EQ(rc, plat::seam::kExitCode) << err;
      ++stops;
      ZeroFilterTail(folder_ + "/" + phrasefilter::kDataFile, before);
      EXPECT_EQ(Answers({}, kPhrases), reference);
      ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
      EXPECT_NE(out.find("unchanged " + std::to_string(kDocs + 4)), std::string::npos) << out;
      EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
      EXPECT_TRUE(FiltersWhole(folder_, kDocs + 4));
      EXPECT_EQ(Answers({}, kPhrases), reference);
      if (HasFailure()) return;
    }
  }
  // A write of each entry, then the index's: several of each.
  EXPECT_GE(stops, 6);
}

// A full disk, a write the disk refuses, and a read it refuses, at the
// filters' files: the update commits its documents, names the file and the
// cause, and exits 0; a search whose read of a filter file fails answers
// as it would without it; the next run makes what was not made.
TEST_F(PhraseFilterFiles, AFullDiskOrAnUnreadableFileIsNamedAndLosesNothing) {
  Restore();
  Put(kDocs, kDocs + 4);
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  const std::string reference = Answers();
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string said;  // after the file's path
    bool spoiled;      // the data file changed before: the run reads it whole
  } const cases[] = {
      {"full disk at phrases.dat",
       {"FW_FAULT=enospc@1", "FW_FAULT_FILE=phrases.dat"},
       "phrases.dat could not be written: the disk is full (no space left on the device)",
       false},
      {"full disk at phrases.idx",
       {"FW_FAULT=enospc@1", "FW_FAULT_FILE=phrases.idx"},
       "phrases.idx could not be written: the disk is full (no space left on the device)",
       false},
      {"write error at phrases.dat",
       {"FW_FAULT=eioall@1", "FW_FAULT_FILE=phrases.dat"},
       "phrases.dat could not be written (an input/output error)",
       false},
      {"read error at phrases.idx", {"FW_FAULT=readeio@phrases.idx"}, "phrases.idx cannot be read (input/output error)",
       false},
      {"read error at phrases.dat", {"FW_FAULT=readeio@phrases.dat"}, "phrases.dat cannot be read (input/output error)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore();
    Put(kDocs, kDocs + 4);
    if (c.spoiled) {
      // A byte of the first entry's first block: read whole by the run.
      std::string dat = fwtest::TestEnv::ReadFile(folder_ + "/" + phrasefilter::kDataFile);
      dat[phrasefilter::kHeaderSize + 1] = static_cast<char>(dat[phrasefilter::kHeaderSize + 1] ^ 0x40);
      WriteWhole(folder_ + "/" + phrasefilter::kDataFile, dat);
    }
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err, c.env), 0) << err;
    EXPECT_NE(out.find("added 4"), std::string::npos) << out;
    EXPECT_NE(err.find(folder_ + "/" + c.said), std::string::npos) << err;
    EXPECT_NE(err.find("phrase searches read the texts of the documents without a phrase filter"), std::string::npos)
        << err;
    // Answered alike, also while the file cannot be read.
    EXPECT_EQ(Answers(), reference);
    if (c.env.size() == 1) {
      EXPECT_EQ(Answers(c.env), reference);
    }
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    EXPECT_EQ(err.find("could not be"), std::string::npos) << err;
    EXPECT_TRUE(FiltersWhole(folder_, kDocs + 4));
    EXPECT_EQ(Answers(), reference);
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// A zone whose filters an earlier version wrote: entries of 512-bit blocks
// without checks, their header with a 64-bit offset and no record digest,
// and nothing in slot 0 of the index. They are read as they stand (they
// turn texts away as before), the first run rebuilds nothing and says
// nothing of them, and the entries it adds carry their checks.

namespace {

// Writes the zone's filters as the earlier version did, for texts below
// the size that gets segments.
void WriteAsEarlier(const std::string& folder, QXSubjectArea* area) {
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  ASSERT_NE(def, nullptr);
  QXStoreView view(folder, false);
  ASSERT_TRUE(view.IsOpen());
  std::string dat, idx((uint64_t{view.Count()} + 1) * 8, '\0');
  plat::LargeMemory buffer;
  QXTextProcessor tp(area, nullptr);
  for (uint32_t id = 1; id <= view.Count(); ++id) {
    QXStoreView::TextPlace place;
    std::string_view none;
    uint64_t total = 0;
    const uint32_t flags = static_cast<uint32_t>(def->Flags);
    ASSERT_TRUE(view.FieldText(id, def->RID, def->IID, flags, 0, 0, buffer, none, total, &place));
    ASSERT_LE(place.length, phrasefilter::kSegmentedText);
    phrasefilter::Header h;
    h.checked = false;
    h.id = id;
    h.rid = static_cast<uint16_t>(def->RID);
    h.iid = static_cast<uint16_t>(def->IID);
    h.flags = flags;
    h.chunk = view.ChunkNumber(place);
    h.at = place.at;
    h.length = place.length;
    h.fingerprint = phrasefilter::BreakerFingerprint(area);
    h.blocks = phrasefilter::BlocksFor(place.length, false);
    std::string entry = phrasefilter::EncodeHeader(h) + std::string(uint64_t{h.blocks} * 64, '\0');
    const auto read = [&](uint64_t from, uint64_t max, std::string_view& piece, uint64_t& length) {
      length = place.length;
      return view.ReadText(place, from, max, buffer, piece);
    };
    ASSERT_TRUE(tp.WordPairsInPieces(read, 256 * 1024, [&](uint64_t pair, uint64_t) {
      phrasefilter::AddToBlock(entry.data() + phrasefilter::kHeaderSize + uint64_t{phrasefilter::BlockOf(pair, h.blocks)} * 64,
                               pair, false);
    }));
    EncodeFixed64(idx.data() + uint64_t{id} * 8, dat.size() + 1);
    dat += entry;
  }
  ASSERT_EQ(plat::fileio::WriteFileAtomic(folder + "/" + phrasefilter::kDataFile, dat), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(plat::fileio::WriteFileAtomic(folder + "/" + phrasefilter::kIndexFile, idx), plat::fileio::IoStatus::Ok);
}

}  // namespace

TEST_F(PhraseFilterFiles, AnEarlierVersionsFiltersAreReadAsTheyStandWithoutARebuild) {
  Restore();
  const std::string reference = Answers();
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  WriteAsEarlier(folder_, area);
  if (HasFailure()) return;
  const std::string earlier = fwtest::TestEnv::ReadFile(folder_ + "/" + phrasefilter::kDataFile);
  // Whether the filter of id turns its text away from "quiet harbor".
  const auto turned_away = [&](uint32_t id) {
    QXQueryProxy proxy("QueryProxy", area, "\"quiet harbor\"");
    proxy.Items(0)->Name = area->DefaultRec;
    std::vector<uint64_t> pairs;
    EXPECT_TRUE(QXTextProcessor(area, &proxy).PhrasePairs(proxy.Items(0), pairs));
    const QXRecString* def = area->Recs.Find(area->DefaultRec);
    QXStoreView view(folder_, false);
    QXStoreView::TextPlace place;
    plat::LargeMemory buffer;
    std::string_view none;
    uint64_t total = 0;
    phrasefilter::Header text;
    text.flags = static_cast<uint32_t>(def->Flags);
    EXPECT_TRUE(view.FieldText(id, def->RID, def->IID, text.flags, 0, 0, buffer, none, total, &place));
    text.rid = static_cast<uint16_t>(def->RID);
    text.iid = static_cast<uint16_t>(def->IID);
    text.fingerprint = phrasefilter::BreakerFingerprint(area);
    text.chunk = view.ChunkNumber(place);
    text.at = place.at;
    text.length = place.length;
    return phrasefilter::Reader(folder_).Excludes(id, text, pairs);
  };
  // The documents without the phrase: every other one (ids follow the
  // walk, not the names, so asked of the answers).
  std::map<uint32_t, bool> holds;
  {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Z"));
    for (uint32_t id = 1; id <= kDocs; ++id) {
      const QXKernelAnswer chain = dm_->KernelCommand(kKindDocumentChain, zc.get(), std::to_string(id));
      const QXSetHolder set(*dm_, chain.Set);
      ASSERT_TRUE(set && set->RData && set->RData->Count() > 0);
      const std::string path = set->RData->Items(0)->Value;
      const std::string name = path.substr(path.rfind('/') + 1, path.rfind(".txt") - path.rfind('/') - 1);
      holds[id] = std::stoi(name.substr(1)) % 2 == 0;
    }
  }
  const auto away = [&]() {
    int n = 0;
    for (const auto& [id, has] : holds) {
      const bool out = turned_away(id);
      EXPECT_FALSE(out && has) << id;
      n += out;
    }
    return n;
  };
  // Read as they stand: they turn the texts without the phrase away.
  EXPECT_EQ(away(), kDocs / 2);
  EXPECT_EQ(Answers(), reference);
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_NE(out.find("unchanged " + std::to_string(kDocs)), std::string::npos) << out;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  EXPECT_EQ(err.find("phrase filters"), std::string::npos) << err;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(folder_ + "/" + phrasefilter::kDataFile), earlier);
  EXPECT_EQ(away(), kDocs / 2);
  EXPECT_EQ(Answers(), reference);
  // Two documents more: their entries carry checks, the earlier ones stay.
  Put(kDocs, kDocs + 2);
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_NE(out.find("added 2"), std::string::npos) << out;
  EXPECT_EQ(err.find("phrase filters"), std::string::npos) << err;
  const std::string now = fwtest::TestEnv::ReadFile(folder_ + "/" + phrasefilter::kDataFile);
  EXPECT_EQ(now.substr(0, earlier.size()), earlier);
  phrasefilter::Header h;
  ASSERT_TRUE(phrasefilter::DecodeHeader(std::string_view(now).substr(earlier.size()), h));
  EXPECT_TRUE(h.checked);
  EXPECT_GT(h.id, static_cast<uint32_t>(kDocs));
  ASSERT_EQ(Fwtool({"search", "Z", "\"quiet harbor\"", "--limit", "1000"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs / 2 + 1) << out;
  EXPECT_NE(out.find("h24.txt"), std::string::npos) << out;
  EXPECT_EQ(out.find("h25.txt"), std::string::npos) << out;
}

// A candidate turned away by its filter is confirmed by its text's record
// header alone (the same bytes as when the entry was made): the header of
// a message's first body part whose link to the next part was zeroed is
// not that header, and the search that reads it says the zone is damaged,
// instead of passing over the later part that holds the phrase.
TEST(PhraseFilterRecords, AMessagesFirstTextWhoseLinkChangedIsDamageNotAPartPassedOver) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  fs::copy_file(fwtest::Fixture("email/fieldnotes.eml"), docs + "/parts.eml");
  std::unique_ptr<QXDataModule> dm = NewModule();
  ASSERT_TRUE(MakeZone(*dm, "M", env.MakeDir("zones"), docs, true));
  const std::string folder = env.Path("zones/M");
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "index", "M"}, out, err), 0) << err;
  ASSERT_EQ(Fwtool({"search", "M", "\"okapi giraffe\""}, out, err), 0) << err;  // the third body part
  ASSERT_EQ(Rows(out), 1) << out;
  // The first part's entry, and its record's link (chunk, offset).
  QXSubjectArea* area = dm->SubjectAreas->Find("Documents");
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  phrasefilter::Header text;
  text.rid = static_cast<uint16_t>(def->RID);
  text.iid = static_cast<uint16_t>(def->IID);
  text.flags = static_cast<uint32_t>(def->Flags);
  text.fingerprint = phrasefilter::BreakerFingerprint(area);
  phrasefilter::Reader::Entry entry;
  ASSERT_TRUE(phrasefilter::Reader(folder).Find(1, text, entry));
  const std::string chunk = folder + "/Stor_" + std::to_string(entry.header.chunk) + ".CNK";
  std::string bytes = fwtest::TestEnv::ReadFile(chunk);
  const size_t link = entry.header.at - kRecordHeaderSize + kRecordLinkOffset + 2;
  ASSERT_NE(DecodeFixed32(bytes.data() + link), 0u) << "the first part links to the next";
  EncodeFixed32(bytes.data() + link, 0);
  WriteWhole(chunk, bytes);
  EXPECT_EQ(Fwtool({"search", "M", "\"okapi giraffe\""}, out, err), 1) << out << err;
  EXPECT_EQ(Rows(out), 0) << out;
  EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
  dm.reset();
  TheDataModule = nullptr;
}

// A search takes a checked entry's word on its text's record, unread, while
// the filters are as their last build left them over the store as it is.
// The store written by something else than an index run (here a later body
// text appended to a document's chain through the kernel, as a client of
// the command language may) is no longer that store: the document's later
// text is read and found; the next run finds the entry stale, makes it anew,
// and the search finds the document again.
TEST_F(PhraseFilterFiles, AStoreWrittenBehindTheFiltersIsReadAsItIs) {
  Restore();
  std::string out, err;
  // The copied files are not what their build left (other inodes): a run
  // seals them over the store as it is, so the searches below take the
  // entries' word.
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  ASSERT_EQ(Fwtool({"search", "Z", "\"quiet harbor\"", "--limit", "1000"}, out, err), 0) << err;
  ASSERT_EQ(Rows(out), kDocs / 2);
  ASSERT_EQ(out.find("h1.txt"), std::string::npos);
  // The id of h1.txt (without the phrase), then a text holding the phrase
  // appended to its chain.
  const int rc = InChild(std::string(), [&] {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Z"));
    if (!zc) return 2;
    uint32_t target = 0;
    for (uint32_t id = 1; id <= kDocs && !target; ++id) {
      const QXKernelAnswer chain = dm_->KernelCommand(kKindDocumentChain, zc.get(), std::to_string(id));
      const QXSetHolder set(*dm_, chain.Set);
      if (set && set->RData && set->RData->Count() && set->RData->Items(0)->Value.find("/h1.txt") != std::string::npos)
        target = id;
    }
    if (!target) return 3;
    if (TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage RData VALUES( TXT:? )", {"a quiet harbor at last"}) != 1)
      return 4;
    const int added = TheKernel->GetConnectionResult(zc.get());
    const int h = TheKernel->ExecSQL(zc.get(), "SELECT RData FROM Storage.tbStorage WHERE IDD=?",
                                     QXStrings{std::to_string(added)});
    if (h <= 1000) return 5;
    const int r = TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage IDD,DATASET VALUES( ?,? )",
                                     {std::to_string(target), std::to_string(h)});
    TheKernel->CloseHandle(h);
    if (r != 1) return 6;
    return TheKernel->ExecSQL(zc.get(), "DELETE FROM Storage.tbStorage WHERE IDD=?", {std::to_string(added)}) == 1 ? 0 : 7;
  });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(Fwtool({"search", "Z", "\"quiet harbor\"", "--limit", "1000"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs / 2 + 1) << out;
  EXPECT_NE(out.find("h1.txt"), std::string::npos) << out;
  // The next run: the entry made anew, the store sealed again.
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  EXPECT_TRUE(FiltersWhole(folder_, kDocs));
  ASSERT_EQ(Fwtool({"search", "Z", "\"quiet harbor\"", "--limit", "1000"}, out, err), 0) << err;
  EXPECT_EQ(Rows(out), kDocs / 2 + 1) << out;
  EXPECT_NE(out.find("h1.txt"), std::string::npos) << out;
}
