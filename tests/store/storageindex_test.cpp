// Sort indexes: key forms, the pinned bytes of .srec and .sidx, sorting and
// range selection from the saved files, and saves that a crash interrupted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Storageindex.h"
#include "core/Storefile.h"
#include "core/Qxstatus.h"
#include "platform/fileio.h"
#include "platform/seam.h"
#include "tests/support/TestEnv.h"

namespace {

QXRecString Field(const std::string& name, const std::string& value, int flags = 0) {
  return QXRecString(name, value, flags);
}

std::vector<uint32_t> Ids(const TIDList& list) {
  std::vector<uint32_t> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list.GetID(i));
  return v;
}

TIDList List(std::initializer_list<uint32_t> ids) {
  TIDList l;
  for (uint32_t id : ids) l.Add(MakeIdEntry(id % 7, id));
  return l;
}

std::string Table(std::initializer_list<uint32_t> numbers) { return EncodeSortTable(std::vector<uint32_t>(numbers)); }

class SortIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { zone_ = env_.MakeDir("zone"); }
  fwtest::TestEnv env_{false};
  std::string zone_;
};

}  // namespace

TEST(SortIndexKeys, PadKeyForms) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
    int result;
  } cases[] = {
      {"SIZE", "1234", "0000001234", 1},       {"SIZE", "12345678901", "12345678901", 1},
      {"SIZE", "", "0000000000", 1},           {"TIME", "9:05:03", "09:05:03", 1},
      {"TIME", "19:05:03", "19:05:03", 1},     {"DATE", "2004.3.7", "2004.3.7", 0},
      {"NAME", "x", "x", 0},
  };
  for (const auto& c : cases) {
    std::string key = c.in;
    EXPECT_EQ(QXStorageIndex::PadKey(c.name, key), c.result) << c.name << " " << c.in;
    EXPECT_EQ(key, c.out) << c.name << " " << c.in;
  }
}

// A .srec line ends at CR LF, LF or CR alone; in a file with only one kind
// of line end the other is never found (the text is scanned once).
TEST(SortIndexKeys, LinesEndAtAnyCrOrLf) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\r\n", {"", ""}},
      {std::string(3000, 'k') + "\r" + "x\ry\r", {std::string(3000, 'k'), "x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeSortKeys(c.text), c.lines) << c.text.size() << " bytes";
  // Many lines with one kind of end each: all come back.
  for (const char* end : {"\r", "\n", "\r\n"}) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i) + end;
    const Lines lines = DecodeSortKeys(text);
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines.back(), "19999");
  }
}

