// The compound-file reader on files built here (both sector sizes, the
// mini-stream, nested storages, a DIFAT chain), on damaged variants of them,
// and on the office fixtures made by LibreOffice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataSources/cfb/CompoundFile.h"
#include "tests/cfb/CfbWriter.h"
#include "tests/support/TestEnv.h"

using cfb::CompoundFile;
using cfb::Status;

namespace {

// Fills n bytes deterministically from a linear congruential generator, keeping bits 16 to 23 of
// each state. The seed is first spread by a multiplication, so nearby seeds give unrelated
// contents. Each stream of a tree gets its own seed, so a stream read from the wrong sectors does
// not compare equal.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// A Word-like tree: big and small streams, an empty one, a Cyrillic name,
// nested storages, and enough elements for a multi-sector directory.
cfbtest::Node SampleTree() {
  using cfbtest::Storage;
  using cfbtest::Stream;
  // The sizes 4095 and 4096 sit on either side of the format's 4096-byte mini-stream cutoff, so
  // Exact is the smallest stream kept in regular sectors. Empty and EmptyStorage cover the zero
  // cases for a stream and for a storage.
  std::vector<cfbtest::Node> root{
      Stream("WordDocument", Pattern(10000, 1)),
      Stream("1Table", Pattern(700, 2)),
      Stream("\x05SummaryInformation", Pattern(4095, 3)),
      Stream("Exact", Pattern(4096, 4)),
      Stream("Empty", ""),
      Stream("\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82", Pattern(65, 5)),  // "Лист"
      Storage("ObjectPool", {Storage("_1234", {Stream("\x01Ole", Pattern(20, 6)), Stream("Contents", Pattern(5000, 7))}),
                             Storage("EmptyStorage", {})}),
  };
  // S0 to S12 hold 0, 97, …, 1164 bytes, all below the cutoff. With them the tree has 25 directory
  // entries counting the root. At four 128-byte entries per 512-byte sector, that fills seven v3
  // directory sectors, with slots 25 to 27 unused.
  for (int i = 0; i < 13; ++i) root.push_back(Stream("S" + std::to_string(i), Pattern(i * 97, 10 + i)));
  return cfbtest::Storage("Root Entry", std::move(root));
}

// Opens the image and reads every stream whole; answers the first failure.
Status OpenAndReadAll(const std::string& bytes, std::string* error = nullptr) {
  CompoundFile f;
  Status s = f.OpenBuffer(bytes);
  // The condition stops at the first non-Ok status, so nothing more is read after a failure. A
  // failed OpenBuffer skips the loop entirely.
  for (size_t i = 0; s == Status::Ok && i < f.Entries().size(); ++i) {
    std::string data;
    if (f.Entries()[i].IsStream()) s = f.ReadStream(f.Entries()[i], data);
  }
  // The error text is copied even on success; the damage tests only require it to be non-empty
  // after a failure.
  if (error) *error = f.Error();
  return s;
}

// Every stream of the tree read back through Find, whole and in ranges.
void ExpectTree(const CompoundFile& f, const cfbtest::Node& storage, const cfb::Entry& e) {
  // Child counts are compared first, so a missing or extra entry fails before the per-name
  // lookups. An ASSERT here leaves only this recursive call.
  ASSERT_EQ(e.children.size(), storage.children.size()) << e.name;
  for (const cfbtest::Node& n : storage.children) {
    const cfb::Entry* c = f.Find(n.name, e);
    ASSERT_NE(c, nullptr) << n.name;
    // parent is an index into Entries(), so taking that element's address checks that it is the
    // very entry e.
    EXPECT_EQ(&f.Entries()[c->parent], &e);
    if (n.storage) {
      EXPECT_EQ(c->kind, cfb::EntryKind::Storage);
      ExpectTree(f, n, *c);
      continue;
    }
    EXPECT_EQ(c->size, n.data.size()) << n.name;
    std::string got;
    ASSERT_EQ(f.ReadStream(*c, got), Status::Ok) << n.name << ": " << f.Error();
    EXPECT_EQ(got, n.data) << n.name;
    cfb::Stream st;
    ASSERT_EQ(f.OpenStream(*c, st), Status::Ok);
    // Offsets 63 and 511 sit one byte before a 64-byte mini-sector boundary and a 512-byte sector
    // boundary. The list also includes c->size itself and offsets past the end of short streams.
    // For WordDocument (10000 bytes) at 9990 the read gives 10 bytes; for 1Table (700 bytes) at
    // 4000 it gives 0.
    for (uint64_t off : {uint64_t{0}, uint64_t{63}, uint64_t{511}, uint64_t{4000}, uint64_t{9990}, c->size}) {
      char buf[1500];
      // Preset to a count no case expects, so the test sees Read overwrite it, including with 0 at
      // or past the end.
      size_t n_got = 99;
      ASSERT_EQ(st.Read(off, buf, sizeof buf, &n_got), Status::Ok);
      const size_t expect = off < c->size ? std::min<size_t>(sizeof buf, c->size - off) : 0;
      ASSERT_EQ(n_got, expect) << n.name << " at " << off;
      // The substr start is clamped because std::string::substr throws when its position is beyond
      // the size.
      EXPECT_EQ(std::string(buf, n_got), n.data.substr(std::min<size_t>(off, n.data.size()), expect));
    }
  }
  EXPECT_EQ(f.Find("no such", e), nullptr);
}

// One CfbLayouts case: a label used as the test name, and the writer options the sample image is
// built with.
struct Layout {
  const char* label;
  cfbtest::Options options;
};

class CfbLayouts : public testing::TestWithParam<Layout> {};

TEST_P(CfbLayouts, ReadsEveryStreamFromBufferAndFile) {
  const cfbtest::Node tree = SampleTree();
  const cfbtest::Built b = cfbtest::Build(tree, GetParam().options);
  fwtest::TestEnv env(false);
  // The same image goes to disk so that Open(path) and OpenBuffer are both checked against the
  // tree.
  const std::string path = env.WriteFile("t.cfb", b.bytes);
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "buffer");
    CompoundFile f;
    ASSERT_EQ(from_file ? f.Open(path) : f.OpenBuffer(b.bytes), Status::Ok) << f.Error();
    EXPECT_EQ(f.Root().kind, cfb::EntryKind::Root);
    EXPECT_GT(f.Root().size, 0u);  // the small streams sit in the mini-stream
    ExpectTree(f, tree, f.Root());
    // Elements are listed in directory order.
    std::vector<std::string> names;
    // children holds indices into Entries() in directory order. Names are ordered by length first,
    // so the two-character S0 comes first and the 19-character summary stream last.
    for (size_t i : f.Root().children) names.push_back(f.Entries()[i].name);
    EXPECT_EQ(names.front(), "S0");
    EXPECT_EQ(names.back(), "\x05SummaryInformation");
    // A storage is no stream.
    std::string data;
    // Find with one argument looks under the root. ObjectPool is a storage, and ReadStream answers
    // NotFound for it.
    EXPECT_EQ(f.ReadStream(*f.Find("ObjectPool"), data), Status::NotFound);
  }
}

