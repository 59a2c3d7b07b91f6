// Chunk files: the pinned bytes of the header and of stored records, checked
// reads of damaged files, bounded chain walks, and the zone's chunk list.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/Chunk.h"
#include "core/Crc32c.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Texts.h"

namespace {

using fwtest::Bytes;

class ChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zone_ = env_.MakeDir("zone");
    ui_ = std::make_unique<fwtest::RecordingUi>();
  }
  std::string Path(const std::string& name) const { return zone_ + "/" + name; }
  fwtest::TestEnv env_{false};
  std::string zone_;
  std::unique_ptr<fwtest::RecordingUi> ui_;
};

}  // namespace

TEST_F(ChunkTest, NewChunkIsItsHeaderOnly) {
  const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  TChunk chunk(Path("Stor_0.CNK"));
  const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(chunk.Status, 1);
  EXPECT_EQ(chunk.ID, 0);
  const std::string file = fwtest::TestEnv::ReadFile(Path("Stor_0.CNK"));
  ASSERT_EQ(file.size(), 256u);
  EXPECT_EQ(file.substr(0, 6), Bytes({'H', 'Z', 0, 0, 0, 0}));
  const uint32_t t = DecodeFixed32(&file[6]);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(file.substr(10), std::string(246, '\0'));  // full mark 0, rest zero
  EXPECT_FALSE(chunk.IsFull());
  ASSERT_EQ(chunk.MarkFull(), 1);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(Path("Stor_0.CNK")).substr(10, 2), Bytes({1, 0}));
}

TEST_F(ChunkTest, StoredRecordBytesArePinned) {
  TChunk chunk(Path("Stor_3.CNK"));
  ASSERT_EQ(chunk.Status, 1);
  QXRecString text(0x0102, 0x0304, 0x3, "abc", nullptr, -1);
  QXRecString blob(7, 1, 0, "", "\0\xff", 2);
  QXRecString described(7, 1, FIELD_RDATA | 0x1003, "d", "\0", 1);  // only the low 12 bits are kept
  ASSERT_EQ(chunk.AppendRecord(text, true), 256u);
  ASSERT_EQ(chunk.AppendRecord(blob, false), 282u);
  ASSERT_EQ(chunk.AppendRecord(described, true), 306u);
  const std::string file = fwtest::TestEnv::ReadFile(Path("Stor_3.CNK"));
  // RID, IID, link chunk (own number 3), link offset, flags (the low half;
  // the high half the record's check: FNV-1a of the header with the check
  // as 0 and of the short body, folded to 16 bits), text length, binary
  // length, body.
  EXPECT_EQ(file.substr(256, 26), Bytes({0x02, 0x01, 0x04, 0x03, 3, 0, 0, 0, 0, 0, 0x03, 0x10, 0x7a, 0xa9, 4, 0, 0, 0,
                                         0, 0, 0, 0, 'a', 'b', 'c', 0}));
  // Not the last record of its run: the link points right behind it (282 + 24 = 306).
  EXPECT_EQ(file.substr(282, 24), Bytes({7, 0, 1, 0, 3, 0, 0x32, 0x01, 0, 0, 0x00, 0x12, 0xc0, 0xc7, 0, 0, 0, 0, 2, 0,
                                         0, 0, 0, 0xff}));
  EXPECT_EQ(file.substr(306), Bytes({7, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0x03, 0x13, 0x08, 0x21, 2, 0, 0, 0, 1, 0, 0, 0, 'd',
                                     0, 0}));
  for (const size_t at : {256u, 282u, 306u}) {
    const QXChunkRecordHeader r = DecodeRecordHeader(&file[at]);
    EXPECT_EQ(DecodeFixed32(&file[at + kRecordFlagsOffset]) >> kRecordCheckShift,
              RecordCheck(&file[at], std::string_view(file).substr(at + kRecordHeaderSize, r.TextLength + r.BinaryLength)))
        << at;
  }
  // The one writer and the one reader of the header agree.
  std::string encoded;
  ASSERT_TRUE(EncodeRecord(text, 3, 0, encoded));
  EXPECT_EQ(encoded, file.substr(256, 26));
  const QXChunkRecordHeader h = DecodeRecordHeader(&file[306]);
  EXPECT_EQ(h.RID, 7);
  EXPECT_EQ(h.Flags & kStoredFlagsMask, 0x1303u);
  EXPECT_EQ(h.TextLength, 2u);
  EXPECT_EQ(h.BinaryLength, 1u);

  QXRecBlock got("RData");
  EXPECT_EQ(chunk.Scan(282, 0, 0, 0, "", &got, kScanSelect), 1);
  ASSERT_EQ(got.Count(), 2);
  EXPECT_EQ(got.Items(0)->Flags, 0x200);
  ASSERT_TRUE(got.Items(0)->HasData());
  EXPECT_EQ(std::string(got.Items(0)->Data.get(), 2), std::string("\0\xff", 2));
  EXPECT_EQ(got.Items(1)->Flags, 0x303);
  EXPECT_EQ(got.Items(1)->Value, "d");
}

