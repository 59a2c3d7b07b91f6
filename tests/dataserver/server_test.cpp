// The word index server's life: parameters, blocks and their list, the
// interface's answers, indexing and the lookups that read it back.
#include <gtest/gtest.h>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

using Hits = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(DataServerTest, FirstInsertCreatesBlockZeroAndListsIt) {
  Conn c(ini_, sa_.get());
  EXPECT_EQ(c.s->GetFlags(), 0x410);
  // Without IDD nothing is stored, yet the connection has switched to
  // index mode and opened its block.
  EXPECT_EQ(c.Insert({1, {{"TXT", "hello"}}}, false), QR_NEEDS_IDD);
  EXPECT_EQ(c.s->GetFlags(), 0x1410);
  c.Close();
  EXPECT_EQ(Bytes(Block(0, "IND")).size(), 262208u);
  EXPECT_EQ(Bytes(Block(0, "CNK")).size(), 64u);
  EXPECT_EQ(IniReadString(ini_, "Server", "Count"), "1");
  EXPECT_EQ(IniReadString(ini_, "Server", "Data0"), zone_ + "/Block_0");
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");  // no damage, no log

  Conn d(ini_, sa_.get());
  ASSERT_EQ(d.Insert({7, {{"TXT", "hello world"}, {"NAME", "greeting"}}}), 1);
  EXPECT_EQ(d.Ids("TXT", "hello"), std::vector<uint32_t>{7});  // the open block through its caches
  d.Close();
  Conn e(ini_, sa_.get());
  EXPECT_EQ(e.Ids("TXT", "hello"), std::vector<uint32_t>{7});
  EXPECT_EQ(e.Ids("TXT", "HELLO"), std::vector<uint32_t>{7});
  EXPECT_EQ(e.Ids("NAME", "hello"), std::vector<uint32_t>{});  // another field
  EXPECT_EQ(e.Ids("NAME", "greet*"), std::vector<uint32_t>{7});
  EXPECT_EQ(e.Select("TXT", "nothing", nullptr), 1);  // unknown words answer an empty list
  EXPECT_EQ(e.s->GetFlags(), 0x410);
}

TEST_F(DataServerTest, ParametersComeFromTheInstallationOrTheDocumentedDefaults) {
  const std::string key = "SOFTWARE\\T\\P\\1\\DataSources\\QXDataServer46";
  struct Case {
    const char* vendor;
    std::vector<std::pair<const char*, int>> values;  // written under key when vendor is "T"
    uint32_t size_word, chunk, circuit, flags, kut, min_weight;
  } cases[] = {
      // No key: the documented defaults, never "every value -1".
      {"Nobody", {}, 19, 40, 10, 0, 1, 1},
      // The installation's key (HKLM defaults): whole signs and date ranges.
      {"Fernwhistle", {}, 32, 56, 10, 0, 1, 1},
      {"T", {{"SizeWordDef", 8}, {"ChunkSize", 20}}, 8, 32, 10, 0, 1, 1},
      // 32 bytes cannot hold a 19-byte word with a posting and the links.
      {"T", {{"ChunkSize", 20}}, 19, 40, 10, 0, 1, 1},
      {"T", {{"ChunkSize", 0}, {"CircuitLen", -5}}, 19, 40, 10, 0, 1, 1},
      // A chunk too small for the longest word grows to hold it.
      {"T", {{"SizeWordDef", 300}, {"ChunkSize", 40}}, 300, 12 + 304 + 8, 10, 0, 1, 1},
      {"T", {{"SizeWordDef", 5000}}, 300, 324, 10, 0, 1, 1},
      {"T", {{"Flags", 1}, {"Kut", 3}, {"MinWeight", -1}}, 19, 40, 10, 1, 3, 0xFFFFFFFFu},
  };
  for (const auto& t : cases) {
    plat::reg::DeleteKey(plat::reg::Root::LocalMachine, key);
    for (const auto& [name, v] : t.values)
      ASSERT_EQ(RegWriteInt(kHKLM, key, name, v), 1);
    Conn c(ini_, sa_.get(), nullptr, -1, t.vendor);
    EXPECT_EQ(c.s->ServerFlags(), t.flags) << t.vendor;
    EXPECT_EQ(c.s->SizeWordDef(), t.size_word) << t.vendor;
    EXPECT_EQ(c.s->ChunkSize(), t.chunk) << t.vendor;
    EXPECT_EQ(c.s->CircuitLen(), t.circuit) << t.vendor;
    EXPECT_EQ(c.s->Weights().Kut, t.kut) << t.vendor;
    EXPECT_EQ(c.s->Weights().MinWeight, t.min_weight) << t.vendor;
    EXPECT_FALSE(c.s->DebugOn()) << t.vendor;
    EXPECT_GE(c.s->ChunkSize(), qxserver::ChunkSizeFor(c.s->SizeWordDef()));
  }
}

