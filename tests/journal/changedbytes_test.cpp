// One changed byte in a zone's word index or record store: in every case a
// search either says the zone is damaged or answers exactly as before (the
// same documents, in the same order, with the same relevance, the same
// paths), never fewer rows with status 1; and whenever a search says
// damaged, the update's start (asked before any search) says so too, so
// that the first "zone index" rebuilds the zone whether or not a search came
// first. (Not for the records of the store's chunk files: an update reads
// no record it does not need, so a record's damage is found by the search
// that reads it, whose report makes the next update rebuild.) The bytes changed
// are spread over every file a search or an update reads: the headers, the
// word index's nodes, chunks and their checks, the store's index entries and
// records, and the sort indexes.
#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Chunk.h"
#include "core/Storage.h"
#include "core/Storageindex.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "core/Storefile.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxresults.h"
#include "tests/journal/DamageHelpers.h"
#include "tests/journal/PhraseFilterHelpers.h"

using namespace damagetest;
using namespace phrasefiltertest;

namespace {

struct Query {
  const char* text;
  QXSearchOrder::Kind by;
  const char* field;
};
// A word, a prefix sorted by NAME (its sort index), a phrase (read from the
// stored texts) sorted by SIZE, a date range (the DATE sort index), a prefix
// and a negation ranked.
const Query kQueries[] = {
    {"alpha", QXSearchOrder::kAsFound, ""},
    {"kap*", QXSearchOrder::kField, "NAME"},
    {"\"alpha delta\"", QXSearchOrder::kField, "SIZE"},
    {"DATE:[2001.01.01 2030.12.31]", QXSearchOrder::kAsFound, ""},
    {"doc1* NOT doc12", QXSearchOrder::kRelevance, ""},
};

bool SaysDamaged(int status) { return status == kStatusDamaged || status == kStatusZoneDamaged; }

// What a child found: per query its status and rows (entry and path), then
// the status of an update's start.
struct Seen {
  std::vector<int> status;
  std::vector<std::vector<std::string>> rows;
  int update = -1;
};

std::string EncodeSeen(const Seen& s) {
  std::ostringstream o;
  for (size_t q = 0; q < s.status.size(); ++q) {
    o << s.status[q] << '\x1f';
    for (const std::string& r : s.rows[q]) o << r << '\x1f';
    o << '\n';
  }
  o << "update " << s.update << '\n';
  return o.str();
}

Seen DecodeSeen(const std::string& text) {
  Seen s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("update ", 0) == 0) {
      s.update = std::stoi(line.substr(7));
      break;
    }
    std::vector<std::string> fields;
    for (size_t at = 0; at < line.size();) {
      const size_t end = line.find('\x1f', at);
      fields.push_back(line.substr(at, end - at));
      at = end == std::string::npos ? line.size() : end + 1;
    }
    if (fields.empty()) continue;
    s.status.push_back(std::stoi(fields[0]));
    s.rows.emplace_back(fields.begin() + 1, fields.end());
  }
  return s;
}

// Each query of a harmed zone either says the zone is damaged or answers as
// the zone did before the harm; whether any said damage.
bool DamageSaidOrAsBefore(const Seen& now, const Seen& before) {
  bool damage = false;
  for (size_t q = 0; q < now.status.size(); ++q) {
    SCOPED_TRACE(kQueries[q].text);
    if (SaysDamaged(now.status[q])) {
      damage = true;
      continue;
    }
    EXPECT_EQ(now.status[q], QR_OK);
    EXPECT_EQ(now.rows[q], before.rows[q]);
  }
  return damage;
}

// A case: one byte of one zone file changed.
struct Change {
  std::string file;
  size_t offset = 0;
  unsigned char x = 0;
};

// Zones Z0 .. Z(kLanes - 1) over the same documents, indexed alike, so that
// cases run side by side, each in a forked child on a zone of its own.
class ChangedBytes : public ::testing::Test {
 protected:
  static constexpr int kDocs = 24;
  static constexpr int kLanes = 4;
  // What every lane's unharmed zone answers (run_case(lane) runs a lane's
  // case with no harm): each query answered, alike in every lane, and the
  // update done.
  static void Unharmed(const std::function<std::string(int)>& run_case, std::vector<Seen>& base) {
    EveryN(kLanes, 1, [&](int n, int) { return n <= kLanes ? run_case(n - 1) : std::string(); },
           [&](int n, const std::string& text) {
             base.push_back(DecodeSeen(text));
             return n < kLanes;
           });
    ASSERT_EQ(base.size(), static_cast<size_t>(kLanes));
    for (const Seen& lane : base) {
      ASSERT_EQ(lane.status.size(), std::size(kQueries));
      for (size_t q = 0; q < std::size(kQueries); ++q) {
        ASSERT_EQ(lane.status[q], QR_OK) << kQueries[q].text;
        ASSERT_EQ(lane.rows[q], base[0].rows[q]) << kQueries[q].text;
      }
      ASSERT_EQ(lane.update, QR_OK);
    }
  }
  void SetUp() override {
    docs_ = scratch_.Dir("docs");
    PutDocs(docs_, 0, kDocs);
    dm_ = NewModule();
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::string name = Zone(lane);
      ASSERT_TRUE(MakeZone(*dm_, name, scratch_.Dir("zones"), docs_));
      std::string out, err;
      ASSERT_EQ(Fwtool({"zone", "index", name}, out, err), 0) << err;
    }
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  static std::string Zone(int lane) { return "Z" + std::to_string(lane); }
  std::string Folder(int lane) const { return scratch_.Root() + "/zones/" + Zone(lane); }

  // In a forked child: the change made to the zone of the lane, the
  // searches and the update's start (nothing a case kept in memory serves
  // the next), then the zone as it was again for the lane's next case (the
  // byte put back, the record of the block seen whole and the damage
  // reports that the case wrote removed).
  std::string Case(int lane, const Change* c) {
    const std::string folder = Folder(lane);
    if (c && !PokeByte(folder + "/" + c->file, c->offset, c->x)) return std::string();
    const std::string r = EncodeSeen(Look(lane));
    if (c) PokeByte(folder + "/" + c->file, c->offset, c->x);
    for (const char* f : {"Block_0.VFY", "QXDataServerErrors.log", kStoreErrorsLog}) unlink((folder + "/" + f).c_str());
    return r;
  }
  // Changes one byte of a file in place (x-ored with x).
  static bool PokeByte(const std::string& path, size_t offset, unsigned char x) {
    plat::RandomFile f;
    char b = 0;
    if (f.Open(path, plat::RandomFile::Mode::ReadWrite) != plat::fileio::IoStatus::Ok || f.ReadAt(offset, &b, 1) != 1)
      return false;
    b = static_cast<char>(b ^ x);
    return f.WriteAt(offset, &b, 1);
  }