// A scan for one field reads the headers through a window of the file; a
// record whose body lies in that window is taken from it, a longer one is
// read on its own: both give what a scan of every field gives.
TEST_F(ChunkTest, OneFieldScanGivesEveryBodyInsideAndBeyondItsWindowAlike) {
  TChunk chunk(Path("Stor_0.CNK"));
  const std::string big(9000, 'b');  // past the 4 KiB window
  QXRecString chain(1, 1, 0, "F|/docs/a.txt", nullptr, -1);
  QXRecString blob(2, 1, 0, "x", "\0\x01\x02", 3);
  QXRecString empty(3, 1, 0, "", nullptr, -1);
  QXRecString text(4, 1, 0, big, nullptr, -1);
  QXRecString after(5, 1, 0, "after the long one", nullptr, -1);
  ASSERT_EQ(chunk.AppendRecords({&chain, &blob, &empty, &text, &after}), 256u);
  QXRecBlock all("RData");
  ASSERT_EQ(chunk.Scan(256, 0, 0, 0, "", &all, kScanSelect), 1);
  ASSERT_EQ(all.Count(), 5);
  const struct {
    int rid;
    std::string value;
    std::string data;
  } cases[] = {{1, "F|/docs/a.txt", ""}, {2, "x", std::string("\0\x01\x02", 3)}, {3, "", ""}, {4, big, ""},
               {5, "after the long one", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rid);
    QXRecBlock one("RData");
    ASSERT_EQ(chunk.Scan(256, c.rid, 1, 0, "", &one, kScanSelect), 1);
    ASSERT_EQ(one.Count(), 1);
    const QXRecString* r = one.Items(0);
    const QXRecString* same = all.Items(c.rid - 1);
    EXPECT_EQ(r->Value, c.value);
    EXPECT_EQ(r->Value, same->Value);
    EXPECT_EQ(r->Flags, same->Flags);
    EXPECT_EQ(r->HasData(), !c.data.empty());
    if (r->HasData()) {
      EXPECT_EQ(std::string(r->Data.get(), c.data.size()), c.data);
    }
    // A scan by value finds it by its whole value only.
    QXRecBlock by_value("RData"), other("RData");
    ASSERT_EQ(chunk.Scan(256, c.rid, 1, 0, c.value, &by_value, kScanSelect), 1);
    EXPECT_EQ(by_value.Count(), 1);
    ASSERT_EQ(chunk.Scan(256, c.rid, 1, 0, c.value + "?", &other, kScanSelect), 1);
    EXPECT_EQ(other.Count(), 0);
  }
}

