// The order of a search's results by relevance, through the results class
// every display uses (QXSearchResults): best first, equal relevance by id
// descending (the document stored last first), Z-A the same list reversed;
// the cut keeps the heaviest results and orders what it kept; a search that
// finds nothing shows nothing in either order. A small zone of texts whose
// relevance for one word falls into groups of equal bytes.
#include <gtest/gtest.h>

#include <utime.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxresults.h"
#include "search/Qxsearchsteps.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr const char* kOrderZone = "Order";

// Three relevance groups for "kiwi": the same text gives the same byte
// (a's weigh most, then b's, then c's). Each file is added by an update of
// its own, in this order, so ids ascend with the names.
struct OrderDoc {
  const char* name;
  const char* text;
};
const OrderDoc kOrderDocs[] = {
    {"a1.txt", "kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi lime"},
    {"a2.txt", "kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi lime"},
    {"a3.txt", "kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi kiwi lime"},
    {"b1.txt", "kiwi kiwi kiwi kiwi lime"},
    {"c1.txt", "kiwi lime"},
    {"c2.txt", "kiwi lime"},
    {"x1.txt", "lime only"},
};

class ResultOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    const std::string docs = env_->MakeDir("docs");
    dm_ = new QXDataModule(DefaultKernelConfig());
    TheDataModule = dm_;
    bool ok = dm_->CreateBase(kOrderZone, env_->MakeDir("zones"), "", "QXDataServer46", "Documents");
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ok = ok && dm_->SetZoneDescriptors(kOrderZone, include, exclude, "");
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* text = settings.FindSourceForType(".TXT");
    ok = ok && text;
    if (text) settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
    ok = ok && settings.SaveSelectionToZone(dm_->GetZoneInfo(kOrderZone)->Path);
    for (const OrderDoc& d : kOrderDocs) {
      const std::string p = env_->WriteFile(std::string("docs/") + d.name, std::string(d.text) + "\n");
      struct utimbuf t = {1000000000, 1000000000};
      utime(p.c_str(), &t);
      ok = ok && dm_->UpdateZone(kOrderZone) && dm_->LastRun.Added == 1;
    }
    built_ = ok;
  }
  static void TearDownTestSuite() {
    TheDataModule = nullptr;
    delete dm_;
    dm_ = nullptr;
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(built_) << "the zone could not be built"; }

  static QXSearchRequest Request(const std::string& query, QXSearchOrder order, int keep = INT_MAX) {
    QXSearchRequest r;
    r.Query = query;
    r.Zone = kOrderZone;
    r.Area = dm_->SubjectAreas->Find(dm_->Zones->Find(kOrderZone)->SubjectAreaName);
    r.Order = std::move(order);
    r.Keep = keep;
    return r;
  }
  // The file names of the results in the order they are shown, read as a
  // display reads them.
  static std::vector<std::string> Shown(const QXSearchResults& results) {
    std::vector<std::string> names;
    for (const QXResultView& v : results.ReadPage(0, results.Count())) names.push_back(v.Loaded ? v.Name : "?");
    return names;
  }
  // The relevance byte of each result, in the order shown.
  static std::vector<uint32_t> Bytes(const QXSearchResults& results) {
    std::vector<uint32_t> bytes;
    for (uint32_t e : results.Page(0, results.Count())) bytes.push_back(e >> 24);
    return bytes;
  }

  static fwtest::TestEnv* env_;
  static QXDataModule* dm_;
  static bool built_;
};

fwtest::TestEnv* ResultOrder::env_ = nullptr;
QXDataModule* ResultOrder::dm_ = nullptr;
bool ResultOrder::built_ = false;

const QXSearchOrder kBestFirst{QXSearchOrder::kRelevance, "", false};
const QXSearchOrder kWorstFirst{QXSearchOrder::kRelevance, "", true};