TEST_F(DataServerTest, InfoDescribesTheTable) {
  Conn c(ini_, sa_.get());
  QXDataSet tables("");
  tables.Command = CMD_INFO;
  ASSERT_EQ(c.s->Execute(&tables), 1);
  EXPECT_EQ(tables.Flags, DS_PERSISTENT | DS_COMPLETE);
  ASSERT_NE(tables.RData, nullptr);
  EXPECT_EQ(tables.RData->Items(0)->Value, "tbIndex");
  EXPECT_EQ(tables.RData->Items(0)->Flags, CMD_SELECT | CMD_INSERT);
  QXDataSet fields("tbIndex");
  fields.Command = CMD_INFO;
  ASSERT_EQ(c.s->Execute(&fields), 1);
  ASSERT_NE(fields.RData, nullptr);
  EXPECT_EQ(fields.RowCount(), 4);
  EXPECT_EQ(fields.RData->Items(6)->Value, "IDD");
  EXPECT_EQ(fields.RData->Items(6)->Flags, FIELD_INT);
  EXPECT_TRUE(fields.Flags & DS_COMPLETE);
  QXDataSet other("");
  other.Command = CMD_DELETE;
  EXPECT_EQ(c.s->Execute(&other), 0);
}

TEST_F(DataServerTest, CommandsThatCannotRun) {
  struct Case {
    const char* what;
    int expect;
  };
  Conn c(ini_, sa_.get());
  // No IDD requested, an empty word, a word of separators only.
  QXDataSet no_idd("Z");
  no_idd.Command = CMD_SELECT;
  no_idd.SubjectArea = sa_.get();
  no_idd.Where->AddFieldFlags("TXT", "x", FIELD_RDATA);
  EXPECT_EQ(c.s->Execute(&no_idd), QR_NEEDS_IDD);
  EXPECT_EQ(c.Select("TXT", "", nullptr), QR_NEEDS_IDD);
  EXPECT_EQ(c.Select("TXT", "...", nullptr), QR_WORD_NOT_FOUND);
  QXDataSet no_area("Z");
  no_area.Command = CMD_INSERT;
  no_area.Params->AddField("IDD", "1");
  EXPECT_EQ(c.s->Execute(&no_area), 0);
  // A connection without a zone (the kernel's own) refuses commands.
  QXDataServerImpl* k = new QXDataServerImpl();
  ASSERT_EQ(k->Connect("Vendor=Fernwhistle\nAlias=Kernel"), 1);
  QXDataSet set("K");
  set.Command = CMD_INSERT;
  set.SubjectArea = sa_.get();
  set.Params->AddField("IDD", "1");
  EXPECT_EQ(k->Execute(&set), QR_NOT_OPEN);
  k->Disconnect();
  k->Release();
}