TEST_F(ChunkTest, DeletingRecordsChangesOnlyTheirFlags) {
  TChunk chunk(Path("Stor_0.CNK"));
  QXRecString a(2, 1, 3, "keep", nullptr, -1);
  QXRecString b(5, 1, 3, "drop", nullptr, -1);
  chunk.AppendRecord(a, false);
  chunk.AppendRecord(b, true);
  const std::string before = fwtest::TestEnv::ReadFile(Path("Stor_0.CNK"));
  ASSERT_EQ(chunk.Scan(256, 5, 0, 0, "", nullptr, kScanDeleteRecords), 1);
  std::string after = fwtest::TestEnv::ReadFile(Path("Stor_0.CNK"));
  const size_t flags_at = 256 + 27 + kRecordFlagsOffset;
  EXPECT_EQ(DecodeFixed32(&after[flags_at]) & kStoredFlagsMask, 0x3003u);
  // The check is made anew with the flags.
  EXPECT_TRUE(RecordCheckHolds(&after[256 + 27], std::string_view(after).substr(256 + 27 + kRecordHeaderSize)));
  EXPECT_NE(DecodeFixed32(&after[flags_at]) >> kRecordCheckShift, DecodeFixed32(&before[flags_at]) >> kRecordCheckShift);
  after.replace(flags_at, 4, before.substr(flags_at, 4));
  EXPECT_EQ(after, before);
}

TEST_F(ChunkTest, DamagedRecordsAreRefusedNotRead) {
  TChunk chunk(Path("Stor_0.CNK"));
  QXRecString a(2, 1, 3, "value", "xyz", 3);
  ASSERT_EQ(chunk.AppendRecord(a, true), 256u);
  chunk.Close();
  const std::string good = fwtest::TestEnv::ReadFile(Path("Stor_0.CNK"));
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    uint32_t offset;
  } cases[] = {
      {"offset inside the header", 0, 0, 10},
      {"offset past the end", 0, 0, 1000},
      {"offset with no whole header left", 0, 0, static_cast<uint32_t>(good.size() - 5)},
      {"text length past the end", 256 + 14, 100, 256},
      {"binary length past the end", 256 + 18, 0xFFFFFFF0u, 256},
      {"lengths whose sum wraps", 256 + 14, 0x80000000u, 256},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    if (c.at) EncodeFixed32(&bad[c.at], c.value);
    env_.WriteFile("zone/Stor_0.CNK", bad);
    TChunk damaged(Path("Stor_0.CNK"));
    ASSERT_EQ(damaged.Status, 1) << c.what;
    QXRecBlock got("RData");
    EXPECT_EQ(damaged.Scan(c.offset, 0, 0, 0, "", &got, kScanSelect), kStatusDamaged) << c.what;
    EXPECT_EQ(got.Count(), 0) << c.what;
  }
  // A byte changed anywhere in a record whose check covers its body is
  // refused by every reader (a scan of all fields or of one, the chain's
  // end, a link's rewrite), and the zone's log says where. A record of an
  // earlier version (no check) is read as it stands.
  for (size_t at = 256; at < good.size(); ++at) {
    if (at >= 256 + kRecordFlagsOffset + 2 && at < 256 + kRecordFlagsOffset + 4) continue;  // the check itself
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x20);
    env_.WriteFile("zone/Stor_0.CNK", bad);
    TChunk damaged(Path("Stor_0.CNK"));
    QXRecBlock all("RData"), one("RData");
    EXPECT_EQ(damaged.Scan(256, 0, 0, 0, "", &all, kScanSelect), kStatusDamaged) << at;
    EXPECT_EQ(damaged.Scan(256, 2, 1, 0, "", &one, kScanSelect), kStatusDamaged) << at;
    QXChunkRecordHeader h;
    EXPECT_EQ(damaged.ReadRecord(256, h, nullptr, nullptr, nullptr, false), 0) << at;
    EXPECT_EQ(damaged.WriteLink(256, 0, 0), 0) << at;
    EXPECT_EQ(all.Count() + one.Count(), 0) << at;
  }
  EXPECT_NE(fwtest::TestEnv::ReadFile(Path("database.log")).find("the record at offset 256 of Stor_0.CNK fails its check"),
            std::string::npos);
  std::string old = good;
  EncodeFixed32(&old[256 + kRecordFlagsOffset], DecodeFixed32(&old[256 + kRecordFlagsOffset]) & kStoredFlagsMask);
  old[256 + kRecordHeaderSize] = 'V';
  env_.WriteFile("zone/Stor_0.CNK", old);
  TChunk earlier(Path("Stor_0.CNK"));
  QXRecBlock got("RData");
  EXPECT_EQ(earlier.Scan(256, 0, 0, 0, "", &got, kScanSelect), 1);
  ASSERT_EQ(got.Count(), 1);
  EXPECT_EQ(got.Items(0)->Value, "Value");
}