  Seen Look(int lane) {
    Seen s;
    const std::string zone = Zone(lane);
    // What "zone index" checks before its walk (damage it finds makes it
    // rebuild the zone), before any search (a search that meets damage
    // leaves a report that the next update reads).
    std::string why;
    s.update = dm_->CheckBeforeUpdate(zone, why);
    QXDataBase* z = dm_->Zones->Find(zone);
    QXSubjectArea* area = z ? dm_->SubjectAreas->Find(z->SubjectAreaName) : nullptr;
    {
      // The searches on one connection under the readers' lock, as a
      // program that keeps the zone open searches.
      QXZoneReadLock read(Folder(lane));
      if (read.Acquire() != 1) return s;
      const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
      for (const Query& q : kQueries) {
        QXSearchRequest request;
        request.Query = q.text;
        request.Zone = zone;
        request.Area = area;
        request.Order.By = q.by;
        request.Order.Field = q.field;
        request.ZoneConn = zc.get();
        QXSearchResults results;
        int status = results.Run(*dm_, request);
        std::vector<std::string> rows;
        // Each row as fwtool prints it: its entry and its path.
        for (uint32_t e : status == QR_OK ? results.Page(0, results.Count()) : std::vector<uint32_t>{}) {
          const QXKernelAnswer chain = dm_->KernelCommand(kKindDocumentChain, zc.get(), std::to_string(e & kIdMask));
          const QXSetHolder set(*dm_, chain.Set);
          if (chain.Status != QR_OK) {
            status = chain.Status;
            break;
          }
          std::string path = set && set->RData && set->RData->Count() ? set->RData->Items(0)->Value : std::string();
          const size_t at = path.find(docs_);  // the chains of the zones differ only in the zone's source
          rows.push_back(std::to_string(e) + " " + (at == std::string::npos ? path : path.substr(at)));
        }
        s.status.push_back(status);
        s.rows.push_back(status == QR_OK ? rows : std::vector<std::string>{});
      }
    }
    return s;
  }

  fwtest::TestEnv env_;
  Scratch scratch_{env_};
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
};

// Offsets to change in a file of size bytes: its first bytes (every step-th
// of them), then n more spread over the rest, with a fixed seed.
std::vector<size_t> Offsets(size_t size, size_t head, size_t step, size_t n, unsigned seed) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::min(head, size); i += step) at.push_back(i);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n && size > head; ++i) at.push_back(head + rng() % (size - head));
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

}  // namespace

TEST_F(ChangedBytes, EveryChangeIsSaidOrChangesNoAnswer) {
  std::vector<Seen> base;
  ASSERT_NO_FATAL_FAILURE(Unharmed([&](int lane) { return Case(lane, nullptr); }, base));
  for (size_t q = 0; q < std::size(kQueries); ++q) ASSERT_FALSE(base[0].rows[q].empty()) << kQueries[q].text;
  struct File {
    const char* name;
    size_t head, step, spread;  // the first head bytes, every step-th; spread more
  } const files[] = {
      {"Block_0.IND", qxserver::kHeaderSize, 3, 24},
      {"Block_0.CNK", qxserver::kHeaderSize, 8, 40},
      {"Block_0.SUM", qxserver::kHeaderSize, 8, 16},
      {"index", 48, 2, 12},  // the header's magic, time and stamp; entries
      {"Stor_0.CNK", kStoreHeaderSize, 32, 24},
      {"DATE.srec", 0, 1, 5},
      {"DATE.sidx", 0, 1, 5},
      {"NAME.srec", 0, 1, 5},
      {"SIZE.sidx", 0, 1, 5},
  };
  const unsigned char kXors[] = {0x01, 0x80, 0x5A, 0xFF, 0x10, 0x04};
  std::vector<Change> changes;
  for (const File& f : files) {
    const std::string bytes = fwtest::TestEnv::ReadFile(Folder(0) + "/" + f.name);
    ASSERT_FALSE(bytes.empty()) << f.name;
    std::vector<size_t> at = Offsets(bytes.size(), f.head, f.step, f.spread, static_cast<unsigned>(bytes.size()));
    if (std::string(f.name) == "Block_0.IND") {
      // The nodes the searches walk: the root nodes of their words' first
      // letters, entries sampled over each.
      for (unsigned char c : std::string("AKD2"))
        for (size_t e = 1; e < qxserver::kNodeEntries; e += 37) at.push_back(qxserver::RootNodeOffset(c) + 4 * e + (e % 4));
    } else if (std::string(f.name) == "index") {
      // The entries of the first documents, every byte.
      for (size_t i = kStoreHeaderSize; i < kStoreHeaderSize + 3 * kIndexEntrySize; ++i) at.push_back(i);
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (size_t i = 0; i < at.size(); ++i) changes.push_back({f.name, at[i], kXors[(i + at[i]) % std::size(kXors)]});
  }
  // Under a sanitizer each case costs several times as much: every third.
  const int stride = fwtest::UnderAddressSanitizer() || fwtest::UnderThreadSanitizer() ? 3 : 1;
  const int total = static_cast<int>(changes.size());
  int cases = 0, said = 0;
  EveryN(
      kLanes, stride,
      [&](int n, int lane) { return n <= total ? Case(lane, &changes[static_cast<size_t>(n - 1)]) : std::string(); },
      [&](int n, const std::string& text) {
        const Change& c = changes[static_cast<size_t>(n - 1)];
        SCOPED_TRACE(c.file + " byte " + std::to_string(c.offset) + " ^ " + std::to_string(c.x));
        const Seen now = DecodeSeen(text);
        EXPECT_EQ(now.status.size(), std::size(kQueries));
        if (now.status.size() != std::size(kQueries)) return false;
        ++cases;
        const bool damage = DamageSaidOrAsBefore(now, base[0]);
        said += damage;
        // The first update rebuilds a zone a search found damaged.
        if (damage && c.file != "Stor_0.CNK") {
          EXPECT_TRUE(SaysDamaged(now.update)) << now.update;
        } else {
          EXPECT_TRUE(now.update == QR_OK || SaysDamaged(now.update)) << now.update;
        }
        return !HasFailure() && n + stride <= total;
      });
  std::printf("%d changed bytes, %d said damaged by a search\n", cases, said);
  EXPECT_EQ(cases, (total + stride - 1) / stride);
  EXPECT_GT(said, cases / 4);
}

// ---------------------------------------------------------------------------
// The same through fwtool, as a user meets it, for the changes that lost
// documents silently before: a search says the zone is damaged (never a
// document short with status 0), and the first "zone index", whether or
// not a search came first, rebuilds the zone, which then answers every
// document again.

namespace {

class OneChangedByte : public DamagedZone {
 protected:
  // The chunk size the zone's word index was made with (its checks file's
  // header says it; the installation's 56 bytes without one).
  size_t ChunkSize() {
    const std::string sums = fwtest::TestEnv::ReadFile(folder_ + "/Block_0.SUM");
    return sums.size() >= 12 ? DecodeFixed32(sums.data() + 8) : 56;
  }
  // The head chunk of the text's word ALPHA (key: RID 2, IID 1).
  size_t AlphaHead() {
    const std::string cnk = fwtest::TestEnv::ReadFile(folder_ + "/Block_0.CNK");
    const size_t cs = ChunkSize();
    for (size_t at = qxserver::kHeaderSize; cs && at + cs <= cnk.size(); at += cs) {
      qxserver::HeadChunk h;
      if (qxserver::DecodeHeadChunk(cnk.data() + at, static_cast<uint32_t>(cs), h) && h.Key == 0x0102 &&
          h.Word.substr(0, 4) == "ALPH")
        return at;
    }
    return 0;
  }
  void Poke(const std::string& file, size_t offset, unsigned char x) {
    std::string bytes = fwtest::TestEnv::ReadFile(folder_ + "/" + file);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ x);
    WriteWhole(folder_ + "/" + file, bytes);
  }
  // The change made: a search (when asked first) says damaged; the first
  // update rebuilds; every document is found again.
  void ExpectFoundAndRebuilt(bool search_first) {
    std::string out, err;
    if (search_first) {
      EXPECT_EQ(Search({"alpha"}, out, err), 1) << out << err;
      EXPECT_EQ(Rows(out), 0) << out;
      EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    }
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << out << err;
    EXPECT_EQ(Search({"alpha"}, out, err), 0) << err;
    EXPECT_EQ(Rows(out), kDocs) << out;
  }
};

}  // namespace