TEST_F(DataServerTest, SearchByIndexRecAndSignAndByIidAlone) {
  {
    Conn c(ini_, sa_.get());
    ASSERT_EQ(c.Insert({1, {{"TXT", "apple"}, {"NAME", "pear"}}}), 1);
    ASSERT_EQ(c.Insert({2, {{"NAME", "apple"}}}), 1);
    ASSERT_EQ(c.Insert({3, {{"FOLDER", "apple"}}}), 1);
  }
  Conn c(ini_, sa_.get());
  auto select = [&](std::vector<std::pair<const char*, const char*>> where) {
    QXDataSet set("Z");
    set.Command = CMD_SELECT;
    set.SubjectArea = sa_.get();
    set.Params->AddField("IDD", "");
    for (auto [n, v] : where) set.Where->AddField(n, v);
    EXPECT_EQ(c.s->Execute(&set), 1);
    std::vector<uint32_t> ids;
    for (int i = 0; set.IDs && i < set.IDs->Count(); ++i) ids.push_back(set.IDs->GetID(i));
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // RID 0: every field of the IID; a RID: that field only.
  EXPECT_EQ(select({{"Index", "WORDS"}, {"Sign", "apple"}}), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(select({{"Index", "WORDS"}, {"Rec", "NAME"}, {"Sign", "apple"}}), (std::vector<uint32_t>{2}));
  EXPECT_EQ(select({{"Index", "PLACES"}, {"Sign", "apple"}}), (std::vector<uint32_t>{3}));
  EXPECT_EQ(select({{"Index", "PLACES"}, {"Sign", "pear"}}), (std::vector<uint32_t>{}));
}

TEST_F(DataServerTest, WholeValuesAndSignsKeepTheirLengthAndTheBreakerKeepsItsLimit) {
  // The installation's parameters: words and signs of up to 32 bytes whole.
  const std::string sign = "2004.03.07 9:05:031234567ABCDEF0";  // 32 characters, as the data module cuts them
  const std::string range = "2004.01.05-2004.03.31";
  const std::string long_value(300, 'Q');
  QXWordsAdapter& wb = *sa_->WordBreaker;
  {
    Conn c(ini_, sa_.get(), nullptr, -1, "Fernwhistle");
    ASSERT_EQ(c.Insert({5, {{"KEY", sign}, {"TXT", "from " + range}}}), 1);
    ASSERT_EQ(c.Insert({6, {{"KEY", long_value}}}), 1);
    EXPECT_EQ(wb.MaxWordLen, 32);
  }
  Conn c(ini_, sa_.get(), nullptr, -1, "Fernwhistle");
  EXPECT_EQ(c.Ids("KEY", sign), std::vector<uint32_t>{5});
  EXPECT_EQ(c.Ids("KEY", sign.substr(0, 19)), std::vector<uint32_t>{});  // no cut sign matches
  EXPECT_EQ(c.Ids("TXT", range), std::vector<uint32_t>{5});
  // A whole value longer than a word is kept as its first SizeWordDef bytes.
  EXPECT_EQ(c.Ids("KEY", long_value), std::vector<uint32_t>{6});
  EXPECT_EQ(wb.MaxWordLen, 32);
  c.Close();

  // With the documented defaults (SizeWordDef 19) both sides cut alike.
  env_.WriteFile("zone2/database.ini", "");
  Conn d(env_.Path("zone2/database.ini"), sa_.get());
  ASSERT_EQ(d.Insert({8, {{"KEY", long_value}, {"TXT", range}}}), 1);
  EXPECT_EQ(d.Ids("KEY", long_value), (std::vector<uint32_t>{8}));
  EXPECT_EQ(d.Ids("TXT", range), std::vector<uint32_t>{8});
  EXPECT_EQ(d.Ids("TXT", range.substr(0, 19)), std::vector<uint32_t>{8});
  EXPECT_EQ(wb.MaxWordLen, 32);
}

TEST_F(DataServerTest, SameDocumentAgainAddsNoPosting) {
  Conn c(ini_, sa_.get());
  ASSERT_EQ(c.Insert({4, {{"TXT", "alpha beta"}}}), 1);
  ASSERT_EQ(c.Insert({4, {{"TXT", "alpha beta"}}}), 1);
  Hits h;
  ASSERT_EQ(c.Select("TXT", "alpha", &h), 1);
  EXPECT_EQ(h.size(), 1u);
  c.Close();
  // Reopening for indexing without a new chunk leaves the chunk file as it is.
  const std::string before = Bytes(Block(0, "CNK"));
  Conn d(ini_, sa_.get());
  ASSERT_EQ(d.Insert({4, {{"TXT", "alpha beta"}}}), 1);
  d.Close();
  EXPECT_EQ(Bytes(Block(0, "CNK")), before);
}

}  // namespace