TEST_F(SortIndexTest, SaveWritesPinnedFiles) {
  QXStorageIndex index("NAME", zone_);
  index.AddKey(3, Field("NAME", "b"));
  index.AddKey(1, Field("NAME", "C"));
  index.AddKey(5, Field("NAME", "a"));
  index.AddKey(4, Field("NAME", "two\r\nlines"));
  EXPECT_EQ(index.AddKey(2, Field("NAME", "binary", 0x200)), 0);
  ASSERT_EQ(index.Save(), 1);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.srec"), "a\r\nb\r\nC\r\ntwo  lines\r\n");
  // MaxId, then per id the key's line; document 2 has no key.
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.sidx"), Table({5, 2, kNoSortKey, 1, 3, 0}));
  EXPECT_EQ(Table({5, kNoSortKey}).substr(4), std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(DecodeSortTable(Table({5, 2, kNoSortKey})), (std::vector<uint32_t>{5, 2, kNoSortKey}));

  // Loaded again, every key keeps its document.
  QXStorageIndex again("NAME", zone_);
  again.Load();
  ASSERT_EQ(again.Keys.size(), 4u);
  EXPECT_EQ(again.Keys[0].Text, "a");
  EXPECT_EQ(again.Keys[0].Id, 5u);
  EXPECT_EQ(again.Keys[3].Id, 4u);
}

// What a save wrote goes to database.ini with the commit (lengths and sums
// of both files, pinned here); a reader compares the files with it: a file
// cut, grown, changed, zeroed or lost is damage, a read the disk refuses is
// no damage. An index the commit recorded nothing for (an earlier version)
// is read as it stands, its table only checked for its own shape.
TEST_F(SortIndexTest, SavesAreSummedForTheCommitAndReadersCheckThem) {
  EXPECT_EQ(SortFileSum(""), 0xfbfbc93bbd097d4dull);
  EXPECT_EQ(SortFileSum("a\r\nb\r\n"), 0x683aa0319079d692ull);
  EXPECT_EQ(EncodeSortSums({6, 0x1da7880b0e21a0afull, 12, 0xabull}), "6 1da7880b0e21a0af 12 00000000000000ab");
  QXSortSums back;
  ASSERT_TRUE(DecodeSortSums("6 1da7880b0e21a0af 12 00000000000000ab", back));
  EXPECT_EQ(back.SrecSum, 0x1da7880b0e21a0afull);
  EXPECT_FALSE(DecodeSortSums("6 1da7880b0e21a0af 12", back));
  EXPECT_FALSE(DecodeSortSums("6 1da7880b0e21a0af 12 ab more", back));

  const std::string ini = zone_ + "/database.ini";
  env_.WriteFile("zone/database.ini", "[DataBase]\r\nName=Z\r\n");
  QXStorageIndexAdapter adapter(zone_);
  adapter.SortRecs = "NAME,";
  adapter.AddKey(1, Field("NAME", "b"));
  adapter.AddKey(2, Field("NAME", "a"));
  ASSERT_TRUE(adapter.SaveAll());
  adapter.WriteSums();
  const std::string srec = fwtest::TestEnv::ReadFile(zone_ + "/NAME.srec");
  const std::string sidx = fwtest::TestEnv::ReadFile(zone_ + "/NAME.sidx");
  EXPECT_NE(fwtest::TestEnv::ReadFile(ini).find(
                "[SortKeys]\r\nNAME=" + EncodeSortSums({srec.size(), SortFileSum(srec), sidx.size(), SortFileSum(sidx)})),
            std::string::npos)
      << fwtest::TestEnv::ReadFile(ini);
  QXStorageIndex index("NAME", zone_);
  EXPECT_EQ(index.Verify(false), QR_OK);
  EXPECT_EQ(index.Verify(true), QR_OK);
  TIDList range;
  EXPECT_EQ(index.SelectRange("a", "z", range), 1);
  EXPECT_EQ(Ids(range).size(), 2u);

  struct Case {
    const char* what;
    const char* file;
    std::string bytes;  // "" with gone: the file deleted
    bool gone;
    bool seen_without_contents;  // the .sidx and the lengths alone tell it
  } cases[] = {
      {"keys cut", "NAME.srec", srec.substr(0, 2), false, true},
      {"a key changed", "NAME.srec", "a\r\nc\r\n", false, false},
      {"keys zeroed", "NAME.srec", std::string(srec.size(), '\0'), false, false},
      {"keys lost", "NAME.srec", "", true, true},
      {"table grown", "NAME.sidx", sidx + "1234", false, true},
      {"a table entry changed", "NAME.sidx", Table({2, 0, 0}), false, true},
      {"table lost", "NAME.sidx", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = zone_ + "/" + c.file;
    if (c.gone) std::remove(path.c_str());
    else env_.WriteFile(std::string("zone/") + c.file, c.bytes);
    QXStorageIndex damaged("NAME", zone_);
    std::string why;
    EXPECT_EQ(damaged.Verify(true, &why), kStatusZoneDamaged);
    EXPECT_NE(why.find(c.file), std::string::npos) << why;
    EXPECT_EQ(damaged.Verify(false), c.seen_without_contents ? kStatusZoneDamaged : QR_OK);
    TIDList ids;
    EXPECT_EQ(damaged.SelectRange("a", "z", ids), kStatusZoneDamaged);
    EXPECT_EQ(ids.Count(), 0);
    env_.WriteFile("zone/NAME.srec", srec);
    env_.WriteFile("zone/NAME.sidx", sidx);
  }
  // A read the disk refuses.
  setenv("FW_FAULT", "readeio@NAME.sidx", 1);
  plat::seam::Reload();
  QXStorageIndex unreadable("NAME", zone_);
  EXPECT_EQ(unreadable.Verify(false), kStatusReadFailed);
  unsetenv("FW_FAULT");
  plat::seam::Reload();
  // An index of an earlier version: no sums.
  env_.WriteFile("zone/database.ini", "[DataBase]\r\nName=Z\r\n");
  env_.WriteFile("zone/NAME.srec", "a\r\nc\r\n");
  QXStorageIndex earlier("NAME", zone_);
  EXPECT_EQ(earlier.Verify(true), QR_OK);
  env_.WriteFile("zone/NAME.sidx", sidx.substr(0, 6));
  QXStorageIndex torn("NAME", zone_);
  EXPECT_EQ(torn.Verify(false), kStatusZoneDamaged);
}

TEST_F(SortIndexTest, SaveWithoutKeysWritesNothing) {
  QXStorageIndex index("DATE", zone_);
  EXPECT_EQ(index.Save(), 1);
  EXPECT_TRUE(index.Clean);
  EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/DATE.srec"));
  EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/DATE.sidx"));
}

TEST_F(SortIndexTest, SortIdsKeepsEveryDocument) {
  QXStorageIndex index("SIZE", zone_);
  // Document 2 gets five keys, so there are more key lines than ids and its
  // last key (line 8) lies beyond the highest id. Document 4 has no key;
  // document 6 is saved on line 0.
  index.AddKey(1, Field("SIZE", "30"));
  index.AddKey(2, Field("SIZE", "91"));
  index.AddKey(2, Field("SIZE", "92"));
  index.AddKey(3, Field("SIZE", "10"));
  index.AddKey(2, Field("SIZE", "93"));
  index.AddKey(2, Field("SIZE", "94"));
  index.AddKey(2, Field("SIZE", "95"));
  index.AddKey(5, Field("SIZE", "20"));
  index.AddKey(6, Field("SIZE", "1"));
  ASSERT_EQ(index.Save(), 1);
  index.AddKey(7, Field("SIZE", "0"));  // not saved: sorts as a newer document

  TIDList ids = List({7, 4, 1, 2, 3, 5, 6, 0});
  ASSERT_EQ(index.SortIds(ids), 1);
  EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{6, 3, 5, 1, 2, 7, 4, 0}));
  EXPECT_EQ(ids.GetWeight(0), 6u);  // entries keep their weights

  // Without the files the list stays as it was.
  QXStorageIndex none("DATE", zone_);
  TIDList same = List({3, 1});
  EXPECT_EQ(none.SortIds(same), 0);
  EXPECT_EQ(Ids(same), (std::vector<uint32_t>{3, 1}));
}