// A byte of a word's head chunk (its field key: the text's words read as
// the date's) made every document of ALPHA go from its answers with
// status 0, and "zone index" answered "unchanged".
TEST_F(OneChangedByte, InAWordsChunkIsDamageForTheSearchAndTheFirstRun) {
  for (const bool search_first : {true, false}) {
    SCOPED_TRACE(search_first ? "a search first" : "a run first");
    Restore();
    const size_t head = AlphaHead();
    ASSERT_GT(head, 0u);
    Poke("Block_0.CNK", head + qxserver::kHeadKey, 0x01);
    ExpectFoundAndRebuilt(search_first);
    if (HasFailure()) return;
  }
}

// A byte of a node (the root node of A, the entry of its next letter L)
// was met by a search only: "zone index" answered "unchanged" and left it.
// A byte of the record store's index (document 1's active flag) made a
// search answer one document short with status 0.
TEST_F(OneChangedByte, InANodeOrAnIndexEntryIsFoundByTheFirstRun) {
  struct Case {
    const char* what;
    const char* file;
    size_t offset;
    unsigned char x;
  } const cases[] = {
      {"a node's entry", "Block_0.IND", qxserver::RootNodeOffset('A') + 4 * 'L', 0x01},
      {"a document's active flag", "index", kStoreHeaderSize + 1, 0x40},
      {"a chunk's check", "Block_0.SUM", 0, 0},  // the offset: ALPHA's head's check
  };
  for (const Case& c : cases) {
    for (const bool search_first : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (search_first ? ", a search first" : ", a run first"));
      Restore();
      size_t offset = c.offset;
      unsigned char x = c.x;
      if (std::string(c.file) == "Block_0.SUM") {
        const size_t head = AlphaHead();
        ASSERT_GT(head, 0u);
        offset = qxserver::SumOffset(static_cast<uint32_t>(head), static_cast<uint32_t>(ChunkSize())) + 1;
        x = 0x20;
      }
      Poke(c.file, offset, x);
      ExpectFoundAndRebuilt(search_first);
      if (HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// A zone this version wrote and an earlier version then updated: its check
// values are older than its last commit. It is searched as it stands (with
// the answers the update left) and the next "zone index" makes its checks
// anew instead of rebuilding it; after that a changed byte is damage again.
// The earlier writer is made here from a real update by this version (the
// same words, postings and records), its files brought to what that writer
// leaves: the checks it did not keep as they were before its update.

namespace {

enum class Earlier {
  // A version with neither these checks nor the lengths and sums of the
  // last close: its commits leave the headers' stamps and lengths, the
  // sort indexes' sums and the chunks' lengths in database.ini as they were.
  WithoutLengths,
  // A version with those but without these checks: its journal's witness
  // clears both stamps at its commit; it keeps the lengths and sums.
  WithoutChecks,
};

class EarlierVersion : public OneChangedByte {
 protected:
  using Files = std::map<std::string, std::string>;
  Files Read(const std::vector<std::string>& names) {
    Files f;
    for (const std::string& n : names) f[n] = fwtest::TestEnv::ReadFile(folder_ + "/" + n);
    return f;
  }
  // What the earlier writer leaves of files before (this version's) and
  // after (this version's update, which wrote what that writer writes).
  void LeaveAsEarlier(Earlier kind, const Files& before, Files after) {
    using namespace qxserver;
    // Nodes: their entry 0 as before (a node the update made: none).
    std::string& ind = after["Block_0.IND"];
    const std::string& old_ind = before.at("Block_0.IND");
    for (size_t at = kHeaderSize; at + kNodeSize <= ind.size(); at += kNodeSize)
      EncodeFixed32(ind.data() + at, at + kNodeSize <= old_ind.size() ? DecodeFixed32(old_ind.data() + at) : 0);
    // The chunks' checks as before.
    after["Block_0.SUM"] = before.at("Block_0.SUM");
    // Index entries it wrote carry no check.
    std::string& index = after["index"];
    const std::string& old_index = before.at("index");
    for (size_t at = kStoreHeaderSize; at + kIndexEntrySize <= index.size(); at += kIndexEntrySize)
      if (at + kIndexEntrySize > old_index.size() || index.compare(at, kIndexEntrySize, old_index, at, kIndexEntrySize) != 0)
        EncodeFixed16(index.data() + at, DecodeFixed16(index.data() + at) & kEntryDocumentFlags);
    // The records' stamp, which neither writes, as before.
    std::copy(old_index.begin() + kRecordStampOffset, old_index.begin() + kRecordStampOffset + kRecordStampSize,
              index.begin() + kRecordStampOffset);
    if (kind == Earlier::WithoutChecks) {
      std::fill(ind.begin() + kStampOffset, ind.begin() + kStampOffset + kStampSize, '\0');
      std::fill(index.begin() + kStoreStampOffset, index.begin() + kStoreStampOffset + kStoreStampSize, '\0');
    } else {
      // Both headers' stamps and the block's lengths as before; records
      // it wrote carry no check; the chunks' lengths and the sort indexes'
      // sums in database.ini as before.
      std::copy(old_ind.begin() + kStampOffset, old_ind.begin() + kDirtyMarkOffset, ind.begin() + kStampOffset);
      std::copy(old_index.begin() + kStoreStampOffset, old_index.begin() + kStoreStampOffset + kStoreStampSize,
                index.begin() + kStoreStampOffset);
      std::string& chunk = after["Stor_0.CNK"];
      for (size_t at = before.at("Stor_0.CNK").size(); at + kRecordHeaderSize <= chunk.size();) {
        const QXChunkRecordHeader h = DecodeRecordHeader(&chunk[at]);
        EncodeFixed32(&chunk[at + kRecordFlagsOffset], h.Flags & kStoredFlagsMask);
        at += kRecordHeaderSize + h.TextLength + h.BinaryLength;
      }
      plat::ini::Document was;
      was.Parse(before.at("database.ini"));
      plat::ini::Document now;
      now.Parse(after["database.ini"]);
      now.DeleteSection(kSortSumsSection);
      for (const auto& [key, value] : was.SectionPairs(kSortSumsSection)) now.Set(kSortSumsSection, key, value);
      std::string lengths;
      if (was.Get("Storage", kChunkLengthsKey, lengths)) now.Set("Storage", kChunkLengthsKey, lengths);
      after["database.ini"] = now.Serialize();
    }
    for (const auto& [name, bytes] : after)
      ASSERT_EQ(plat::fileio::WriteFileAtomic(folder_ + "/" + name, bytes), plat::fileio::IoStatus::Ok) << name;
  }
};

}  // namespace

TEST_F(EarlierVersion, AZoneItUpdatedIsReadAndGetsItsChecksAgain) {
  const std::vector<std::string> files = {"Block_0.IND", "Block_0.SUM", "index", "Stor_0.CNK", "database.ini"};
  const std::vector<std::vector<std::string>> queries = {
      {"alpha"}, {"doc31"}, {"changed"}, {"kap*", "--sort", "NAME"}, {"DATE:[2001.01.01 2030.12.31]"}};
  for (const Earlier kind : {Earlier::WithoutLengths, Earlier::WithoutChecks}) {
    SCOPED_TRACE(kind == Earlier::WithoutLengths ? "without the lengths" : "without the checks");
    Restore();
    const Files before = Read(files);
    // The update: three documents more, one changed, one gone.
    PutDocs(docs_, kDocs, kDocs + 3);
    PutDocs(docs_, 0, 1, " changed");
    fs::remove(docs_ + "/d2/doc2.txt");
    std::string out, err;
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    std::vector<std::string> answers;
    for (const auto& q : queries) {
      ASSERT_EQ(Search(q, out, err), 0) << err;
      answers.push_back(out);
    }
    LeaveAsEarlier(kind, before, Read(files));
    unlink((folder_ + "/Block_0.VFY").c_str());
    // Searched as it stands.
    for (size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE(queries[i][0]);
      EXPECT_EQ(Search(queries[i], out, err), 0) << err;
      EXPECT_EQ(out, answers[i]);
    }
    // Updated, not rebuilt: its checks are made anew.
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
    EXPECT_NE(out.find("unchanged " + std::to_string(kDocs + 2)), std::string::npos) << out;
    const std::string ind = fwtest::TestEnv::ReadFile(folder_ + "/Block_0.IND");
    const std::string index = fwtest::TestEnv::ReadFile(folder_ + "/index");
    qxserver::ChecksStamp stamp;
    uint32_t entries = 0;
    EXPECT_EQ(qxserver::DecodeChecksStamp(ind.data(), stamp), qxserver::StampState::Valid);
    EXPECT_EQ(DecodeStoreStamp(index.data(), entries), StoreStamp::Valid);
    EXPECT_EQ(entries, (index.size() - kStoreHeaderSize) / kIndexEntrySize);
    for (size_t at = kStoreHeaderSize; at + kIndexEntrySize <= index.size(); at += kIndexEntrySize)
      EXPECT_NE(DecodeFixed16(index.data() + at) & kEntryCheckBits, 0) << at;
    for (size_t i = 0; i < queries.size(); ++i) {
      EXPECT_EQ(Search(queries[i], out, err), 0) << err;
      EXPECT_EQ(out, answers[i]);
    }
    // Checked again: a changed byte of a chunk the earlier writer changed
    // (the head of ALPHA, which its update gave postings) is damage.
    const size_t head = AlphaHead();
    ASSERT_GT(head, 0u);
    Poke("Block_0.CNK", head + 20, 0x01);
    EXPECT_EQ(Search({"alpha"}, out, err), 1) << out << err;
    EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
    // Its documents as they were for the next round.
    fs::remove_all(docs_);
    PutDocs(docs_, 0, kDocs);
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------------------
// Zeroed 4 KiB pages of the record store's index and chunk (what a power
// loss can leave of a page being written) and changed bytes deep in a long
// stored text: a search says the zone is damaged or answers as before, and
// where it said damaged, the damage report it left makes the next run
// rebuild; a zeroed page of the index is found by the update's start too.
// The zones hold enough documents that the index's entries fill more than
// its first page, and a few long texts whose phrase stands only at their
// end, so that a phrase search reads them whole.

namespace {

constexpr int kPagedDocs = 520;
constexpr int kLongDocs = 3;

// A long text (20, 80 and 320 KB): filler words no query asks for, then the
// phrase of the queries.
std::string LongDocText(int k) {
  std::string t;
  const size_t size = size_t{20000} << (2 * k);
  for (int i = 0; t.size() < size; ++i) t += "filler" + std::to_string(i % 97) + (i % 12 == 11 ? "\n" : " ");
  return t + "longdoc" + std::to_string(k) + " alpha delta\n";
}

void PutLongDocs(const std::string& docs, const std::string& more = std::string()) {
  for (int k = 0; k < kLongDocs; ++k)
    PutDocument(docs + "/long/long" + std::to_string(k) + ".txt", LongDocText(k) + more,
                978307200 + static_cast<int64_t>(k) * 86400);
}

// The records of a chunk file in order: where each lies, and its header.
std::vector<std::pair<size_t, QXChunkRecordHeader>> ChunkRecords(const std::string& chunk) {
  std::vector<std::pair<size_t, QXChunkRecordHeader>> out;
  for (size_t at = kStoreHeaderSize; at + kRecordHeaderSize <= chunk.size();) {
    const QXChunkRecordHeader h = DecodeRecordHeader(&chunk[at]);
    out.emplace_back(at, h);
    at += static_cast<size_t>(RecordSpan(h));
  }
  return out;
}

// Where the long texts lie: the records whose text passes 10 KB.
std::vector<std::pair<size_t, QXChunkRecordHeader>> LongTexts(const std::string& chunk) {
  std::vector<std::pair<size_t, QXChunkRecordHeader>> out;
  for (const auto& r : ChunkRecords(chunk))
    if (r.second.TextLength > 10000) out.push_back(r);
  return out;
}

// Writes bytes over a file's own at offset (in place).
bool PatchFile(const std::string& path, size_t offset, const std::string& bytes) {
  plat::RandomFile f;
  return f.Open(path, plat::RandomFile::Mode::ReadWrite) == plat::fileio::IoStatus::Ok &&
         f.WriteAt(offset, bytes.data(), bytes.size());
}

// One harm of a zone file: [offset, offset + length) zeroed (x 0) or
// x-ored with x.
struct PageHarm {
  std::string file;
  size_t offset = 0, length = 0;
  unsigned char x = 0;
  std::string what;
};

std::string Harmed(const std::string& bytes, const PageHarm& h) {
  std::string out = bytes.substr(h.offset, h.length);
  for (char& c : out) c = h.x ? static_cast<char>(c ^ h.x) : '\0';
  return out;
}

class ZeroedPages : public ChangedBytes {
 protected:
  void SetUp() override {
    docs_ = scratch_.Dir("docs");
    PutDocs(docs_, 0, kPagedDocs);
    PutLongDocs(docs_);
    dm_ = NewModule();
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::string name = Zone(lane);
      ASSERT_TRUE(MakeZone(*dm_, name, scratch_.Dir("zones"), docs_));
      std::string out, err;
      ASSERT_EQ(Fwtool({"zone", "index", name}, out, err), 0) << err;
    }
  }
  // In a forked child: the harm done to the zone of the lane, the searches
  // and the update's start (Look), and whether the zone's damage reports
  // then make the next run rebuild it; then the zone as it was.
  std::string HarmCase(int lane, const PageHarm& h) {
    const std::string path = Folder(lane) + "/" + h.file;
    const std::string bytes = fwtest::TestEnv::ReadFile(path);
    if (h.offset + h.length > bytes.size() || !PatchFile(path, h.offset, Harmed(bytes, h))) return std::string();
    const Seen seen = Look(lane);
    const bool rebuild = dm_->HasStoreErrors(Zone(lane)) || dm_->HasServerErrors(Zone(lane));
    PatchFile(path, h.offset, bytes.substr(h.offset, h.length));
    for (const char* f : {"Block_0.VFY", "QXDataServerErrors.log", kStoreErrorsLog}) unlink((Folder(lane) + "/" + f).c_str());
    return EncodeSeen(seen) + "rebuild " + (rebuild ? "1" : "0") + "\n";
  }
};

}  // namespace

TEST_F(ZeroedPages, AZeroedPageOrALongTextsChangedByteIsSaidOrChangesNoAnswer) {
  std::vector<Seen> base;
  ASSERT_NO_FATAL_FAILURE(Unharmed([&](int lane) { return Case(lane, nullptr); }, base));
  // The phrase query finds the long texts (their phrase at their end).
  ASSERT_EQ(base[0].rows[2].size(), static_cast<size_t>(kPagedDocs + kLongDocs));
  const std::string index = fwtest::TestEnv::ReadFile(Folder(0) + "/index");
  const std::string chunk = fwtest::TestEnv::ReadFile(Folder(0) + "/Stor_0.CNK");
  ASSERT_GT(index.size(), 4096u + kStoreHeaderSize);  // entries on a page without the header
  const auto long_texts = LongTexts(chunk);
  ASSERT_EQ(long_texts.size(), static_cast<size_t>(kLongDocs));
  std::vector<PageHarm> harms;
  const auto page = [&](const std::string& file, size_t size, size_t p) {
    harms.push_back({file, p * 4096, std::min<size_t>(4096, size - p * 4096), 0, "page " + std::to_string(p)});
  };
  // Every page of the index; pages of the chunk spread over it, and those
  // of each long text's header, middle and end.
  for (size_t p = 0; p * 4096 < index.size(); ++p) page("index", index.size(), p);
  std::vector<size_t> pages;
  for (size_t p = 0; p * 4096 < chunk.size(); p += 9) pages.push_back(p);
  pages.push_back((chunk.size() - 1) / 4096);
  for (const auto& [at, h] : long_texts) {
    const size_t end = at + static_cast<size_t>(RecordSpan(h));
    for (const size_t b : {at, at + h.TextLength / 2, end - 1}) pages.push_back(b / 4096);
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  for (const size_t p : pages) page("Stor_0.CNK", chunk.size(), p);
  // One byte past the first 4 KiB of each long text (and of the checks
  // behind it), spread.
  std::mt19937 rng(7);
  for (const auto& [at, h] : long_texts) {
    const size_t text = at + kRecordHeaderSize;
    for (int i = 0; i < 6; ++i) {
      const size_t b = text + 4096 + rng() % (h.TextLength - 1 - 4096);
      harms.push_back({"Stor_0.CNK", b, 1, static_cast<unsigned char>(1u << (i % 8)), "text byte " + std::to_string(b)});
    }
    const size_t checks = text + h.TextLength + h.BinaryLength;
    harms.push_back({"Stor_0.CNK", checks + 5, 1, 0x40, "check byte " + std::to_string(checks + 5)});
  }
  const int stride = fwtest::UnderAddressSanitizer() || fwtest::UnderThreadSanitizer() ? 3 : 1;
  const int total = static_cast<int>(harms.size());
  int cases = 0, said = 0;
  EveryN(
      kLanes, stride,
      [&](int n, int lane) { return n <= total ? HarmCase(lane, harms[static_cast<size_t>(n - 1)]) : std::string(); },
      [&](int n, const std::string& text) {
        const PageHarm& h = harms[static_cast<size_t>(n - 1)];
        SCOPED_TRACE(h.file + " " + h.what);
        const Seen now = DecodeSeen(text);
        EXPECT_EQ(now.status.size(), std::size(kQueries));
        if (now.status.size() != std::size(kQueries)) return false;
        ++cases;
        const bool damage = DamageSaidOrAsBefore(now, base[0]);
        said += damage;
        if (h.file == "index") {
          // The update's start reads every entry.
          EXPECT_TRUE(SaysDamaged(now.update)) << now.update;
        } else {
          EXPECT_TRUE(now.update == QR_OK || SaysDamaged(now.update)) << now.update;
          // Every page of records holds some that a search reads, and the
          // phrase search reads a long text whole.
          EXPECT_TRUE(damage);
          if (h.x) {
            EXPECT_TRUE(SaysDamaged(now.status[2])) << now.status[2];
          }
        }
        // What a search said damaged the next run rebuilds: its start
        // finds it, or the damage report the search left asks for it.
        if (damage && !SaysDamaged(now.update)) {
          EXPECT_NE(text.find("\nrebuild 1\n"), std::string::npos);
        }
        return !HasFailure() && n + stride <= total;
      });
  std::printf("%d zeroed pages and changed bytes, %d said damaged by a search\n", cases, said);
  EXPECT_EQ(cases, (total + stride - 1) / stride);
}

// ---------------------------------------------------------------------------
// The same through fwtool, as a user meets it: a zeroed page of the index's
// entries, a zeroed page of records and a changed byte deep in a long text
// are said by a search and by a report (no file, exit 1), and the first
// "zone index" rebuilds the zone (for the index, also without a search
// first: it never counts the documents the page hid as added), which then
// answers every document again.

namespace {

class DamagedPages : public DamagedZone {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    PutDocs(docs_, 0, kPagedDocs);
    PutLongDocs(docs_);
    dm_ = NewModule();
    ASSERT_TRUE(MakeZone(*dm_, "Z", env_.MakeDir("zones"), docs_));
    folder_ = env_.Path("zones/Z");
    std::string out, err;
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    snapshot_ = env_.Path("snap");
    CopyFiles(folder_, snapshot_);
  }
  // The zone and the long texts as indexed (the other documents never change).
  void RestorePaged() {
    CopyFiles(snapshot_, folder_);
    PutLongDocs(docs_);
  }
  void Harm(const PageHarm& h) {
    const std::string path = folder_ + "/" + h.file;
    const std::string bytes = fwtest::TestEnv::ReadFile(path);
    ASSERT_LE(h.offset + h.length, bytes.size());
    ASSERT_TRUE(PatchFile(path, h.offset, Harmed(bytes, h)));
  }
};

}  // namespace

TEST_F(DamagedPages, AZeroedPageOrALongTextsChangedByteIsSaidAndRebuilt) {
  std::string out, err;
  const std::vector<std::string> alpha{"alpha"}, phrase{"\"alpha delta\""};
  ASSERT_EQ(Search(alpha, out, err), 0) << err;
  const int all = Rows(out);
  ASSERT_EQ(all, kPagedDocs + kLongDocs);
  const std::string chunk = fwtest::TestEnv::ReadFile(folder_ + "/Stor_0.CNK");
  const auto long_texts = LongTexts(chunk);
  ASSERT_EQ(long_texts.size(), static_cast<size_t>(kLongDocs));
  // The longest text (320 KB), a byte deep inside.
  const auto longest = *std::max_element(long_texts.begin(), long_texts.end(), [](const auto& a, const auto& b) {
    return a.second.TextLength < b.second.TextLength;
  });
  ASSERT_GT(longest.second.TextLength, 200000u);
  const size_t deep = longest.first + kRecordHeaderSize + 100000;
  const struct Case {
    PageHarm harm;
    std::vector<std::string> query;
    bool run_first;  // also with the run first
  } cases[] = {
      {{"index", 4096, fwtest::TestEnv::ReadFile(folder_ + "/index").size() - 4096, 0, "the index's second page"},
       alpha, true},
      {{"Stor_0.CNK", 5 * 4096, 4096, 0, "a page of records"}, alpha, false},
      {{"Stor_0.CNK", deep, 1, 0x02, "a byte deep in a long text"}, phrase, false},
  };
  const std::string report = env_.Path("report.csv");
  for (const Case& c : cases) {
    for (const bool search_first : {true, false}) {
      if (!search_first && !c.run_first) continue;
      SCOPED_TRACE(c.harm.what + (search_first ? ", a search first" : ", a run first"));
      RestorePaged();
      Harm(c.harm);
      if (search_first) {
        EXPECT_EQ(Search(c.query, out, err), 1) << out << err;
        EXPECT_EQ(Rows(out), 0) << out;
        EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
        std::vector<std::string> args{"report", "Z"};
        args.insert(args.end(), c.query.begin(), c.query.end());
        args.push_back(report);
        fs::remove(report);
        EXPECT_EQ(Fwtool(args, out, err), 1) << out << err;
        EXPECT_EQ(out.find("documents written"), std::string::npos) << out;
        EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(report));
      }
      EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
      EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << out << err;
      EXPECT_NE(out.find("added " + std::to_string(all)), std::string::npos) << out;
      EXPECT_EQ(Search(alpha, out, err), 0) << err;
      EXPECT_EQ(Rows(out), all) << out;
      EXPECT_EQ(Search(phrase, out, err), 0) << err;
      EXPECT_EQ(Rows(out), all) << out;
      if (HasFailure()) return;
    }
  }
}

// ---------------------------------------------------------------------------
// A zone as the tree before this one's record checks wrote it: long texts
// without checks of their own behind them (their header's check over the
// header alone, the next record right behind the text), no records' stamp
// in the index header. It is searched as it stands and updated without a
// rebuild; the update stamps the records it adds, whose long texts are then
// checked, while the ones before stay read as they stand.

namespace {

// The zone's files brought to what the tree before wrote: every long text's
// checks taken out (the records behind moved up, their links and the
// index's entries after them), its header's check made anew, the records'
// stamp cleared and the chunk's length in database.ini made its new one.
void LeaveAsTreeBefore(const std::string& folder) {
  const std::string chunk = fwtest::TestEnv::ReadFile(folder + "/Stor_0.CNK");
  std::string out = chunk.substr(0, kStoreHeaderSize);
  std::map<uint32_t, uint32_t> moved;
  std::vector<size_t> placed;
  for (const auto& [at, h] : ChunkRecords(chunk)) {
    moved[static_cast<uint32_t>(at)] = static_cast<uint32_t>(out.size());
    placed.push_back(out.size());
    out += chunk.substr(at, kRecordHeaderSize + h.TextLength + h.BinaryLength);
  }
  moved[static_cast<uint32_t>(chunk.size())] = static_cast<uint32_t>(out.size());
  for (const size_t at : placed) {
    QXChunkRecordHeader h = DecodeRecordHeader(&out[at]);
    h.Flags &= ~kStoredBodyChecks;
    if (h.LinkOffset && h.LinkChunk == 0) h.LinkOffset = moved.at(h.LinkOffset);
    EncodeRecordHeader(h, &out[at]);
    SealRecord(&out[at], std::string_view(out).substr(at + kRecordHeaderSize, h.TextLength + h.BinaryLength));
  }
  std::string index = fwtest::TestEnv::ReadFile(folder + "/index");
  for (size_t at = kStoreHeaderSize; at + kIndexEntrySize <= index.size(); at += kIndexEntrySize) {
    QXStorageEntry e = DecodeIndexEntry(&index[at]);
    if (e.Offset) e.Offset = moved.at(e.Offset);
    EncodeIndexEntry(e, &index[at]);
  }
  std::fill(index.begin() + kRecordStampOffset, index.begin() + kRecordStampOffset + kRecordStampSize, '\0');
  ASSERT_EQ(plat::fileio::WriteFileAtomic(folder + "/Stor_0.CNK", out), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(plat::fileio::WriteFileAtomic(folder + "/index", index), plat::fileio::IoStatus::Ok);
  plat::ini::Update(folder + "/database.ini",
                    [&](plat::ini::Document& d) { d.Set("Storage", kChunkLengthsKey, std::to_string(out.size())); });
}

}  // namespace

TEST_F(DamagedPages, AZoneOfTheTreeBeforeIsReadAndUpdatedWithoutARebuild) {
  const std::vector<std::vector<std::string>> queries = {
      {"alpha"}, {"\"alpha delta\"", "--sort", "SIZE"}, {"longdoc2"}, {"kap*", "--sort", "NAME"}};
  std::string out, err;
  std::vector<std::string> answers;
  for (const auto& q : queries) {
    ASSERT_EQ(Search(q, out, err), 0) << err;
    answers.push_back(out);
  }
  LeaveAsTreeBefore(folder_);
  unlink((folder_ + "/Block_0.VFY").c_str());
  const std::string before = fwtest::TestEnv::ReadFile(folder_ + "/Stor_0.CNK");
  for (const auto& [at, h] : ChunkRecords(before)) ASSERT_FALSE(HasBodyChecks(h)) << at;
  ASSERT_EQ(LongTexts(before).size(), static_cast<size_t>(kLongDocs));
  // Searched as it stands.
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i][0]);
    EXPECT_EQ(Search(queries[i], out, err), 0) << err;
    EXPECT_EQ(out, answers[i]);
  }
  // Updated, not rebuilt.
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  EXPECT_NE(out.find("unchanged " + std::to_string(kPagedDocs + kLongDocs)), std::string::npos) << out;
  // A long text changed: its new record lies past the records the tree
  // before wrote, which the stamp now names, and carries its checks.
  PutDocument(docs_ + "/long/long2.txt", LongDocText(2) + "changed\n", 978307200 + 3 * 86400);
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  const std::string after = fwtest::TestEnv::ReadFile(folder_ + "/Stor_0.CNK");
  const std::string index = fwtest::TestEnv::ReadFile(folder_ + "/index");
  QXRecordChecks stamp;
  ASSERT_EQ(DecodeRecordStamp(index.data(), stamp), StoreStamp::Valid);
  EXPECT_EQ(stamp.FromChunk, 0);
  EXPECT_EQ(stamp.FromOffset, before.size());
  EXPECT_EQ(stamp.ToChunk, 0);
  EXPECT_EQ(stamp.ToOffset, after.size());
  EXPECT_EQ(after.substr(0, before.size()).substr(kStoreHeaderSize),
            before.substr(kStoreHeaderSize));  // the records before as they were
  const auto now = LongTexts(after);
  ASSERT_EQ(now.size(), static_cast<size_t>(kLongDocs + 1));
  ASSERT_GE(now.back().first, before.size());
  EXPECT_TRUE(HasBodyChecks(now.back().second));
  // The same documents (the changed one's relevance and size may move).
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(queries[i][0]);
    EXPECT_EQ(Search(queries[i], out, err), 0) << err;
    EXPECT_EQ(Rows(out), Rows(answers[i]));
  }
  // Checked: a byte changed deep in the new text is damage.
  ASSERT_TRUE(PatchFile(folder_ + "/Stor_0.CNK", now.back().first + kRecordHeaderSize + 200000,
                        std::string(1, static_cast<char>(after[now.back().first + kRecordHeaderSize + 200000] ^ 0x04))));
  EXPECT_EQ(Search({"longdoc2"}, out, err), 0) << err;  // the word index alone
  EXPECT_EQ(Search({"\"alpha delta\""}, out, err), 1) << out << err;
  EXPECT_NE(err.find("is damaged"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// The phrase filters (phrases.dat, phrases.idx): zeroed 4 KiB pages, 8
// zeroed bytes, a masked byte and a changed byte, spread over both files.
// Their blocks had no checks: a block whose bits were lost turned away texts
// that hold the phrase, for good, and "zone index" said "unchanged". Now
// every search answers as before (a block whose check fails lets its text be
// read, a damaged header or slot names no entry), and the first run says
// that entries were damaged and makes them anew: every document's entry is
// whole again and the files are left as a build leaves them.

namespace {

// What a search found: its status and rows (entry and path); joined.
std::string FilterAnswer(QXDataModule& dm, const std::string& zone, const std::string& query, const std::string& docs) {
  QXDataBase* z = dm.Zones->Find(zone);
  QXSearchRequest request;
  request.Query = query;
  request.Zone = zone;
  request.Area = z ? dm.SubjectAreas->Find(z->SubjectAreaName) : nullptr;
  QXSearchResults results;
  const int status = results.Run(dm, request);
  std::string out = std::to_string(status) + ":";
  if (status != QR_OK) return out;
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
  for (uint32_t e : results.Page(0, results.Count())) {
    const QXKernelAnswer chain = dm.KernelCommand(kKindDocumentChain, zc.get(), std::to_string(e & kIdMask));
    const QXSetHolder set(dm, chain.Set);
    std::string path = set && set->RData && set->RData->Count() ? set->RData->Items(0)->Value : std::string();
    const size_t at = path.find(docs);  // the zones' chains differ only in their source
    out += " " + std::to_string(e) + " " + (at == std::string::npos ? path : path.substr(at));
  }
  return out;
}

enum class Spoil { Zero, Mask, Flip };
struct FilterChange {
  const char* file;
  size_t offset, n;  // the bytes changed
  Spoil how;
};

std::string DescribeFilterChange(const FilterChange& c) {
  const char* how = c.how == Spoil::Zero ? "zeroed" : c.how == Spoil::Mask ? "masked" : "flipped";
  return std::string(c.file) + " " + std::to_string(c.n) + " byte(s) at " + std::to_string(c.offset) + " " + how;
}

class PhraseFilterDamage : public ::testing::Test {
 protected:
  static constexpr int kDocs = 48;
  static constexpr int kLanes = 4;
  static constexpr const char* kQueries[] = {"\"harbor light\"", "\"quiet harbor\"", "harbor"};
  void SetUp() override {
    docs_ = scratch_.Dir("docs");
    for (int i = 0; i < kDocs; ++i)
      PutDocument(docs_ + "/d" + std::to_string(i % 4) + "/h" + std::to_string(i) + ".txt", HarborText(i),
                  978307200 + static_cast<int64_t>(i) * 3000);
    dm_ = NewModule();
    for (int lane = 0; lane < kLanes; ++lane) {
      ASSERT_TRUE(MakeZone(*dm_, Zone(lane), scratch_.Dir("zones"), docs_));
      std::string out, err;
      ASSERT_EQ(Fwtool({"zone", "index", Zone(lane)}, out, err), 0) << err;
      CopyFiles(Folder(lane), scratch_.Root() + "/snap" + std::to_string(lane));
    }
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  static std::string Zone(int lane) { return "P" + std::to_string(lane); }
  std::string Folder(int lane) const { return scratch_.Root() + "/zones/" + Zone(lane); }

  // In a forked child: the lane's zone as indexed (its files left by a run
  // of their own, as a run leaves them in place), the change made; the
  // searches; the first run, and what it said of the phrase filters; the
  // searches again, and whether the filters are whole; one line each.
  std::string Case(int lane, const FilterChange* c) {
    const std::string folder = Folder(lane);
    CopyFiles(scratch_.Root() + "/snap" + std::to_string(lane), folder);
    if (!dm_->UpdateZone(Zone(lane))) return "first run failed\n";
    std::string o;
    if (c) {
      const std::string path = folder + "/" + c->file;
      std::string bytes = fwtest::TestEnv::ReadFile(path);
      const std::string before = bytes;
      for (size_t i = c->offset; i < std::min(bytes.size(), c->offset + c->n); ++i)
        bytes[i] = c->how == Spoil::Zero ? '\0'
                   : c->how == Spoil::Mask ? static_cast<char>(bytes[i] & (i % 2 ? 0x0F : 0xF0))
                                           : static_cast<char>(bytes[i] ^ 0x10);
      plat::RandomFile f;
      if (f.Open(path, plat::RandomFile::Mode::ReadWrite) != plat::fileio::IoStatus::Ok ||
          !f.WriteAt(0, bytes.data(), bytes.size()))
        return "no change\n";
      o += std::string("changed ") + (bytes != before ? "1" : "0") + "\n";
    }
    for (const char* q : kQueries) o += FilterAnswer(*dm_, Zone(lane), q, docs_) + "\n";
    o += dm_->UpdateZone(Zone(lane)) ? "ran\n" : "run failed\n";
    o += "said " + dm_->LastRun.PhraseFilters + "\n";
    for (const char* q : kQueries) o += FilterAnswer(*dm_, Zone(lane), q, docs_) + "\n";
    o += std::string("whole ") + (FiltersWhole(folder, kDocs) ? "1" : "0") + "\n";
    // Left as a build leaves them: the next build finds nothing to make.
    phrasefilter::BuildOutcome outcome;
    QXDataBase* z = dm_->Zones->Find(Zone(lane));
    const int made = phrasefilter::Build(folder, dm_->SubjectAreas->Find(z->SubjectAreaName),
                                         phrasefilter::kBuildBytes, &outcome);
    o += "again " + std::to_string(made) + " " + std::to_string(outcome.remade) + "\n";
    return o;
  }

  fwtest::TestEnv env_;
  Scratch scratch_{env_};
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
};

std::vector<std::string> FilterLines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

}  // namespace

TEST_F(PhraseFilterDamage, ZeroedPagesAndChangedBytesChangeNoAnswerAndTheFirstRunMakesThemAnew) {
  std::string reference;
  EveryN(1, 1, [&](int n, int) { return n == 1 ? Case(0, nullptr) : std::string(); },
         [&](int, const std::string& text) {
           reference = text;
           return false;
         });
  const std::vector<std::string> ref = FilterLines(reference);
  ASSERT_EQ(ref.size(), 2 * std::size(kQueries) + 4) << reference;
  // Every text holds "harbor light", half of them "quiet harbor".
  const auto rows = [](const std::string& line) {
    int n = 0;
    for (size_t at = line.find(".txt"); at != std::string::npos; at = line.find(".txt", at + 1)) ++n;
    return n;
  };
  ASSERT_EQ(rows(ref[0]), kDocs) << ref[0];
  ASSERT_EQ(rows(ref[1]), kDocs / 2) << ref[1];
  ASSERT_EQ(ref[std::size(kQueries) + 1], "said ") << reference;
  ASSERT_EQ(ref[ref.size() - 2], "whole 1");

  const uint64_t dat = fs::file_size(Folder(0) + "/" + phrasefilter::kDataFile);
  const uint64_t idx = fs::file_size(Folder(0) + "/" + phrasefilter::kIndexFile);
  ASSERT_GT(dat, 5u * 4096) << "the filters should span several pages";
  std::vector<FilterChange> changes;
  // Every page of the data file zeroed; spread over it 8 zeroed bytes, a
  // masked byte and a changed one (a header's bytes among them).
  for (uint64_t at = 0; at < dat; at += 4096) changes.push_back({phrasefilter::kDataFile, at, 4096, Spoil::Zero});
  for (int k = 0; k < 7; ++k) {
    const size_t at = static_cast<size_t>((dat - 8) * k / 6);
    changes.push_back({phrasefilter::kDataFile, at, 8, Spoil::Zero});
    changes.push_back({phrasefilter::kDataFile, at + 3 + k, 1, Spoil::Mask});
    changes.push_back({phrasefilter::kDataFile, at + 1 + 2 * k, 1, Spoil::Flip});
  }
  // The index: zeroed whole (its one page), a slot's 8 bytes zeroed, a
  // masked and a changed byte of a slot.
  changes.push_back({phrasefilter::kIndexFile, 0, 4096, Spoil::Zero});
  for (const uint64_t id : {uint64_t{1}, uint64_t{kDocs / 2}, uint64_t{kDocs}}) {
    changes.push_back({phrasefilter::kIndexFile, id * 8, 8, Spoil::Zero});
    changes.push_back({phrasefilter::kIndexFile, id * 8 + 1, 1, Spoil::Mask});
    changes.push_back({phrasefilter::kIndexFile, id * 8, 1, Spoil::Flip});
  }
  ASSERT_LT(changes.back().offset, idx);
  const int total = static_cast<int>(changes.size());
  int said = 0;
  EveryN(
      kLanes, 1,
      [&](int n, int lane) { return n <= total ? Case(lane, &changes[static_cast<size_t>(n - 1)]) : std::string(); },
      [&](int n, const std::string& text) {
        if (n > total) return false;
        const FilterChange& c = changes[static_cast<size_t>(n - 1)];
        SCOPED_TRACE(DescribeFilterChange(c));
        const std::vector<std::string> got = FilterLines(text);
        EXPECT_EQ(got.size(), ref.size() + 1) << text;
        if (got.size() != ref.size() + 1) return false;
        // The answers before the run and after it: those of the zone as
        // indexed.
        for (size_t q = 0; q < std::size(kQueries); ++q) {
          EXPECT_EQ(got[1 + q], ref[q]) << kQueries[q] << ", before the run";
          EXPECT_EQ(got[3 + std::size(kQueries) + q], ref[std::size(kQueries) + 2 + q]) << kQueries[q] << ", after";
        }
        EXPECT_EQ(got[1 + std::size(kQueries)], "ran");
        const std::string& words = got[2 + std::size(kQueries)];
        // Said, wherever bytes changed (an index whose first slot, the
        // last build's stamp, was zeroed too reads as one without entries:
        // they are made anew without a word).
        const bool changed = got[0] == "changed 1";
        const bool stamp_lost = std::string(c.file) == phrasefilter::kIndexFile && c.offset == 0;
        if (changed && !stamp_lost) {
          EXPECT_NE(words.find("were damaged"), std::string::npos) << words;
          EXPECT_NE(words.find(std::string("/") + phrasefilter::kDataFile + ", " + phrasefilter::kIndexFile),
                    std::string::npos)
              << words;
        }
        said += words.find("were damaged") != std::string::npos;
        if (!changed) {
          EXPECT_EQ(words, "said ");
        }
        EXPECT_EQ(got[got.size() - 2], "whole 1");
        EXPECT_EQ(got.back(), "again 0 0");
        return !HasFailure() && n < total;
      });
  std::printf("%d changes of the phrase filters, %d said damaged by the first run\n", total, said);
  EXPECT_GT(said, total / 2);
}