// v3 uses the default options; the other layouts set the options positionally. Whatever the fourth
// option writes into the image, every stream must still read back with its exact size. Test names
// come from the label, so labels must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(All, CfbLayouts,
                         testing::Values(Layout{"v3", {}}, Layout{"v4", {12, 4, 0, 0}},
                                         Layout{"v3_difat", {9, 3, 240, 0}},
                                         Layout{"v3_size_high_garbage", {9, 3, 0, 0xDEADBEEF}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CfbSignature, PlainFilesAreNotCompound) {
  CompoundFile f;
  // A buffer that is empty, or that has eight bytes without the signature, is refused as
  // NotCompoundFile rather than Damaged, and the object stays closed.
  EXPECT_EQ(f.OpenBuffer(""), Status::NotCompoundFile);
  EXPECT_EQ(f.OpenBuffer(std::string("\x09\x08\x10\x00\x00\x06\x05\x00", 8)), Status::NotCompoundFile);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(CompoundFile::HasSignature(cfbtest::Build(SampleTree()).bytes));
  // A missing path is an I/O failure, distinct from an existing file that lacks the signature.
  EXPECT_EQ(f.Open("/nonexistent/x.doc"), Status::IoError);
  fwtest::TestEnv env(false);
  // IsCompoundFile checks a file by path, while HasSignature checks a buffer in memory.
  EXPECT_FALSE(CompoundFile::IsCompoundFile(env.WriteFile("plain.txt", "hello")));
  EXPECT_TRUE(CompoundFile::IsCompoundFile(env.WriteFile("c.doc", cfbtest::Build(SampleTree()).bytes)));
}

// Each damage must end in Damaged (from Open or from reading a stream) with a
// message, never a crash, a hang or success.
struct Damage {
  const char* label;
  cfbtest::Options options;
  // Edits the built image in place, using the writer's record in Built of where sectors and
  // entries landed.
  std::function<void(cfbtest::Built&)> apply;
};

class CfbDamage : public testing::TestWithParam<Damage> {};

TEST_P(CfbDamage, FailsWithDamaged) {
  cfbtest::Built b = cfbtest::Build(SampleTree(), GetParam().options);
  // The undamaged image must read cleanly first, so any failure after apply comes from that edit
  // alone.
  ASSERT_EQ(OpenAndReadAll(b.bytes), Status::Ok);
  GetParam().apply(b);
  std::string error;
  // Streams are read as well as opened, because damage to stream chains, mini-stream links and
  // sizes only shows when a stream is read.
  EXPECT_EQ(OpenAndReadAll(b.bytes, &error), Status::Damaged);
  EXPECT_FALSE(error.empty());
}

using B = cfbtest::Built;
// kV4 and kDifat match the v4 and v3_difat layouts above.
const cfbtest::Options kV3{}, kV4{12, 4, 0, 0}, kDifat{9, 3, 240, 0};
// Byte offsets inside a 128-byte directory entry, as the format lays it out: left sibling, right
// sibling, child, starting sector, and the 64-bit size, whose high half is at kSize + 4. The edits
// below also touch offset 64 (the name length in bytes) and offset 66 (the object type, where 5
// marks the root).
constexpr size_t kLeft = 68, kRight = 72, kChild = 76, kStart = 116, kSize = 120;

// The header is the first 512 bytes of the image, so its fields are edited by absolute offset.
// Directory entries, by contrast, go through EntryOffset or SetEntry32.
void SetHeader16(B& b, size_t at, uint32_t v) { cfbtest::Put16(b.bytes, at, v); }
void SetHeader32(B& b, size_t at, uint32_t v) { cfbtest::Put32(b.bytes, at, v); }

// Header offsets used below, as the format defines them: 26 major version, 28 byte-order mark, 30
// sector shift (v3 needs 9), 32 mini-sector shift, 44 FAT sector count, 48 first directory sector,
// 56 mini-stream cutoff, 68 first DIFAT sector, and from 76 the FAT sector list held in the
// header. In a 512-byte DIFAT sector, the link to the next DIFAT sector is its last four bytes, at
// 508.
const Damage kDamages[] = {
    // Header.
    {"short_header", kV3, [](B& b) { b.bytes.resize(300); }},
    {"version_5", kV3, [](B& b) { SetHeader16(b, 26, 5); }},
    {"byte_order", kV3, [](B& b) { SetHeader16(b, 28, 0xFEFF); }},
    {"sector_shift_10", kV3, [](B& b) { SetHeader16(b, 30, 10); }},
    {"sector_shift_32", kV3, [](B& b) { SetHeader16(b, 30, 32); }},
    {"mini_shift", kV3, [](B& b) { SetHeader16(b, 32, 7); }},
    {"mini_cutoff", kV3, [](B& b) { SetHeader32(b, 56, 512); }},
    {"fat_count_zero", kV3, [](B& b) { SetHeader32(b, 44, 0); }},
    {"fat_count_huge", kV3, [](B& b) { SetHeader32(b, 44, 0xFFFFFFF0); }},
    {"fat_sector_out_of_range", kV3, [](B& b) { SetHeader32(b, 76, 0x00FFFFFF); }},
    {"fat_sector_twice", kDifat, [](B& b) { SetHeader32(b, 80, b.fat_sectors[0]); }},
    {"difat_out_of_range", kDifat, [](B& b) { SetHeader32(b, 68, 0x7FFFFFFF); }},
    {"difat_end_too_early", kDifat, [](B& b) { SetHeader32(b, 68, cfbtest::kEnd); }},
    {"difat_loop", kDifat,
     [](B& b) { cfbtest::Put32(b.bytes, b.SectorOffset(b.difat_sectors[0]) + 508, b.difat_sectors[0]); }},
    // FAT chains.
    {"directory_self_loop", kV3, [](B& b) { b.SetFat(b.dir_start, b.dir_start); }},
    {"directory_loop", kV3, [](B& b) { b.SetFat(b.dir_start + 2, b.dir_start + 1); }},
    {"directory_loop_v4", kV4, [](B& b) { b.SetFat(b.dir_start, b.dir_start); }},
    {"directory_start_free", kV3, [](B& b) { SetHeader32(b, 48, cfbtest::kFree); }},
    {"directory_start_end", kV3, [](B& b) { SetHeader32(b, 48, cfbtest::kEnd); }},
    {"stream_loop", kV3, [](B& b) { b.SetFat(b.start.at("WordDocument") + 5, b.start.at("WordDocument") + 1); }},
    {"stream_loop_v4", kV4, [](B& b) { b.SetFat(b.start.at("WordDocument") + 1, b.start.at("WordDocument")); }},
    {"stream_free_link", kV3, [](B& b) { b.SetFat(b.start.at("WordDocument") + 3, cfbtest::kFree); }},
    {"stream_link_out_of_range", kV3, [](B& b) { b.SetFat(b.start.at("Exact"), 0x00FFFFFF); }},
    {"stream_chain_short", kV3, [](B& b) { b.SetFat(b.start.at("ObjectPool/_1234/Contents") + 2, cfbtest::kEnd); }},
    {"stream_start_out_of_range", kV3, [](B& b) { b.SetEntry32("WordDocument", kStart, 0x00FFFFFF); }},
    {"ministream_loop", kV3, [](B& b) { b.SetFat(b.start.at("") + 1, b.start.at("")); }},
    {"ministream_start_out_of_range", kV3, [](B& b) { b.SetEntry32("", kStart, 0x123456); }},
    {"minifat_loop", kV3, [](B& b) { b.SetMiniFat(b.start.at("1Table") + 3, b.start.at("1Table")); }},
    {"minifat_self_loop", kV4, [](B& b) { b.SetMiniFat(b.start.at("1Table"), b.start.at("1Table")); }},
    {"mini_start_out_of_range", kV3, [](B& b) { b.SetEntry32("1Table", kStart, 50000); }},
    {"minifat_chain_loop", kV3, [](B& b) { b.SetFat(b.minifat_start, b.minifat_start); }},
    // Directory tree.
    {"child_out_of_range", kV3, [](B& b) { b.SetEntry32("", kChild, 9999); }},
    {"sibling_out_of_range", kV3, [](B& b) { b.SetEntry32("WordDocument", kRight, 0x7FFFFFFF); }},
    {"sibling_self", kV3, [](B& b) { b.SetEntry32("WordDocument", kLeft, b.dir_id.at("WordDocument")); }},
    {"sibling_to_root", kV3, [](B& b) { b.SetEntry32("Empty", kRight, 0); }},
    {"child_to_parent", kV3, [](B& b) { b.SetEntry32("ObjectPool/_1234", kChild, b.dir_id.at("ObjectPool")); }},
    {"shared_subtree", kV3,
     [](B& b) { b.SetEntry32("ObjectPool/EmptyStorage", kChild, b.dir_id.at("ObjectPool/_1234/Contents")); }},
    {"unused_slot_reached", kV3, [](B& b) { b.SetEntry32("ObjectPool/EmptyStorage", kChild, 26); }},
    {"root_not_first", kV3, [](B& b) { b.bytes[b.EntryOffset("") + 66] = 1; }},
    {"second_root", kV3, [](B& b) { b.bytes[b.EntryOffset("Empty") + 66] = 5; }},
    {"name_too_long", kV3, [](B& b) { cfbtest::Put16(b.bytes, b.EntryOffset("Exact") + 64, 66); }},
    {"name_odd_length", kV3, [](B& b) { cfbtest::Put16(b.bytes, b.EntryOffset("Exact") + 64, 5); }},
    // Sizes.
    {"huge_size_v4", kV4, [](B& b) { b.SetEntry32("WordDocument", kSize + 4, 0x40000000); }},
    {"huge_size_v3", kV3, [](B& b) { b.SetEntry32("WordDocument", kSize, 0xFFFFFFF0); }},
    {"size_beyond_chain", kV3, [](B& b) { b.SetEntry32("WordDocument", kSize, 12000); }},
    {"small_size_beyond_chain", kV3, [](B& b) { b.SetEntry32("S1", kSize, 4000); }},
    {"ministream_size_huge", kV3, [](B& b) { b.SetEntry32("", kSize, 0x7FFFFFFF); }},
    {"ministream_size_beyond_chain", kV4, [](B& b) { b.SetEntry32("", kSize, 8 * 4096 + 1); }},
    // Truncation.
    {"truncated_half", kV3, [](B& b) { b.bytes.resize(b.bytes.size() / 2); }},
    {"truncated_last_sector", kV4, [](B& b) { b.bytes.resize(b.bytes.size() - 100); }},
    {"truncated_to_header", kV3, [](B& b) { b.bytes.resize(512); }},
};

// Each row becomes one test. For example, size_beyond_chain claims 12000 bytes for WordDocument,
// while its 20-sector chain holds 10240. unused_slot_reached points a child link at slot 26, past
// the 25 entries in use.
INSTANTIATE_TEST_SUITE_P(All, CfbDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.label); });