TEST_F(SortIndexTest, DamagedTableNeitherCrashesNorDropsIds) {
  env_.WriteFile("zone/NAME.srec", "a\r\nb\r\n");
  env_.WriteFile("zone/NAME.sidx", Table({3, 0xFFFFFFF0u, 1, 1}) + "\x01");
  QXStorageIndex index("NAME", zone_);
  TIDList ids = List({1, 2, 3, 9});
  ASSERT_EQ(index.SortIds(ids), 1);
  EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{2, 1, 3, 9}));
  index.Load();
  ASSERT_EQ(index.Keys.size(), 1u);
  EXPECT_EQ(index.Keys[0].Id, 3u);  // line 1 names 2 and then 3: the later id wins
}

TEST_F(SortIndexTest, SelectRangeComparesBytesOfPaddedKeys) {
  QXStorageIndexAdapter adapter(zone_);
  adapter.SortRecs = "DATE, SIZE,";
  EXPECT_EQ(adapter.AddKey(1, Field("SIZE", "5")), 1);
  EXPECT_EQ(adapter.AddKey(2, Field("SIZE", "120")), 1);
  EXPECT_EQ(adapter.AddKey(3, Field("SIZE", "99999")), 1);
  EXPECT_EQ(adapter.AddKey(4, Field("TXT", "x")), 0);
  TIDList ids = List({3});
  ASSERT_EQ(adapter.SelectRange("SIZE", "10", "100000", ids), 1);
  EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{3, 2}));
  adapter.SaveAll();
  // The data module reads the saved files through a fresh adapter.
  QXStorageIndexAdapter reader(zone_);
  TIDList from_files;
  ASSERT_EQ(reader.SelectRange("SIZE", "0", "9", from_files), 1);
  EXPECT_EQ(Ids(from_files), (std::vector<uint32_t>{1}));
}