// A body longer than its header's check covers carries checks of its own
// behind it, one for each 4 KiB: a byte changed anywhere in such a body or
// in its checks, or a page of the file zeroed over it, is refused by every
// scan that reads the body, while a scan that only passes over it (its
// header whole) still finds what lies behind. Where the store's stamp says
// records carry their check, one without a check (a zeroed header reads
// so) is refused; elsewhere it is an earlier version's and read as it
// stands, as is a long body an earlier version wrote without checks.
TEST_F(ChunkTest, ALongBodyIsCheckedWhereverItIsRead) {
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "word" + std::to_string(i) + (i % 13 ? " " : "\n");
  std::string data(7000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
  QXRecString chain(1, 1, 0, "F|/docs/a.txt", nullptr, -1);
  QXRecString body(4, 1, 0, text, nullptr, -1);
  QXRecString both(6, 1, 0, "describes", data.data(), static_cast<int32_t>(data.size()));  // text, then data
  QXRecString after(5, 1, 0, "after", nullptr, -1);
  {
    TChunk chunk(Path("Stor_0.CNK"));
    ASSERT_EQ(chunk.AppendRecords({&chain, &body, &both, &after}), 256u);
  }
  const std::string good = fwtest::TestEnv::ReadFile(Path("Stor_0.CNK"));
  // Where the records lie: header, body, and behind a long body its checks.
  std::vector<size_t> at{256};
  for (int i = 0; i < 3; ++i) at.push_back(at.back() + RecordSpan(DecodeRecordHeader(&good[at.back()])));
  ASSERT_EQ(at.back() + RecordSpan(DecodeRecordHeader(&good[at.back()])), good.size());
  for (const size_t r : {at[1], at[2]}) {
    const QXChunkRecordHeader h = DecodeRecordHeader(&good[r]);
    ASSERT_TRUE(HasBodyChecks(h)) << r;
    const uint64_t n = uint64_t{h.TextLength} + h.BinaryLength;
    EXPECT_EQ(RecordSpan(h), kRecordHeaderSize + n + 4 * ((n + 4095) / 4096));
    EXPECT_EQ(DecodeFixed32(&good[r + kRecordHeaderSize + n]), Crc32c(&good[r + kRecordHeaderSize], 4096));
  }
  EXPECT_FALSE(HasBodyChecks(DecodeRecordHeader(&good[at[0]])));
  EXPECT_FALSE(HasBodyChecks(DecodeRecordHeader(&good[at[3]])));
  // What scans give of the file as it is: all fields, each long one alone,
  // and the short one behind them (its walk passes over the long ones).
  const auto scans = [&](const std::string& bytes, const QXRecordChecks* checks) {
    env_.WriteFile("zone/Stor_0.CNK", bytes);
    TChunk chunk(Path("Stor_0.CNK"));
    chunk.SetRecordChecks(checks);
    std::vector<int> got;
    for (const int rid : {0, 4, 6, 5}) {
      QXRecBlock block("RData");
      const int r = chunk.Scan(256, rid, 0, 0, "", &block, kScanSelect);
      got.push_back(r == 1 ? block.Count() : -r);
    }
    return got;
  };
  const QXRecordChecks all_checked{true, 0, 0, 256, static_cast<uint32_t>(good.size())};
  ASSERT_EQ(scans(good, &all_checked), (std::vector<int>{4, 1, 1, 1}));
  {
    QXRecBlock block("RData");
    TChunk chunk(Path("Stor_0.CNK"));
    ASSERT_EQ(chunk.Scan(256, 0, 0, 0, "", &block, kScanSelect), 1);
    ASSERT_EQ(block.Count(), 4);
    EXPECT_EQ(block.Items(1)->Value, text);
    EXPECT_EQ(block.Items(2)->Value, "describes");
    EXPECT_EQ(std::string(block.Items(2)->Data.get(), data.size()), data);
  }
  // A byte changed past what the header's check covers, in the text, the
  // data or the checks behind them.
  for (const int k : {1, 2}) {
    const size_t from = at[k] + kRecordHeaderSize + kCheckedBody;
    for (size_t b = from; b < at[k + 1]; b += 61) {
      std::string bad = good;
      bad[b] = static_cast<char>(bad[b] ^ 0x10);
      const std::vector<int> got = scans(bad, &all_checked);
      EXPECT_EQ(got[0], -kStatusDamaged) << b;
      EXPECT_EQ(got[k], -kStatusDamaged) << b;
      EXPECT_EQ(got[3], 1) << b;
    }
  }
  // Each page but the header's zeroed: refused; the records behind the
  // long ones only where the page spared their headers.
  for (size_t page = 4096; page < good.size(); page += 4096) {
    std::string bad = good;
    std::fill(bad.begin() + static_cast<std::ptrdiff_t>(page),
              bad.begin() + static_cast<std::ptrdiff_t>(std::min(good.size(), page + 4096)), '\0');
    EXPECT_EQ(scans(bad, &all_checked)[0], -kStatusDamaged) << page;
  }
  // The last record's header zeroed: refused where the stamp vouches for
  // it, an earlier version's record (the chain's end) elsewhere.
  std::string zeroed = good;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(at[3]),
            zeroed.begin() + static_cast<std::ptrdiff_t>(at[3] + kRecordHeaderSize), '\0');
  EXPECT_EQ(scans(zeroed, &all_checked),
            (std::vector<int>{-kStatusDamaged, -kStatusDamaged, -kStatusDamaged, -kStatusDamaged}));
  const QXRecordChecks before_it{true, 0, 0, 256, static_cast<uint32_t>(at[3])};
  EXPECT_EQ(scans(zeroed, &before_it), (std::vector<int>{4, 1, 1, 0}));
  EXPECT_EQ(scans(zeroed, nullptr), (std::vector<int>{4, 1, 1, 0}));
  // A long body as an earlier version wrote it: no checks behind it, its
  // header's check over the header alone. Read as it stands, a changed
  // byte past the first 4 KiB too.
  std::string earlier = good.substr(0, kStoreHeaderSize);
  std::string rec = good.substr(at[1], kRecordHeaderSize + text.size() + 1);
  EncodeFixed32(&rec[kRecordFlagsOffset], DecodeFixed32(&rec[kRecordFlagsOffset]) & kStoredFlagsMask & ~kStoredBodyChecks);
  EncodeFixed32(&rec[kRecordLinkOffset + 2], 0);
  SealRecord(rec.data(), std::string_view(rec).substr(kRecordHeaderSize));
  rec[kRecordHeaderSize + 9000] = static_cast<char>(rec[kRecordHeaderSize + 9000] ^ 0x10);
  earlier += rec;
  const QXRecordChecks stamped{true, 0, 0, 256, static_cast<uint32_t>(earlier.size())};
  env_.WriteFile("zone/Stor_0.CNK", earlier);
  TChunk chunk(Path("Stor_0.CNK"));
  chunk.SetRecordChecks(&stamped);
  QXRecBlock block("RData");
  ASSERT_EQ(chunk.Scan(256, 0, 0, 0, "", &block, kScanSelect), 1);
  ASSERT_EQ(block.Count(), 1);
  EXPECT_EQ(block.Items(0)->Value.size(), text.size());
  EXPECT_NE(block.Items(0)->Value, text);
}