// fwtool cfb lists a file's elements and copies a stream out, escaping
// control bytes in names both ways.
TEST(CfbFwtool, ListsAndDumps) {
  fwtest::TestEnv env(false);
  // A small tree keeps the listing short: one stream below the cutoff, and one storage holding a
  // 5000-byte stream whose name starts with a control byte.
  const cfbtest::Node tree = cfbtest::Storage(
      "Root Entry", {cfbtest::Stream("Book", "abc"), cfbtest::Storage("ObjectPool", {cfbtest::Stream("\x01Ole", Pattern(5000, 1))})});
  const cfbtest::Built b = cfbtest::Build(tree);
  const std::string path = env.WriteFile("t.xls", b.bytes);
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({tool, "cfb", path}, &out), 0);
  // Each line is size, a tab, then the path. A storage shows '-' and a trailing slash, and the
  // control byte is printed as a backslash followed by x01.
  EXPECT_EQ(out, "3\tBook\n-\tObjectPool/\n5000\tObjectPool/\\x01Ole\n");
  // The stream is named in the same escaped form the listing prints.
  ASSERT_EQ(fwtest::RunProgram({tool, "cfb", path, "ObjectPool/\\x01Ole"}, &out), 0);
  EXPECT_EQ(out, Pattern(5000, 1));
  // RunProgram's third argument is the child's stdin, left empty here. A missing stream exits with
  // 1 and a message on stderr.
  EXPECT_EQ(fwtest::RunProgram({tool, "cfb", path, "Workbook"}, &out, "", &err), 1);
  EXPECT_NE(err.find("no stream"), std::string::npos);
  cfbtest::Built bad = b;
  // Linking the first directory sector to itself in the FAT makes the directory chain loop; the
  // tool passes on the reader's error and exits 1.
  bad.SetFat(bad.dir_start, bad.dir_start);
  EXPECT_EQ(fwtest::RunProgram({tool, "cfb", env.WriteFile("bad.xls", bad.bytes)}, &out, "", &err), 1);
  EXPECT_NE(err.find("loop"), std::string::npos);
}