// Searches share the saved keys read once; a later save is seen at once.
TEST_F(SortIndexTest, RangesFromTheFilesFollowEverySave) {
  QXStorageIndexAdapter writer(zone_);
  writer.SortRecs = "SIZE,";
  ASSERT_EQ(writer.AddKey(1, Field("SIZE", "5")), 1);
  ASSERT_TRUE(writer.SaveAll());
  for (const char* f : {"SIZE.srec", "SIZE.sidx"}) {  // old stamps: the keys read are kept
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (zone_ + "/" + f).c_str(), old, 0), 0);
  }
  for (const std::vector<uint32_t>& want : {std::vector<uint32_t>{1}, std::vector<uint32_t>{1}}) {
    QXStorageIndexAdapter reader(zone_);
    TIDList ids;
    ASSERT_EQ(reader.SelectRange("SIZE", "0", "9", ids), 1);
    EXPECT_EQ(Ids(ids), want);
  }
  ASSERT_EQ(writer.AddKey(2, Field("SIZE", "7")), 1);
  ASSERT_TRUE(writer.SaveAll());
  QXStorageIndexAdapter reader(zone_);
  TIDList ids;
  ASSERT_EQ(reader.SelectRange("SIZE", "0", "9", ids), 1);
  EXPECT_EQ(Ids(ids), (std::vector<uint32_t>{1, 2}));
}

TEST_F(SortIndexTest, OnlyWholeSortRecsItemsGetAnIndex) {
  QXStorageIndexAdapter adapter(zone_);
  adapter.SortRecs = "DATETIME,NAME,";
  for (const char* name : {"TIME", "AME", "", "DATETIME,NAME"}) EXPECT_FALSE(adapter.IsSortRec(name)) << name;
  EXPECT_TRUE(adapter.IsSortRec("NAME"));
  EXPECT_EQ(adapter.AddKey(1, Field("TIME", "1:00:00")), 0);
  EXPECT_EQ(adapter.Count(), 0);
  // A name from a query never reaches outside the zone folder.
  TIDList ids = List({1});
  EXPECT_EQ(adapter.SortIds(ids, "../x"), 0);
  EXPECT_EQ(adapter.SelectRange("a/b", "", "z", ids), 0);
  EXPECT_EQ(adapter.Count(), 0);
}

TEST_F(SortIndexTest, PeriodicSaveKeepsKeysWithoutAClose) {
  QXStorageIndexAdapter adapter(zone_);
  adapter.SortRecs = "NAME,";
  adapter.SaveInterval = std::chrono::milliseconds(0);
  adapter.AddKey(1, Field("NAME", "x"));
  adapter.SaveIfDue();
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.srec"), "x\r\n");
  adapter.SaveInterval = std::chrono::hours(1);
  adapter.AddKey(2, Field("NAME", "y"));
  adapter.SaveIfDue();
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.srec"), "x\r\n");
}

