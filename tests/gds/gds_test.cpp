// The desktop-search bridge: query encoding, the reply and its fields, the
// ids it hands out, and the two sources driven through the data-source host
// and the kernel against a fake service on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "platform/registry.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxgds.h"
#include "search/Qxqueryproxy.h"
#include "tests/gds/FakeGds.h"
#include "tests/support/TestEnv.h"

namespace {

// Sixteen million seven hundred seventy-seven thousand two hundred twenty-one; masking it to 24
// bits leaves 5, so the tests can check that a large doc_id is never confused with the small id
// its low bits spell.
constexpr uint32_t kBig = (1u << 24) + 5;         // a doc_id beyond the 24-bit id
const std::string kMarch7 = "127231239030000000";  // 2004-03-07 9:05:03 as a file time

// Field order matches the element order Reply writes, so the brace-initialised rows below read as
// category, url, cache_url, title, snippet, from, time, doc_id.
struct Result {
  std::string category, url, cache_url, title, snippet, from, time, doc_id;
};

// An empty value writes no element at all, so a blank member of a Result row makes a result that
// lacks that child rather than one with an empty child.
std::string Element(const std::string& name, const std::string& value) {
  return value.empty() ? std::string() : "<" + name + ">" + value + "</" + name + ">";
}

// The count attribute is the number of rows passed in, chat rows included. Passing an empty decl
// drops the XML declaration, which the reply test uses to show that no charset means no
// conversion.
std::string Reply(const std::vector<Result>& results,
                  const std::string& decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") {
  // A reply with rows "web" and "chat" gets count="2" even though the parser later keeps only one
  // of them.
  std::string out = decl + "\n<results count=\"" + std::to_string(results.size()) + "\">\n";
  for (const auto& r : results)
    out += "<result>" + Element("category", r.category) + Element("url", r.url) +
           Element("cache_url", r.cache_url) + Element("title", r.title) + Element("snippet", r.snippet) +
           Element("from", r.from) + Element("time", r.time) + Element("doc_id", r.doc_id) + "</result>\n";
  return out + "</results>\n";
}

// Returns the field's value only when the lookup yields exactly one item; any other count shows up
// as "<N fields>". An expected "" therefore also proves the lookup produced a single, empty item
// rather than none.
std::string Field(const std::string& doc_id, int code) {
  QXRecBlock block;
  GetGdsField(doc_id, code, &block);
  return block.Count() == 1 ? block.Items(0)->Value : "<" + std::to_string(block.Count()) + " fields>";
}

// The cases show that the encoder escapes '-', '%', '&', '=' and '#' as uppercase %XX and turns
// space, tab, CR and LF each into '+'. Every byte below 32, 127 and every byte above 127 also
// becomes %XX.
TEST(GdsQuery, EncodesForTheUrl) {
  const struct {
    std::string query, encoded;
  } cases[] = {
      {"a-b c", "a%2Db+c"},
      {"50%", "50%25"},
      {"x&y=z#q", "x%26y%3Dz%23q"},
      {"tab\there\r\n", "tab+here++"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2 1", "%CF%F0%E8%E2%E5%F2+1"},  // Windows-1251 bytes above 127
      {std::string("\x01\x7F", 2), "%01%7F"},
  };
  // The raw query is streamed into the failure message so a failing row names its input.
  for (const auto& c : cases) EXPECT_EQ(EncodeGdsQuery(c.query), c.encoded) << c.query;
}

TEST(GdsReply, DropsChatResultsAndConvertsTexts) {
  const std::string privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  // Three of the four rows are chat results, so only the web row, doc_id "3", survives; index 1
  // and doc_id "1" both come back empty.
  ParseGdsReply(Reply({{"chat", "", "", "c1", "", "", "", "1"},
                       {"chat", "", "", "c2", "", "", "", "2"},
                       {"web", "http://a/", "", privet_utf8, "", "", "", "3"},
                       {"chat", "", "", "c3", "", "", "", "4"}}));
  // The reference names the shared parse result. The later ParseGdsReply calls refill the same
  // object, which is why `reply` is read again after each reparse.
  const TGdsSearchResult& reply = GdsSearchResult();
  ASSERT_EQ(reply.ResultCount(), 1);
  EXPECT_EQ(reply.Charset, "UTF-8");
  EXPECT_EQ(reply.GetField(0, "title"), privet_1251);
  EXPECT_EQ(reply.GetFieldByDocId("3", "title"), privet_1251);
  EXPECT_EQ(reply.GetField(1, "title"), "");
  EXPECT_EQ(reply.GetFieldByDocId("1", "title"), "");

  // Without a declaration the texts stay as they came.
  ParseGdsReply(Reply({{"web", "http://a/", "", privet_utf8, "", "", "", "3"}}, ""));
  EXPECT_EQ(reply.Charset, "");
  EXPECT_EQ(reply.GetField(0, "title"), privet_utf8);

  // With a windows-1251 declaration the title is already in the target charset and must come back
  // byte for byte.
  ParseGdsReply(Reply({{"web", "http://a/", "", privet_1251, "", "", "", "3"}},
                      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
  EXPECT_EQ(reply.GetField(0, "title"), privet_1251);
}

TEST(GdsReply, FieldsFollowTheCategory) {
  const std::string web_url = "http://www.example.org/" + std::string(52, 'p');  // 75 characters
  // A file name outside Windows-1251: shown with a stand-in, reached by its own bytes.
  const std::string file_utf8 = "/home/u/\xCE\xB1\xD0\xB4.txt";  // Greek alpha, Cyrillic de
  // The escaped tags in title and snippet must come out both decoded and stripped in GDS_TEXT, and
  // the email cache_url's &amp; must become a plain '&' in its source chain.
  ParseGdsReply(Reply({
      {"file", "/home/u/docs/report.txt", "", "Quarterly &lt;b&gt;report&lt;/b&gt;", "the &lt;b&gt;numbers&lt;/b&gt;",
       "", kMarch7, "10"},
      {"web", web_url, "", "Page", "snip", "", "78578207990000000", "11"},
      {"email", "", "http://127.0.0.1:4664/cache?event_id=1&amp;schema_id=2", "Re: lunch", "see you", "ann@example.org",
       "not a time", "12"},
      {"file", file_utf8, "", "t", "", "", "", "13"},
      {"other", "x", "", "T", "S", "F", kMarch7, "14"},
  }));
  // In the expected values, a file record splits its path at the last slash into NAME and FOLDER.
  // A web NAME longer than 60 characters is cut to its first 60 plus "..." (75 here). An
  // unparseable time yields empty date fields. The "other" category gets no source, name or
  // schema. An unknown code or unknown doc_id yields a single empty value.
  const struct {
    const char* doc_id;
    int code;
    std::string value;
  } cases[] = {
      {"10", GDS_SOURCE, "QXText|/home/u/docs/report.txt|"},
      {"10", GDS_TEXT, "Quarterly report\r\nthe numbers"},
      {"10", GDS_DATE, "2004.03.07"},
      {"10", GDS_TIME, "9:05:03"},
      {"10", GDS_DATETIME, "2004.03.07 9:05:03"},
      {"10", GDS_NAME, "report.txt"},
      {"10", GDS_FOLDER, "/home/u/docs"},
      {"10", GDS_SCHEMA, "FOLDER/L|NAME/B|DATE"},
      {"10", 5, ""},
      {"11", GDS_SOURCE, "QXHtml|" + web_url + "|"},
      {"11", GDS_NAME, web_url.substr(0, 60) + "..."},
      {"11", GDS_SCHEMA, "NAME/B|DATE"},
      {"11", GDS_DATETIME, "1850.01.02 23:59:59"},  // before 1899 the time still counts forward
      {"12", GDS_SOURCE, "QXHtml|http://127.0.0.1:4664/cache?event_id=1&schema_id=2|"},
      {"12", GDS_NAME, "Re: lunch"},
      {"12", GDS_FROM, "ann@example.org"},
      {"12", GDS_TITLE, "Re: lunch"},
      {"12", GDS_SCHEMA, "SUBJ/B|FROM|DATE"},
      {"12", GDS_DATE, ""},
      {"12", GDS_DATETIME, ""},
      {"13", GDS_SOURCE, "QXText|" + file_utf8 + "|"},
      {"13", GDS_NAME, "_\xE4.txt"},
      {"14", GDS_SOURCE, ""},
      {"14", GDS_NAME, ""},
      {"14", GDS_SCHEMA, ""},
      {"99", GDS_TITLE, ""},  // not in the reply
  };
  // Each failure reports the doc_id and field code of the row that failed.
  for (const auto& c : cases) EXPECT_EQ(Field(c.doc_id, c.code), c.value) << c.doc_id << " code " << c.code;
}

TEST(GdsReply, OnlyPathsAndWebAddressesBecomeChains) {
  const struct {
    const char* category;
    const char* url;
    const char* cache_url;
    const char* source;
  } cases[] = {
      {"file", "/srv/a b.txt", "", "QXText|/srv/a b.txt|"},
      {"file", "relative/a.txt", "", ""},
      {"file", "/a|QXHtml|/etc/passwd", "", ""},  // would add a hop
      {"file", "file:///etc/passwd", "", ""},
      {"web", "HTTPS://example.org/", "", "QXHtml|HTTPS://example.org/|"},
      {"web", "javascript:alert(1)", "", ""},
      {"web", "ftp://example.org/x", "", ""},
      {"web", "/etc/passwd", "", ""},
      {"email", "", "file:///home/u/mail", ""},
      {"email", "", "http://h/x|QXText|/etc/passwd", ""},
  };
  // Each row is parsed as a lone reply with doc_id "1", replacing the previous row's reply before
  // the source is read.
  for (const auto& c : cases) {
    ParseGdsReply(Reply({{c.category, c.url, c.cache_url, "t", "", "", "", "1"}}));
    EXPECT_EQ(Field("1", GDS_SOURCE), c.source) << c.category << " " << c.url << c.cache_url;
  }
}

// Asking for code 0 returns the whole record. The lists pin which codes each category carries:
// file records hold 8, web records hold neither 8, 9 nor 11, and email and unknown categories both
// add 9 and 11.
TEST(GdsReply, WholeRecordsHoldTheirCategorysCodes) {
  ParseGdsReply(Reply({{"file", "/a", "", "", "", "", "", "1"},
                       {"web", "http://a/", "", "", "", "", "", "2"},
                       {"email", "", "http://a/", "", "", "", "", "3"},
                       {"other", "", "", "", "", "", "", "4"}}));
  const struct {
    const char* doc_id;
    std::vector<int> codes;
  } cases[] = {
      {"1", {1, 2, 3, 4, 6, 8, 15, 16}},
      {"2", {1, 2, 3, 4, 6, 15, 16}},
      {"3", {1, 2, 3, 4, 6, 9, 11, 15, 16}},
      {"4", {1, 2, 3, 4, 6, 9, 11, 15, 16}},
  };
  for (const auto& c : cases) {
    QXRecBlock block;
    GetGdsField(c.doc_id, 0, &block);
    std::vector<int> codes;
    // RIDs are collected in the order the block yields them, so the comparison also fixes the
    // field order.
    for (const QXRecString* f : block) codes.push_back(f->RID);
    EXPECT_EQ(codes, c.codes) << c.doc_id;
  }
}

// The row "16777215" fits and keeps the top id. kBig therefore gets 16777214 and "0" gets
// 16777213. The second kBig row reuses 16777214, and "abc" gets 0.
TEST(GdsReply, IdsBeyondTwentyFourBitsGetFreeIds) {
  ParseGdsReply(Reply({{"web", "http://a/", "", "a", "", "", "", "7"},
                       {"web", "http://b/", "", "big", "", "", "", std::to_string(kBig)},
                       {"web", "http://c/", "", "top", "", "", "", "16777215"},
                       {"web", "http://d/", "", "zero", "", "", "", "0"},
                       {"web", "http://e/", "", "again", "", "", "", std::to_string(kBig)},
                       {"web", "http://f/", "", "word", "", "", "", "abc"},
                       {"web", "http://g/", "", "five", "", "", "", "5"}}));
  const TGdsSearchResult& reply = GdsSearchResult();
  // The ids of the doc_ids that fit are kept; the others get the highest
  // ids no result uses, the same doc_id the same id.
  const std::vector<uint32_t> ids = {7, 16777214, 16777215, 16777213, 16777214, 0, 5};
  // IdOf is indexed by result position, so the expected list follows the row order of the reply
  // above.
  for (int i = 0; i < reply.ResultCount(); ++i) EXPECT_EQ(reply.IdOf(i), ids[static_cast<size_t>(i)]) << i;
  // DocIdOf is the reverse map. An id handed to no result, such as 16777212, gives an empty
  // string.
  EXPECT_EQ(reply.DocIdOf(16777214), std::to_string(kBig));
  EXPECT_EQ(reply.DocIdOf(16777213), "0");
  EXPECT_EQ(reply.DocIdOf(5), "5");  // 2^24 + 5 does not land on 5
  EXPECT_EQ(reply.DocIdOf(16777212), "");
}

// The bridge sources through the data-source host, as the kernel drives them,
// against a fake service whose address is in the registry.
class GdsBridgeTest : public ::testing::Test {
 protected:
  // AppPath and GdsTimeouts are process-wide and tests change them, so they are saved here and put
  // back in TearDown. The sources are registered before the subject area is built, and the test
  // stops early if the area lacks a word breaker.
  void SetUp() override {
    saved_path_ = AppPath;
    saved_timeouts_ = GdsTimeouts;
    AppPath = env_.ProgramDir();
    AppParams = DefaultKernelConfig();
    RegisterGdsSources();
    area_ = std::make_unique<QXSubjectArea>(std::string(kDefaultSubjectArea));
    ASSERT_TRUE(area_->WordBreaker);
  }
  // Restores the saved globals and empties AppParams, so the next test starts from its own SetUp
  // values.
  void TearDown() override {
    AppPath = saved_path_;
    GdsTimeouts = saved_timeouts_;
    AppParams.clear();
  }
  // Starts the fake service with a reply and puts its address in the registry.
  void Serve(const std::string& reply, std::vector<std::string> more = {}) {
    // The caller's options go after --body. Each new FakeGdsService gets a fresh numbered log, so
    // after a second Serve, Log() shows only that service's requests.
    more.insert(more.begin(), {"--body", env_.WriteFile("reply.xml", reply)});
    service_ = std::make_unique<fwtest::FakeGdsService>(env_, more);
    ASSERT_GT(service_->Port(), 0);
    // The URL ends in "q=", so the bridge appends the encoded query; the logs show it then adds
    // &format=xml and, for searches, &num=1000.
    SetSearchUrl(service_->Url("/search?hl=en&q="));
  }
  static void SetSearchUrl(const std::string& url) {
    // A return of 1 is taken as a successful registry write; anything else stops the test.
    ASSERT_EQ(RegWriteString(kHKCU, kGdsRegKey, kGdsSearchUrlValue, url), 1);
  }
  // A word search for the "Server" source. The query travels in Where as TXT flagged FIELD_RDATA,
  // and an IDD parameter is asked for in return.
  std::unique_ptr<QXDataSet> Search(const std::string& query) {
    auto set = std::make_unique<QXDataSet>("Z");
    set->Command = CMD_SELECT;
    set->SourceName = "Server";
    set->SubjectArea = area_.get();
    set->Params->AddField("IDD", "");
    set->Where->AddFieldFlags("TXT", query, FIELD_RDATA);
    return set;
  }
  // A select on the storage table. params names what to fetch (RData, IDD, Count), and each where
  // pair becomes a plain field such as IDD, Name, RID or Flags.
  std::unique_ptr<QXDataSet> Select(const std::string& params, const std::vector<std::pair<std::string, std::string>>& where) {
    auto set = std::make_unique<QXDataSet>("Z");
    set->Command = CMD_SELECT;
    set->SourceName = "Storage";
    set->Table = "tbStorage";
    set->SubjectArea = area_.get();
    set->Params->AddField(params, "");
    for (const auto& [n, v] : where) set->Where->AddField(n, v);
    return set;
  }

  fwtest::TestEnv env_;
  std::string saved_path_;
  TGdsTimeouts saved_timeouts_;
  std::unique_ptr<QXSubjectArea> area_;
  std::unique_ptr<fwtest::FakeGdsService> service_;
};

TEST_F(GdsBridgeTest, ServerFindsIdsAndStorageTheirRecords) {
  const std::string doc = env_.WriteFile("docs/report.txt", "numbers");
  // The chunked framing checks that the client reassembles a chunked body. The chat row is
  // dropped, so two ids come back.
  Serve(Reply({{"file", doc, "", "Report", "the numbers", "", kMarch7, std::to_string(kBig)},
               {"web", "http://example.org/a", "", "Page", "snip", "", kMarch7, "42"},
               {"chat", "", "", "hi", "", "", "", "43"}}),
        {"--framing", "chunked"});
  QXDataSource server("GdsServer", "zone.ini");
  QXDataSource storage("GdsStorage", "zone.ini");
  ASSERT_EQ(server.Status, 1);
  ASSERT_NE(server.PersistentConnection, nullptr);
  ASSERT_NE(server.FindTable("tbIndex"), nullptr);
  EXPECT_EQ(server.FindTable("tbIndex")->Count(), 8);  // Index, Rec, Sign, IDD with their types
  ASSERT_NE(storage.FindTable("tbStorage"), nullptr);
  EXPECT_EQ(storage.FindTable("tbStorage")->Count(), 16);

  auto search = Search("a-b c");
  ASSERT_EQ(server.Execute(search.get()), 1);
  ASSERT_NE(search->IDs, nullptr);
  ASSERT_EQ(search->IDs->Count(), 2);
  const uint32_t big_id = search->IDs->GetEntry(0);
  // Unlike the ids test, no result here holds 16777215, so kBig receives the top id itself.
  EXPECT_EQ(big_id, 16777215u);  // a free 24-bit id, weight byte 0
  EXPECT_EQ(search->IDs->GetEntry(1), 42u);
  EXPECT_EQ(service_->Log(), "/search?hl=en&q=a%2Db+c&format=xml&num=1000\n");

  // The whole record of the large doc_id, by the id the search gave.
  auto record = Select("RData", {{"IDD", std::to_string(big_id)}});
  ASSERT_EQ(storage.Execute(record.get()), 1);
  EXPECT_EQ(record->FieldText("DD"), "QXText|" + doc + "|");
  EXPECT_EQ(record->FieldText("TXT"), "Report\r\nthe numbers");
  EXPECT_EQ(record->FieldText("NAME"), "report.txt");
  EXPECT_EQ(record->FieldText("DATETIME"), "2004.03.07 9:05:03");
  ASSERT_NE(record->FieldByName("FOLDER"), nullptr);
  EXPECT_TRUE(record->FieldByName("FOLDER")->Flags & FIELD_RDATA);
  EXPECT_EQ(record->FieldByName("FROM"), nullptr);  // not a field of a file record

  // One field, named or by record id.
  auto one = Select("RData", {{"IDD", "42"}, {"Name", "NAME"}});
  ASSERT_EQ(storage.Execute(one.get()), 1);
  EXPECT_EQ(one->FieldText("NAME"), "http://example.org/a");
  EXPECT_EQ(one->RData->Count(), 1);
  // RID 15 selects the schema field, which for a web record is "NAME/B|DATE".
  auto by_rid = Select("RData", {{"IDD", "42"}, {"RID", "15"}});
  ASSERT_EQ(storage.Execute(by_rid.get()), 1);
  EXPECT_EQ(by_rid->FieldText("SCHEMA"), "NAME/B|DATE");

  // The existence test keeps results whose file is still there.
  const auto exists = [&](uint32_t id) {
    auto test = Select("IDD", {{"IDD", std::to_string(id)}, {"Flags", "DF_ACTIVE"}});
    EXPECT_EQ(storage.Execute(test.get()), 1);
    return test->IDs && test->IDs->Count() == 1 && test->IDs->GetID(0) == id;
  };
  EXPECT_TRUE(exists(big_id));
  // A web result counts as existing; only file results are checked against the disk.
  EXPECT_TRUE(exists(42));
  EXPECT_FALSE(exists(kBig & kIdMask));  // 5: the low bits of the large doc_id name nothing
  EXPECT_FALSE(exists(43));              // a chat result
  // Deleting the document makes it inactive, yet the parsed reply still serves its fields.
  std::remove(doc.c_str());
  EXPECT_FALSE(exists(big_id));
  auto after = Select("RData", {{"IDD", std::to_string(big_id)}, {"Name", "TXT"}});
  ASSERT_EQ(storage.Execute(after.get()), 1);
  EXPECT_EQ(after->FieldText("TXT"), "Report\r\nthe numbers");  // its fields can still be read

  auto count = Select("Count", {});
  ASSERT_EQ(storage.Execute(count.get()), 1);
  // Two results survive the chat filter, so the count is 2.
  EXPECT_EQ(count->Result, 2);
}

TEST_F(GdsBridgeTest, FailuresAreStatusesNotEmptyAnswers) {
  QXDataSource server("GdsServer", "zone.ini");
  // No address: no bridge.
  EXPECT_FALSE(IsGdsAvailable());
  // With no search address in the registry, both the probe and the search fail.
  EXPECT_EQ(server.Execute(Search("x").get()), QR_EXECUTE_FAILED);

  // A 404 reply still shows the service is running, but the search itself must report failure, not
  // an empty result.
  Serve("<html>Not found</html>", {"--status", "404"});
  EXPECT_TRUE(IsGdsAvailable());  // the service answers
  EXPECT_EQ(server.Execute(Search("x").get()), QR_EXECUTE_FAILED);

  // Nothing listens on this port, so the connection is refused.
  SetSearchUrl("http://127.0.0.1:" + std::to_string(fwtest::ClosedPort()) + "/search?q=");
  EXPECT_FALSE(IsGdsAvailable());
  EXPECT_EQ(server.Execute(Search("x").get()), QR_EXECUTE_FAILED);

  SetSearchUrl("https://127.0.0.1:4664/search?q=");
  EXPECT_FALSE(IsGdsAvailable());

  fwtest::SilentServer silent;
  // Shortens both the probe and reply waits, so the silent server fails the test within 300 ms
  // each; TearDown restores the defaults.
  GdsTimeouts.ReplyMs = GdsTimeouts.ProbeReplyMs = 300;
  SetSearchUrl("http://127.0.0.1:" + std::to_string(silent.Port()) + "/search?q=");
  EXPECT_FALSE(IsGdsAvailable());
  EXPECT_EQ(server.Execute(Search("x").get()), QR_EXECUTE_FAILED);

  // Malformed commands never reach the service.
  Serve(Reply({{"web", "http://a/", "", "t", "", "", "", "1"}}));
  auto no_idd = Search("x");
  // Params without IDD is rejected before any request, as is an empty query.
  no_idd->Params->Clear();
  no_idd->Params->AddField("RData", "");
  EXPECT_EQ(server.Execute(no_idd.get()), QR_NEEDS_IDD);
  EXPECT_EQ(server.Execute(Search("").get()), QR_NEEDS_IDD);
  auto no_area = Search("x");
  no_area->SubjectArea = nullptr;
  EXPECT_EQ(server.Execute(no_area.get()), 0);
  // The fresh log is empty, showing none of the three malformed commands reached the service.
  EXPECT_EQ(service_->Log(), "");
  // A malformed reply is an empty answer.
  Serve("<results><result><doc_id>1</doc");
  auto broken = Search("x");
  ASSERT_EQ(server.Execute(broken.get()), 1);
  EXPECT_EQ(broken->IDs->Count(), 0);
}

// The whole path of a search in a bridge zone: the kernel opens the zone's
// sources by its server name and runs the data module's command texts of a
// word search, a record fetch, a source chain, an existence test and a count.
TEST_F(GdsBridgeTest, KernelSearchesABridgeZone) {
  Serve(Reply({{"web", "http://example.org/big", "", "Big one", "text", "", kMarch7, std::to_string(kBig)},
               {"email", "", "http://127.0.0.1:4664/cache?a=1&amp;b=2", "Mail", "body", "bob", kMarch7, "7"}}));
  auto kernel = std::make_unique<QXKernel>(DefaultKernelConfig());
  const int k = kernel->Connect("Kernel");
  // The zone is created with GdsServer as its server, so the kernel opens the bridge sources for
  // it.
  ASSERT_EQ(kernel->ExecSQL(k, "CREATE BASE ? ON ? WHERE TITLE=? AND SERVER=? AND SA=?",
                            QXStrings{"Desktop", env_.MakeDir("zones"), "t", "GdsServer",
                                      std::string(kDefaultSubjectArea)}),
            1)
      << kernel->GetConnectionStatus(k);
  ASSERT_EQ(kernel->FindDataBase("Desktop")->Flags, 7);
  const int c = kernel->Connect("Desktop");
  ASSERT_GT(c, 0);
  // Runs a kind of the data module's command table; answers the data set.
  const auto run = [&](int kind, const std::string& a1, const std::string& a2 = std::string()) -> QXDataSet* {
    QXCommandText cmd;
    EXPECT_TRUE(BuildKernelCommand(kind, a1, a2, std::string(), cmd)) << kind;
    const int h = kernel->ExecSQL(c, cmd.Text, cmd.Values);
    EXPECT_GT(h, 1000) << cmd.Text << " status " << kernel->GetConnectionStatus(c);
    QXDataSet* set = nullptr;
    if (h > 1000) {
      EXPECT_TRUE(kernel->Fetch(h, &set));
    }
    return set;
  };

  // The "TXT:" prefix is not part of the request: the log shows only "50% a-b", encoded.
  QXDataSet* ids = run(kKindFindWord, "TXT:50% a-b");
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->RowCount(), 2);
  const uint32_t big_id = ids->GetID(0);
  EXPECT_EQ(ids->GetID(1), 7u);
  EXPECT_EQ(service_->Log(), "/search?hl=en&q=50%25+a%2Db&format=xml&num=1000\n");

  QXDataSet* rec = run(kKindDocumentRecord, std::to_string(big_id));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->FieldText("TXT"), "Big one\r\ntext");
  EXPECT_EQ(rec->FieldText("NAME"), "http://example.org/big");
  QXDataSet* chain = run(kKindDocumentChain, "7");
  ASSERT_NE(chain, nullptr);
  // The cache_url's &amp; is decoded before it becomes the chain.
  EXPECT_EQ(chain->FieldText("DD"), "QXHtml|http://127.0.0.1:4664/cache?a=1&b=2|");
  QXDataSet* field = run(kKindDocumentField, "7", "FROM");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->FieldText("FROM"), "bob");
  QXDataSet* active = run(kKindIsActive, std::to_string(big_id));
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->RowCount(), 1);
  QXDataSet* count = run(kKindStoreCount, "");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->Result, 2);
}