// The fixtures LibreOffice wrote: the streams the converters open are found
// and read, and the Word files keep their small streams in the mini-stream.
TEST(CfbFixtures, OfficeStreams) {
  struct Case {
    const char* file;
    std::vector<const char*> streams;
    std::vector<const char*> small;  // below the cutoff: read from the mini-stream
  };
  // Only the names in small are checked against the cutoff. table.doc keeps WordDocument in
  // regular sectors, and the files with a Book stream list none.
  const Case cases[] = {
      {"office/latin.doc", {"WordDocument", "1Table"}, {"WordDocument", "1Table"}},
      {"office/cyrillic.doc", {"WordDocument", "1Table"}, {"WordDocument", "1Table"}},
      {"office/table.doc", {"WordDocument", "1Table"}, {"1Table"}},
      {"office/book97.xls", {"Workbook"}, {"Workbook"}},
      {"office/book95.xls", {"Book"}, {}},
      {"office/bookdual.xls", {"Book", "Workbook"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CompoundFile f;
    ASSERT_EQ(f.Open(fwtest::Fixture(c.file)), Status::Ok) << f.Error();
    for (const char* name : c.streams) {
      const cfb::Entry* e = f.Find(name);
      ASSERT_NE(e, nullptr) << name;
      ASSERT_TRUE(e->IsStream());
      std::string data;
      ASSERT_EQ(f.ReadStream(*e, data), Status::Ok) << f.Error();
      // The data must match the directory size exactly. At least four bytes are required before
      // the magic-number checks index into data.
      ASSERT_EQ(data.size(), e->size);
      ASSERT_GE(data.size(), 4u);
      if (std::string(name) == "WordDocument") {
        // The file information block starts with the Word 97 magic number.
        EXPECT_EQ(static_cast<unsigned char>(data[0]), 0xEC);
        EXPECT_EQ(static_cast<unsigned char>(data[1]), 0xA5);
      } else if (std::string(name) != "1Table") {
        // A workbook stream starts with a BOF record.
        EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x09);
      }
    }
    // Every name in small also appears in streams for these fixtures, so Find has already
    // succeeded for it above.
    for (const char* name : c.small) EXPECT_LT(f.Find(name)->size, 4096u) << name;
    if (!c.small.empty()) {
      // The root entry holds the mini-stream, so a file with any small stream has a root of
      // nonzero size.
      EXPECT_GT(f.Root().size, 0u);
    }
  }
}

}  // namespace