TEST_F(SortIndexTest, InterruptedSaveIsRolledBackOrFinished) {
  const std::string old_srec = "a\r\nb\r\n";
  const std::string old_sidx = Table({2, 1, 0});
  const std::string new_srec = "a\r\nb\r\nc\r\n";
  const std::string new_sidx = Table({3, 1, 0, 2});
  struct Case {
    const char* what;
    bool srec_replaced;    // the crash came after the .srec was renamed
    bool sidx_new_there;   // ... and the new .sidx was complete
    std::string want_srec, want_sidx;
  } cases[] = {
      {"crash before any rename", false, true, old_srec, old_sidx},
      {"crash while writing the new table", false, false, old_srec, old_sidx},
      {"crash between the two renames", true, true, new_srec, new_sidx},
  };
  for (const Case& c : cases) {
    env_.WriteFile("zone/NAME.srec", c.srec_replaced ? new_srec : old_srec);
    env_.WriteFile("zone/NAME.sidx", old_sidx);
    if (!c.srec_replaced) env_.WriteFile("zone/NAME.srec.new", new_srec);
    if (c.sidx_new_there) env_.WriteFile("zone/NAME.sidx.new", new_sidx);
    QXStorageIndex index("NAME", zone_);
    index.Load();
    EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.srec"), c.want_srec) << c.what;
    EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/NAME.sidx"), c.want_sidx) << c.what;
    EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/NAME.srec.new")) << c.what;
    EXPECT_FALSE(plat::fileio::FileExists(zone_ + "/NAME.sidx.new")) << c.what;
  }
}

// A range read from the saved files (two binary searches where the keys
// stand in byte order, a walk where they do not) gives what a walk of the
// loaded keys gives, in the same order: ends equal to stored keys, repeated
// keys, an empty key, ranges outside the keys, an empty range, and ids that
// were already in the list.
TEST_F(SortIndexTest, RangeOfSavedKeysEqualsAWalkOfTheKeys) {
  QXStorageIndexAdapter writer(zone_);
  writer.SortRecs = "DATE,NAME,";
  const std::pair<uint32_t, const char*> dates[] = {{1, "2001.06.01"}, {2, "2003.06.01"}, {3, "1999.12.30"},
                                                    {4, ""},           {5, "2002.01.15"}, {6, "2003.06.01"},
                                                    {7, "2003.06.02"}};
  for (const auto& [id, value] : dates) ASSERT_EQ(writer.AddKey(id, Field("DATE", value)), 1);
  // Names in the sort's order are not in byte order ("a" before "B").
  const std::pair<uint32_t, const char*> names[] = {{1, "a"}, {2, "B"}, {3, "c"}, {4, "B"}};
  for (const auto& [id, value] : names) ASSERT_EQ(writer.AddKey(id, Field("NAME", value)), 1);
  ASSERT_TRUE(writer.SaveAll());
  writer.WriteSums();

  const struct {
    const char* field;
    const char* low;
    const char* high;
    std::initializer_list<uint32_t> already;
    std::vector<uint32_t> want;  // as a set; the order is the walk's
  } cases[] = {
      {"DATE", "2001.06.01", "2003.06.01", {}, {1, 2, 5, 6}},
      {"DATE", "2003.06.01", "2003.06.01", {}, {2, 6}},
      {"DATE", "2003.06.02", "2003.06.02", {}, {7}},
      {"DATE", "1999.12.30", "1999.12.30", {}, {3}},
      {"DATE", "", "1999.12.30", {}, {3, 4}},
      {"DATE", "", "", {}, {4}},
      {"DATE", "0", "9", {}, {1, 2, 3, 5, 6, 7}},
      {"DATE", "1000.01.01", "1500.01.01", {}, {}},
      {"DATE", "2100.01.01", "2200.01.01", {}, {}},
      {"DATE", "2002.01.16", "2003.05.31", {}, {}},
      {"DATE", "2003.06.01", "2001.06.01", {}, {}},
      {"DATE", "2001.06.01", "2003.06.01", {5, 9}, {1, 2, 5, 6, 9}},
      {"NAME", "B", "a", {}, {1, 2, 4}},
      {"NAME", "a", "c", {}, {1, 3}},
      {"NAME", "B", "B", {2}, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " [" + c.low + " " + c.high + "]");
    QXStorageIndexAdapter reader(zone_);
    TIDList from_files = List(c.already);
    ASSERT_EQ(reader.SelectRange(c.field, c.low, c.high, from_files), 1);
    QXStorageIndex loaded(c.field, zone_);
    loaded.Load();
    TIDList walked = List(c.already);
    ASSERT_EQ(loaded.SelectRange(c.low, c.high, walked), 1);
    EXPECT_EQ(Ids(from_files), Ids(walked));
    std::vector<uint32_t> got = Ids(from_files);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
}