// A bridge zone searched through the data module's search run: the whole
// query text goes to the service in one request, the results come back in
// the service's order.
TEST_F(GdsBridgeTest, DataModuleSearchesABridgeZone) {
  Serve(Reply({{"web", "http://example.org/big", "", "Big one", "text", "", kMarch7, std::to_string(kBig)},
               {"email", "", "http://127.0.0.1:4664/cache?a=1&amp;b=2", "Mail", "body", "bob", kMarch7, "7"}}));
  QXDataModule dm(DefaultKernelConfig());
  // RunSearch goes through the global TheDataModule, so it is pointed at the local module and
  // cleared at the end.
  TheDataModule = &dm;
  // This probe makes the first logged request: empty q, format=xml and no num.
  ASSERT_TRUE(IsGdsAvailable());
  ASSERT_TRUE(dm.CreateBase("Desktop", env_.MakeDir("zones"), "t", "GdsServer", std::string(kDefaultSubjectArea)));
  QXQueryProxy proxy("QueryProxy", dm.SubjectAreas->Find(std::string(kDefaultSubjectArea)), "50% a-b");
  proxy.ZoneName = "Desktop";
  proxy.Title = "50% a-b";
  // One RunSearch call sends the whole text once and keeps the service's order, so doc_id "7"
  // stays second.
  EXPECT_EQ(dm.RunSearch(&proxy, 0, nullptr), 1);
  ASSERT_EQ(proxy.Total, 2);
  EXPECT_EQ(proxy.Results.GetID(1), 7u);
  // After the availability probe, exactly one search request.
  EXPECT_EQ(service_->Log(), "/search?hl=en&q=&format=xml\n/search?hl=en&q=50%25+a%2Db&format=xml&num=1000\n");
  TheDataModule = nullptr;
}

}  // namespace