TEST_F(ChunkTest, ChainThatLinksToItselfEndsWithAnError) {
  TChunk chunk(Path("Stor_0.CNK"));
  QXRecString a(2, 1, 3, "one", nullptr, -1);
  QXRecString b(2, 1, 3, "two", nullptr, -1);
  chunk.AppendRecord(a, false);
  const uint32_t second = chunk.AppendRecord(b, true);
  for (uint32_t target : {second, 256u}) {  // to itself, and back to the first record
    ASSERT_EQ(chunk.WriteLink(second, 0, target), 1);
    QXRecBlock got("RData");
    EXPECT_EQ(chunk.Scan(256, 0, 0, 0, "", &got, kScanSelect), kStatusDamaged);
    EXPECT_EQ(got.Count(), 2);
  }
}

TEST_F(ChunkTest, ForeignFileIsNeitherUsedNorRewritten) {
  env_.WriteFile("zone/Stor_0.CNK", std::string(300, 'x'));
  env_.WriteFile("zone/Stor_1.CNK", "HZ");  // shorter than a header
  TChunk foreign(Path("Stor_0.CNK"));
  TChunk torn(Path("Stor_1.CNK"));
  EXPECT_EQ(foreign.Status, kStoreErrMagic);
  EXPECT_EQ(torn.Status, kStatusDamaged);
  EXPECT_FALSE(foreign.Opened);
  QXRecString a(2, 1, 3, "v", nullptr, -1);
  EXPECT_EQ(foreign.AppendRecord(a, true), 0u);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(Path("Stor_0.CNK")), std::string(300, 'x'));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(Path("Stor_1.CNK")), "HZ");
}