TEST_F(ResultOrder, TheFixtureHasTiesAndIdsInNameOrder) {
  // Found as the search leaves them: by id. The walk stored the files in
  // the order of their names, and each group's texts weigh alike.
  QXSearchResults results;
  ASSERT_EQ(results.Run(*dm_, Request("kiwi", {})), QR_OK);
  ASSERT_EQ(Shown(results), (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt", "b1.txt", "c1.txt", "c2.txt"}));
  const std::vector<uint32_t> b = Bytes(results);
  EXPECT_EQ(b[0], b[1]);
  EXPECT_EQ(b[1], b[2]);
  EXPECT_GT(b[2], b[3]);
  EXPECT_GT(b[3], b[4]);
  EXPECT_EQ(b[4], b[5]);
}

TEST_F(ResultOrder, ByRelevanceTiesByIdDescendingZAReversedAndTheCut) {
  const struct Case {
    const char* what;
    std::string query;
    QXSearchOrder order;
    int keep;
    std::vector<std::string> shown;
    bool truncated;
  } cases[] = {
      {"best first, ties by id descending", "kiwi", kBestFirst, INT_MAX,
       {"a3.txt", "a2.txt", "a1.txt", "b1.txt", "c2.txt", "c1.txt"}, false},
      {"Z-A: the same list reversed", "kiwi", kWorstFirst, INT_MAX,
       {"c1.txt", "c2.txt", "b1.txt", "a1.txt", "a2.txt", "a3.txt"}, false},
      // The cut keeps the heaviest, of equal bytes the first stored, then
      // orders what it kept.
      {"cut to 4, best first", "kiwi", kBestFirst, 4, {"a3.txt", "a2.txt", "a1.txt", "b1.txt"}, true},
      {"cut to 4, Z-A", "kiwi", kWorstFirst, 4, {"b1.txt", "a1.txt", "a2.txt", "a3.txt"}, true},
      {"cut inside a tie, best first", "kiwi", kBestFirst, 2, {"a2.txt", "a1.txt"}, true},
      {"cut inside a tie, Z-A", "kiwi", kWorstFirst, 2, {"a1.txt", "a2.txt"}, true},
      {"cut to 5, best first", "kiwi", kBestFirst, 5, {"a3.txt", "a2.txt", "a1.txt", "b1.txt", "c1.txt"}, true},
      {"no cut at the count", "kiwi", kBestFirst, 6, {"a3.txt", "a2.txt", "a1.txt", "b1.txt", "c2.txt", "c1.txt"},
       false},
      {"nothing found, best first", "papaya", kBestFirst, INT_MAX, {}, false},
      {"nothing found, Z-A", "papaya", kWorstFirst, INT_MAX, {}, false},
      {"cut to 0", "kiwi", kBestFirst, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QXSearchResults results;
    const int status = results.Run(*dm_, Request(c.query, c.order, c.keep));
    if (c.query == "papaya") {
      // A word the zone does not hold: no result, whatever status says it.
      EXPECT_EQ(results.Count(), 0);
      EXPECT_TRUE(results.Page(0, 10).empty());
      EXPECT_TRUE(results.ReadPage(0, 10).empty());
      continue;
    }
    ASSERT_EQ(status, QR_OK);
    EXPECT_EQ(Shown(results), c.shown);
    EXPECT_EQ(results.Truncated(), c.truncated);
    EXPECT_EQ(results.Total(), 6);
    EXPECT_EQ(results.Order().By, QXSearchOrder::kRelevance);
    EXPECT_EQ(results.Order().Reversed, c.order.Reversed);
  }
}

TEST_F(ResultOrder, ReorderedByRelevanceBothWays) {
  // The browser's A-Z and Z-A over results found in another order (by
  // name, Z-A): the order a search that asked for it gives, every time.
  QXSearchResults results;
  ASSERT_EQ(results.Run(*dm_, Request("kiwi", {QXSearchOrder::kField, "NAME", true})), QR_OK);
  ASSERT_EQ(Shown(results), (std::vector<std::string>{"c2.txt", "c1.txt", "b1.txt", "a3.txt", "a2.txt", "a1.txt"}));
  for (int round = 0; round < 2; ++round) {
    results.Reorder(kBestFirst);
    EXPECT_EQ(Shown(results), (std::vector<std::string>{"a3.txt", "a2.txt", "a1.txt", "b1.txt", "c2.txt", "c1.txt"}))
        << round;
    EXPECT_FALSE(results.Order().Reversed);
    results.Reorder(kWorstFirst);
    EXPECT_EQ(Shown(results), (std::vector<std::string>{"c1.txt", "c2.txt", "b1.txt", "a1.txt", "a2.txt", "a3.txt"}))
        << round;
    EXPECT_TRUE(results.Order().Reversed);
  }
}

}  // namespace