TEST_F(ChunkTest, ChunkNumbersComeFromTheFileName) {
  const std::pair<const char*, int> cases[] = {
      {"/z/Stor_0.CNK", 0},  {"/z/Stor_12.CNK", 12}, {"Stor_65535.CNK", 65535}, {"/z/Stor_65536.CNK", -1},
      {"/z/Stor.CNK", -1},   {"/z/Stor_.CNK", -1},   {"/z/Stor_1x.CNK", -1},    {"/z.d/Stor_3", -1},
      {"/z/a.b_1.CNK", -1},  {"/z_1/Stor_4.CNK", 4},
  };
  for (const auto& [path, n] : cases) EXPECT_EQ(ChunkNumberFromPath(path), n) << path;
  TChunk nameless(Path("Storage.CNK"));
  EXPECT_EQ(nameless.Status, kStoreErrChunkNumber);
  EXPECT_FALSE(plat::fileio::FileExists(Path("Storage.CNK")));
}

TEST_F(ChunkTest, ChunkListKeepsChunksInTheZoneFolder) {
  const std::string ini = Path("database.ini");
  QXStrings items = {"/elsewhere/old/Stor_0.CNK", "Stor_1.CNK", "Stor_2.CNK,5,Old", ",7,no path",
                     "../../outside/Stor_3.CNK"};
  ASSERT_EQ(IniWriteList(ini, "StorageChunks", items), 5);
  QXStorageChunkAdapter list;
  ASSERT_EQ(list.Load(ini), 4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(list.ChunkByNumber(i), nullptr) << i;
    EXPECT_EQ(list.Items(i)->Name, Path("Stor_" + std::to_string(i) + ".CNK"));
  }
  EXPECT_EQ(list.Items(2)->Flags, 5);
  EXPECT_EQ(list.Items(2)->Title, "Old");
  EXPECT_FALSE(plat::fileio::DirExists(env_.Path("outside")));
  EXPECT_EQ(list.ChunkByNumber(4), nullptr);

  ASSERT_EQ(list.Save(ini), 4);
  QXStrings saved;
  IniReadList(ini, "StorageChunks", saved);
  EXPECT_EQ(saved, (QXStrings{Path("Stor_0.CNK"), Path("Stor_1.CNK"), "Stor_2.CNK,5,Old", Path("Stor_3.CNK")}));
  QXStorageChunkAdapter again;
  ASSERT_EQ(again.Load(ini), 4);
  EXPECT_EQ(again.Items(2)->Title, "Old");

  // A list whose item n is not chunk n does not hand out the wrong chunk.
  ASSERT_EQ(IniWriteList(ini, "StorageChunks", QXStrings{"Stor_1.CNK"}), 1);
  QXStorageChunkAdapter shifted;
  ASSERT_EQ(shifted.Load(ini), 1);
  EXPECT_EQ(shifted.ChunkByNumber(0), nullptr);
}
