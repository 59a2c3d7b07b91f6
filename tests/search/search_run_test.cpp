// A zone over real documents in several formats, indexed through the
// plug-ins and searched through the data module: every query of the table
// returns exactly the documents expected.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/Qxchain.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Storeview.h"
#include "core/Fixedint.h"
#include "platform/cp1251.h"
#include "platform/cpuusage.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace fs = std::filesystem;

namespace {

// The file name of document id's result, read on the zone connection zc.
std::string ResultName(QXDataModule& dm, int zc, uint32_t id) {
  std::string chain = fwtest::FirstValue(dm, zc, kKindDocumentChain, id), source, path;
  CutChainHop(chain, source, path);
  return plat::path::FileName(path);
}

// A new zone `name` over the folder docs with the file types given, each
// under the source that handles it, indexed once. Answers the data module
// (also TheDataModule), or null when a step failed (its check says which).
std::unique_ptr<QXDataModule> IndexedZone(fwtest::TestEnv& env, const std::string& name, const std::string& docs,
                                          std::initializer_list<const char*> types) {
  auto dm = std::make_unique<QXDataModule>(DefaultKernelConfig());
  TheDataModule = dm.get();
  bool ok = dm->CreateBase(name, env.MakeDir("zones"), "", "QXDataServer46", "Documents");
  EXPECT_TRUE(ok) << name;
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", docs);
  ok = ok && dm->SetZoneDescriptors(name, include, exclude, "");
  QXDataSources settings{std::string()};
  settings.Selection.Clear();
  for (const char* t : types) {
    const QXObject* h = settings.FindSourceForType(t);
    EXPECT_NE(h, nullptr) << t;
    if (!h) return nullptr;
    settings.Selection.Add(h->Name, t)->Flags = h->Flags;
  }
  ok = ok && settings.SaveSelectionToZone(dm->GetZoneInfo(name)->Path) && dm->UpdateZone(name);
  EXPECT_TRUE(ok) << name;
  return ok ? std::move(dm) : nullptr;
}

class SearchRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { env_ = new fwtest::TestEnv(); Build(); }
  static void TearDownTestSuite() {
    dm_.reset();
    delete env_;
  }

  static void Put(const std::string& name, const std::string& text, time_t when = 1100000000) {
    const std::string p = env_->WriteFile("docs/" + name, text);
    struct utimbuf t = {when, when};
    utime(p.c_str(), &t);
  }

  static void Build() {
    docs_ = env_->MakeDir("docs");
    Put("apple.txt", "red apple and green pear", 978307200);       // 2001
    Put("swap.txt", "apple red, then a green fig", 1009843200);      // 2002
    Put("fruit.txt", "fruit basket: red apple, banana", 1041379200); // 2003
    Put("notes.txt", "meeting notes about budget", 1072915200);      // 2004
    // Windows-1251 Cyrillic in a plain text file.
    Put("ru.txt", "\xEA\xF0\xE0\xF1\xED\xFB\xE9 \xE0\xEF\xE5\xEB\xFC\xF1\xE8\xED \xE8 \xB8\xEB\xEA\xE0");
    // Phrases that stand, or only their words.
    Put("x.txt", "The fox is brown. The dog is lazy.");
    Put("y.txt", "A brown fox ran.");
    Put("z.txt", "The lazy dog sleeps while a brown fox jumps.");
    // Words whose stored forms are cut shorter than a prefix that names them.
    Put("stems.txt", "apples and numbers in the quarterly figures");
    // File names of several words, and hyphenated words.
    Put("kobject.txt", "kernel object notes");
    Put("http-backend.txt", "the http-backend serves repositories");
    Put("budget-2024.txt", "spending plan");
    Put("frost.txt", "frost at -40 degrees");
    const std::string office = fwtest::Fixture("office");
    const std::string conv = fwtest::Fixture("converters");
    for (const char* f : {"latin.doc", "cyrillic.doc"}) fs::copy_file(office + "/" + f, docs_ + "/" + f);
    for (const char* f : {"latin.rtf", "meta_koi8.html", "entities.html"}) fs::copy_file(conv + "/" + f, docs_ + "/" + f);
    fs::copy_file(conv + "/table.rtf", docs_ + "/kobject.rtf");

    dm_ = IndexedZone(*env_, "E2E", docs_, {".TXT", ".DOC", ".RTF", ".HTML"});
    ASSERT_TRUE(dm_);
    ASSERT_EQ(dm_->LastRun.Added, 19) << "failed " << dm_->LastRun.Failed;
  }

  // The file names the query finds, sorted; the status when it is not 1.
  std::vector<std::string> Find(const std::string& query, int* status = nullptr) {
    QXDataBase* zone = dm_->Zones->Find("E2E");
    QXSubjectArea* area = dm_->SubjectAreas->Find(zone->SubjectAreaName);
    QXQueryProxy proxy("QueryProxy", area, query);
    proxy.ZoneName = "E2E";
    proxy.Title = query;
    int r = proxy.Status == QR_OK ? dm_->RunSearch(&proxy, 0, nullptr) : proxy.Status;
    if (status) *status = r;
    std::vector<std::string> names;
    if (r != 1) return {"status " + std::to_string(r)};
    {
      const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("E2E"));
      for (uint32_t e : proxy.Results.Entries()) {
        names.push_back(ResultName(*dm_, zc.get(), e & kIdMask));
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static fwtest::TestEnv* env_;
  static std::string docs_;
  static std::unique_ptr<QXDataModule> dm_;
};

fwtest::TestEnv* SearchRunTest::env_ = nullptr;
std::string SearchRunTest::docs_;
std::unique_ptr<QXDataModule> SearchRunTest::dm_;

using Names = std::vector<std::string>;

}  // namespace

TEST_F(SearchRunTest, QueryTable) {
  struct Case {
    const char* query;
    Names expect;
  } cases[] = {
      {"apple", {"apple.txt", "fruit.txt", "stems.txt", "swap.txt"}},   // apples: the same stem
      {"apple pear", {"apple.txt"}},
      {"apple AND green", {"apple.txt", "swap.txt"}},
      {"pear OR fig", {"apple.txt", "swap.txt"}},
      {"apple NOT green", {"fruit.txt", "stems.txt"}},
      {"\"red apple\"", {"apple.txt", "fruit.txt"}},
      {"\"red apple\" OR fig", {"apple.txt", "fruit.txt", "swap.txt"}},   // swap.txt through fig only
      {"apple NOT \"red apple\"", {"stems.txt", "swap.txt"}},             // swap.txt: its words are apart
      {"NAME:notes", {"notes.txt"}},
      {"NAME:notes budget", {"notes.txt"}},
      {"budg*", {"notes.txt"}},
      {"DATE:[2001.06.01 2003.06.01]", {"fruit.txt", "swap.txt"}},
      {"\xE0\xEF\xE5\xEB\xFC\xF1\xE8\xED", {"ru.txt"}},                      // апельсин
      {"\xB8\xEB\xEA\xE0", {"ru.txt"}},                                      // ёлка
      {"\"\xEA\xF0\xE0\xF1\xED\xFB\xE9 \xE0\xEF\xE5\xEB\xFC\xF1\xE8\xED\"", {"ru.txt"}},  // "красный апельсин"
      {"nosuchwordanywhere", {}},
      // Two phrases: a document that holds only the words of a negated
      // phrase is not taken away, nor one that holds neither phrase given.
      {"\"brown fox\" NOT \"lazy dog\"", {"y.txt"}},
      {"\"brown fox\" !\"lazy dog\"", {"y.txt"}},
      {"\"brown fox\" AND \"lazy dog\"", {"latin.doc", "latin.rtf", "z.txt"}},
      {"\"brown fox\" \"lazy dog\"", {"latin.doc", "latin.rtf", "z.txt"}},
      {"\"brown fox\" OR \"lazy dog\"", {"latin.doc", "latin.rtf", "y.txt", "z.txt"}},
      {"\"lazy dog\" NOT \"brown fox\"", {}},
      {"fox NOT \"lazy dog\"", {"x.txt", "y.txt"}},
      {"NOT \"lazy dog\" fox", {"x.txt", "y.txt"}},
      // A prefix that is a whole word finds the words stored cut shorter.
      {"apple*", {"apple.txt", "fruit.txt", "stems.txt", "swap.txt"}},
      {"apples*", {"apple.txt", "fruit.txt", "stems.txt", "swap.txt"}},  // what the stem APPL conflates
      {"numbers*", {"stems.txt"}},
      {"quarterly*", {"latin.doc", "stems.txt"}},
      {"applz*", {}},
      // A field value of several words is their phrase in that field.
      {"NAME:kobject.txt", {"kobject.txt"}},
      {"NAME:kobject", {"kobject.rtf", "kobject.txt"}},
      {"NAME:kobject.doc", {}},
      {"NAME:\"kobject txt\"", {"kobject.txt"}},
      // "-" separates words; ranges in each form and negative numbers stay.
      {"backend", {"http-backend.txt"}},
      {"\"http backend\"", {"http-backend.txt"}},
      {"NAME:backend", {"http-backend.txt"}},
      {"NAME:budget", {"budget-2024.txt"}},
      {"DATE:[2001.06.01-2003.06.01]", {"fruit.txt", "swap.txt"}},
      {"DATE:[2001.06.01 - 2003.06.01]", {"fruit.txt", "swap.txt"}},
      {"DATE:[- 2001.06.01]", {"apple.txt"}},
      {"-40", {"frost.txt"}},
      {"\"-40 degrees\"", {"frost.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.query), c.expect) << c.query;
}

TEST_F(SearchRunTest, DocumentsOfEveryFormatAreFound) {
  // A word from each converter's fixture.
  EXPECT_EQ(Find("quick"), (Names{"latin.doc", "latin.rtf"}));
  EXPECT_FALSE(Find("\xCC\xEE\xF1\xEA\xE2\xE0").empty());  // Москва from the Cyrillic documents
}

TEST_F(SearchRunTest, StatusesOfStopWordsBadQueriesAndDeletedDocuments) {
  int status = 0;
  Find("the and of", &status);
  EXPECT_EQ(status, QR_ALL_IGNORED);
  Find("NOT (a", &status);
  EXPECT_EQ(status, QR_BAD_QUERY);
  // A document deleted from the store is not returned, though its words
  // stay in the word index.
  QXConnectionHolder zc(*TheKernel, TheKernel->Connect("E2E"));
  int id = 0;
  {
    QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), "budget");
    proxy.ZoneName = "E2E";
    ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
    ASSERT_EQ(proxy.Results.Count(), 1);
    id = static_cast<int>(proxy.Results.Entries()[0] & kIdMask);
  }
  dm_->DeleteDocument(zc.get(), id);
  zc.reset();
  EXPECT_EQ(Find("budget"), Names{});
  // A cancelled search answers what the callback answered.
  QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), "apple pear");
  proxy.ZoneName = "E2E";
  EXPECT_EQ(dm_->RunSearch(&proxy, 0, [](int, const std::string&) { return QR_CANCELLED; }), QR_CANCELLED);
}

TEST_F(SearchRunTest, OnlyActiveDocumentsStayWhateverTheLengthOfTheList) {
  // Short lists are checked id by id, long ones against the store's list of
  // active ids: both keep exactly the active documents, once, with weights.
  std::set<uint32_t> active;
  {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("E2E"));
    const QXSetHolder ids(*dm_, dm_->KernelCommand(kKindActiveIds, zc.get()).Set);
    for (uint32_t e : ids->IDs->Entries()) active.insert(e & kIdMask);
  }
  ASSERT_GE(active.size(), 3u);
  for (const size_t extra : {size_t{2}, size_t{40}, size_t{3000}}) {
    TIDList ids;
    for (uint32_t id : active) ids.Add(MakeIdEntry(7, id));
    ids.Add(MakeIdEntry(9, *active.begin()));  // the same document twice
    for (size_t k = 0; k < extra; ++k) ids.Add(MakeIdEntry(5, 100000 + static_cast<uint32_t>(k)));  // none
    dm_->Actualize("E2E", ids, nullptr);
    std::set<uint32_t> kept;
    for (uint32_t e : ids.Entries()) {
      EXPECT_EQ(e >> 24, 7u) << extra;
      EXPECT_TRUE(kept.insert(e & kIdMask).second) << extra;
    }
    EXPECT_EQ(kept, active) << extra;
  }
}

TEST_F(SearchRunTest, SortsKeepUnreadableDocumentsAndOrderNumbersAsNumbers) {
  QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), "banana OR fig OR pear");
  proxy.ZoneName = "E2E";
  ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
  // Each entry carries a weight of its own, which the sort must keep.
  auto weight_of = [](uint32_t id) { return id % 251 + 1; };
  TIDList ids;
  for (uint32_t e : proxy.Results.Entries()) ids.Add(MakeIdEntry(weight_of(e & kIdMask), e));
  ids.Add(MakeIdEntry(weight_of(999999), 999999));  // a document whose fields cannot be read
  dm_->SortByFieldValues("E2E", ids, "SIZE", false, nullptr);
  ASSERT_EQ(ids.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ids.GetWeight(i), weight_of(ids.GetID(i)));
  EXPECT_EQ(ids.GetID(3), 999999u);
  // Sizes: "red apple and green pear" 24, "apple red, then a green fig" 27,
  // "fruit basket: red apple, banana" 31.
  std::vector<std::string> names;
  {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("E2E"));
    for (int i = 0; i < 3; ++i)
      names.push_back(fwtest::FirstValue(*dm_, zc.get(), kKindDocumentField, ids.GetID(i), "NAME"));
  }
  EXPECT_EQ(names, (Names{"apple.txt", "swap.txt", "fruit.txt"}));
  dm_->SortByFieldValues("E2E", ids, "SIZE", true, nullptr);
  EXPECT_EQ(ids.GetID(3), 999999u);
}

TEST_F(SearchRunTest, ResolvesADocumentToItsFile) {
  std::string path;
  QXDataSetList sets;
  QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), "banana");
  proxy.ZoneName = "E2E";
  ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
  ASSERT_EQ(proxy.Results.Count(), 1);
  ASSERT_EQ(dm_->GetDocumentFile("E2E", static_cast<int>(proxy.Results.Entries()[0] & kIdMask), path, sets), 1);
  EXPECT_EQ(path, docs_ + "/fruit.txt");
  EXPECT_TRUE(sets.empty());
}

namespace {

// Long texts, so that the phrase check spreads its candidates over threads:
// every document holds both words of the phrase, some of them side by side
// (also across a stop word or a line break), the others only apart or
// inside a longer word.
class LongTextPhraseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    const std::string docs = env_->MakeDir("long");
    std::mt19937 rng(7);
    const char* filler[] = {"kernel", "memory", "process", "thread", "driver", "buffer", "signal", "device"};
    for (int d = 0; d < 16; ++d) {
      std::string text;
      while (text.size() < 300 * 1024) {
        text += filler[rng() % 8];
        text += (rng() % 12 == 0) ? "\n" : " ";
      }
      auto put = [&](const std::string& what) {
        const size_t at = text.find(' ', rng() % text.size());
        text.insert(at == std::string::npos ? text.size() : at + 1, what + " ");
      };
      put("cache");
      put("Page");  // apart
      put("pagecache");
      put("page kernel cache");
      const char* forms[] = {"page cache", "PAGE\r\nCache", "page the cache"};
      if (d % 3 != 1) {
        put(forms[d % 3]);
        expected_.insert("d" + std::to_string(d) + ".txt");
      }
      env_->WriteFile("long/d" + std::to_string(d) + ".txt", text);
    }
    dm_ = IndexedZone(*env_, "Long", docs, {".TXT"});
    ASSERT_TRUE(dm_);
    ASSERT_EQ(dm_->LastRun.Added, 16);
  }
  static void TearDownTestSuite() {
    dm_.reset();
    delete env_;
  }

  static fwtest::TestEnv* env_;
  static std::unique_ptr<QXDataModule> dm_;
  static std::set<std::string> expected_;
};

fwtest::TestEnv* LongTextPhraseTest::env_ = nullptr;
std::unique_ptr<QXDataModule> LongTextPhraseTest::dm_;
std::set<std::string> LongTextPhraseTest::expected_;

}  // namespace

TEST_F(LongTextPhraseTest, EveryCandidateIsCheckedWholeOnAnyThread) {
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  for (const char* query : {"\"page cache\"", "\"cache page\" OR \"page cache\"", "kernel NOT \"page cache\""}) {
    QXQueryProxy proxy("QueryProxy", area, query);
    proxy.ZoneName = "Long";
    ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1) << query;
    // Helper threads took part wherever the machine has a processor for one.
    if (plat::cpu::UsableCpuCount() > 1) {
      EXPECT_GT(dm_->PhraseHelpersRan, 0u) << query;
    }
    std::set<std::string> names;
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Long"));
    for (uint32_t e : proxy.Results.Entries()) {
      names.insert(ResultName(*dm_, zc.get(), e & kIdMask));
    }
    if (std::string(query).find("NOT") == std::string::npos) {
      EXPECT_EQ(names, expected_) << query;
    } else {
      EXPECT_EQ(names.size(), 16 - expected_.size()) << query;
      for (const std::string& n : names) EXPECT_EQ(expected_.count(n), 0u) << n;
    }
  }
  // Stopped at once: nothing was checked, every candidate stays.
  QXQueryProxy proxy("QueryProxy", area, "\"page cache\"");
  proxy.ZoneName = "Long";
  int calls = 0;
  const auto stop = [&](int, const std::string& what) { return what == "Fulltext" && ++calls ? QR_CANCELLED : QR_OK; };
  ASSERT_EQ(dm_->RunSearch(&proxy, 0, stop), QR_OK);
  EXPECT_EQ(proxy.Results.Count(), 16);
  EXPECT_EQ(calls, 1);
}

// The run made a phrase filter for every document; a search takes one only
// for the very text it was made from, and it turns away only texts without
// the phrase. Without the files a search answers the same.
TEST_F(LongTextPhraseTest, PhraseFiltersTurnAwayOnlyTextsWithoutThePhrase) {
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  const std::string folder = dm_->Zones->Find("Long")->Folder;
  const std::string dat = plat::path::Join(folder, phrasefilter::kDataFile);
  const std::string idx = plat::path::Join(folder, phrasefilter::kIndexFile);
  QXQueryProxy proxy("QueryProxy", area, "\"page cache\"");
  proxy.Items(0)->Name = area->DefaultRec;  // as a search names the default field
  std::vector<uint64_t> pairs;
  ASSERT_TRUE(QXTextProcessor(area, &proxy).PhrasePairs(proxy.Items(0), pairs));
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  ASSERT_NE(def, nullptr);
  QXStoreView view(folder);
  ASSERT_TRUE(view.IsOpen());
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Long"));
  plat::LargeMemory buffer;
  // The text of id as a search finds it.
  const auto text_of = [&](uint32_t id) {
    phrasefilter::Header h;
    h.rid = static_cast<uint16_t>(def->RID);
    h.iid = static_cast<uint16_t>(def->IID);
    h.flags = static_cast<uint32_t>(def->Flags);
    h.fingerprint = phrasefilter::BreakerFingerprint(area);
    QXStoreView::TextPlace place;
    std::string_view none;
    uint64_t total = 0;
    EXPECT_TRUE(view.FieldText(id, def->RID, def->IID, h.flags, 0, 0, buffer, none, total, &place)) << id;
    h.chunk = view.ChunkNumber(place);
    h.at = place.at;
    h.length = place.length;
    return h;
  };
  const auto name_of = [&](uint32_t id) {
    return ResultName(*dm_, zc.get(), id);
  };
  uint32_t turned_away = 0;
  {
    phrasefilter::Reader reader(folder);
    ASSERT_TRUE(reader.IsOpen());
    for (uint32_t id = 1; id <= view.Count(); ++id) {
      const phrasefilter::Header h = text_of(id);
      const bool holds = expected_.count(name_of(id)) > 0;
      EXPECT_EQ(reader.Excludes(id, h, pairs), !holds) << name_of(id);
      if (holds) continue;
      turned_away = id;
      // Not for another breaker, another text, another field or id.
      for (const auto& change : std::vector<std::function<void(phrasefilter::Header&)>>{
               [](phrasefilter::Header& o) { o.fingerprint ^= 1; }, [](phrasefilter::Header& o) { ++o.at; },
               [](phrasefilter::Header& o) { --o.length; }, [](phrasefilter::Header& o) { ++o.rid; }}) {
        phrasefilter::Header other = h;
        change(other);
        EXPECT_FALSE(reader.Excludes(id, other, pairs)) << id;
      }
      EXPECT_FALSE(reader.Excludes(id % view.Count() + 1, h, pairs)) << id;
    }
  }
  ASSERT_NE(turned_away, 0u);
  // A damaged entry is not taken.
  std::string index, data;
  ASSERT_EQ(plat::fileio::ReadFile(idx, index), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(plat::fileio::ReadFile(dat, data), plat::fileio::IoStatus::Ok);
  const uint64_t at = DecodeFixed64(index.data() + uint64_t{turned_away} * 8) - 1;
  for (const size_t byte : {size_t{0}, size_t{9}, size_t{30}, size_t{45}, size_t{60}}) {
    std::string damaged = data;
    damaged[at + byte] = static_cast<char>(damaged[at + byte] ^ 0x10);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(dat, damaged), plat::fileio::IoStatus::Ok);
    EXPECT_FALSE(phrasefilter::Reader(folder).Excludes(turned_away, text_of(turned_away), pairs)) << byte;
  }
  // Cut short: the blocks it names are not all there.
  ASSERT_EQ(plat::fileio::WriteFileAtomic(dat, data.substr(0, at + phrasefilter::kHeaderSize + 64)),
            plat::fileio::IoStatus::Ok);
  if (phrasefilter::BlocksFor(text_of(turned_away).length) > 1) {
    EXPECT_FALSE(phrasefilter::Reader(folder).Excludes(turned_away, text_of(turned_away), pairs));
  }
  // Without the files the search reads every candidate, and answers the
  // same; the next run makes them again.
  std::remove(dat.c_str());
  std::remove(idx.c_str());
  QXQueryProxy again("QueryProxy", area, "\"page cache\"");
  again.ZoneName = "Long";
  ASSERT_EQ(dm_->RunSearch(&again, 0, nullptr), 1);
  std::set<std::string> names;
  for (uint32_t e : again.Results.Entries()) names.insert(name_of(e & kIdMask));
  EXPECT_EQ(names, expected_);
  ASSERT_TRUE(dm_->UpdateZone("Long"));
  EXPECT_TRUE(phrasefilter::Reader(folder).Excludes(turned_away, text_of(turned_away), pairs));
}

// The entries are the same however little memory their build may hold: one
// entry at a time (the others wait), a few, or all the helpers at once. The
// data file holds each entry once, nothing else.
TEST_F(LongTextPhraseTest, PhraseFiltersAreTheSameWhateverMemoryTheirBuildMayHold) {
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  const std::string folder = dm_->Zones->Find("Long")->Folder;
  const std::string dat = plat::path::Join(folder, phrasefilter::kDataFile);
  const std::string idx = plat::path::Join(folder, phrasefilter::kIndexFile);
  const auto build = [&](uint64_t budget) {
    std::remove(dat.c_str());
    std::remove(idx.c_str());
    EXPECT_EQ(phrasefilter::Build(folder, area, budget), 16) << budget;
    std::string index, data;
    EXPECT_EQ(plat::fileio::ReadFile(idx, index), plat::fileio::IoStatus::Ok);
    EXPECT_EQ(plat::fileio::ReadFile(dat, data), plat::fileio::IoStatus::Ok);
    std::map<uint32_t, std::string> entries;
    uint64_t bytes = 0;
    for (uint32_t id = 1; uint64_t{id} * 8 + 8 <= index.size(); ++id) {
      const uint64_t where = DecodeFixed64(index.data() + uint64_t{id} * 8);
      if (where == 0) continue;
      phrasefilter::Header h;
      EXPECT_TRUE(phrasefilter::DecodeHeader(std::string_view(data).substr(where - 1), h)) << id;
      EXPECT_EQ(h.id, id);
      const uint64_t size = phrasefilter::kHeaderSize + uint64_t{h.blocks} * phrasefilter::kBlockSize;
      entries[id] = data.substr(where - 1, size);
      bytes += size;
    }
    EXPECT_EQ(entries.size(), 16u) << budget;
    EXPECT_EQ(bytes, data.size()) << budget;
    return entries;
  };
  const auto all = build(phrasefilter::kBuildBytes);
  ASSERT_FALSE(all.empty());
  const uint64_t one = all.begin()->second.size();
  for (const uint64_t budget : {uint64_t{1}, one * 2 + 1, one * 5}) EXPECT_EQ(build(budget), all) << budget;
  build(phrasefilter::kBuildBytes);
}

namespace {

// Short and long texts around the places where a phrase check can go
// wrong. Each query runs twice in the test's process: the process's first
// phrase check reads the texts by call, the next one through the store's
// mappings; both must answer the same documents.
class PhraseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<fwtest::TestEnv>();
    const std::string docs = env_->MakeDir("docs");
    const auto put = [&](const std::string& name, const std::string& text) { env_->WriteFile("docs/" + name, text); };
    put("start.txt", "page cache comes first in this text");
    put("end.txt", "this text ends with the words page cache");
    put("break.txt", "a PAGE\r\ncache split over two lines");
    put("repeated.txt", "page page cache cache");
    put("apart.txt", "a page of the book and a cache of gold");
    put("reversed.txt", "cache page in the other order");
    // Both word pairs of "alpha beta gamma" are there, never the three in a
    // row: the phrase filter lets the text through, its reading rejects it.
    put("pairs.txt", "alpha beta delta and later epsilon beta gamma");
    put("triple.txt", "zeta alpha beta gamma");
    // Longer than one piece of the check's reading, the phrase at its end
    // and its words apart before.
    std::string text = "gamma alpha page ";
    while (text.size() < 700 * 1024) text += "kernel memory process thread\n";
    put("long.txt", text + "page cache");
    // Longer still: their phrase filters tell where in the text a pair
    // begins, and the check reads from there. The phrase only at the end
    // (its words apart before), in the middle; the first two words of
    // "alpha beta gamma" only far from its last two.
    std::string deep = "page alpha ";
    while (deep.size() < 1300 * 1024) deep += "kernel memory process thread cache\n";
    put("deep.txt", deep + "page\r\ncache beta gamma");
    put("middle.txt", deep.substr(0, kMiddle) + "page cache " + deep.substr(kMiddle));
    put("far.txt", "alpha beta " + deep + "beta gamma");
    // Windows-1251: "командной строки" and the same words reversed.
    put("cyr.txt", "\xEF\xF0\xE8\xEC\xE5\xF0 \xEA\xEE\xEC\xE0\xED\xE4\xED\xEE\xE9 \xF1\xF2\xF0\xEE\xEA\xE8");
    put("cyr_reversed.txt", "\xF1\xF2\xF0\xEE\xEA\xE8 \xEA\xEE\xEC\xE0\xED\xE4\xED\xEE\xE9 \xEF\xF0\xE8\xEC\xE5\xF0");

    dm_ = IndexedZone(*env_, "Phrases", docs, {".TXT"});
    ASSERT_TRUE(dm_);
    ASSERT_EQ(dm_->LastRun.Added, 14);
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
    env_.reset();
  }

  std::set<std::string> Find(const std::string& query) {
    QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
    QXQueryProxy proxy("QueryProxy", area, query);
    proxy.ZoneName = "Phrases";
    const int status = dm_->RunSearch(&proxy, 0, nullptr);
    if (status != 1) return {"status " + std::to_string(status)};
    std::set<std::string> names;
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Phrases"));
    for (uint32_t e : proxy.Results.Entries()) {
      names.insert(ResultName(*dm_, zc.get(), e & kIdMask));
    }
    return names;
  }

  static constexpr size_t kMiddle = 600 * 1024 + 1;  // after a line's "\n"
  std::unique_ptr<fwtest::TestEnv> env_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

TEST_F(PhraseCheckTest, TextsAnswerAlikeReadByCallOrInPlace) {
  const struct {
    const char* query;
    std::set<std::string> found;
  } cases[] = {
      {"\"page cache\"", {"start.txt", "end.txt", "break.txt", "repeated.txt", "long.txt", "deep.txt", "middle.txt"}},
      {"\"cache page\"", {"reversed.txt", "deep.txt", "middle.txt"}},  // a line's end, then the phrase
      {"\"page page\"", {"repeated.txt"}},
      {"\"alpha beta gamma\"", {"triple.txt"}},
      {"\"\xEA\xEE\xEC\xE0\xED\xE4\xED\xEE\xE9 \xF1\xF2\xF0\xEE\xEA\xE8\"", {"cyr.txt"}},
      {"\"\xF1\xF2\xF0\xEE\xEA\xE8 \xEA\xEE\xEC\xE0\xED\xE4\xED\xEE\xE9\"", {"cyr_reversed.txt"}},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) EXPECT_EQ(Find(c.query), c.found) << c.query << " round " << round;
}

// A long text's first hit lies where it lies whatever the reading passes
// over: the place an excerpt is read from.
TEST_F(PhraseCheckTest, ALongTextsFirstHitIsWhereItLies) {
  const std::string folder = dm_->Zones->Find("Phrases")->Folder;
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  QXQueryProxy proxy("QueryProxy", area, "\"page cache\"");
  proxy.ZoneName = "Phrases";
  proxy.NotePhraseHits = true;
  ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Phrases"));
  const phrasefilter::Reader filters(folder);
  std::vector<uint64_t> pairs;
  ASSERT_TRUE(QXTextProcessor(area, &proxy).PhrasePairs(proxy.Items(0), pairs));
  const QXRecString* def = area->Recs.Find(area->DefaultRec);
  ASSERT_NE(def, nullptr);
  std::map<std::string, uint64_t> hits;
  for (uint32_t e : proxy.Results.Entries()) {
    const uint32_t id = e & kIdMask;
    const std::string name = ResultName(*dm_, zc.get(), id);
    const auto at = proxy.Items(0)->HitAt.find(id);
    ASSERT_NE(at, proxy.Items(0)->HitAt.end()) << name;
    hits[name] = at->second;
    // The long ones have segments.
    phrasefilter::Header text;
    text.rid = static_cast<uint16_t>(def->RID);
    text.iid = static_cast<uint16_t>(def->IID);
    text.flags = static_cast<uint32_t>(def->Flags);
    text.fingerprint = phrasefilter::BreakerFingerprint(area);
    phrasefilter::Reader::Entry entry;
    ASSERT_TRUE(filters.Find(id, text, entry)) << name;
    std::vector<char> may;
    uint32_t shift = 0;
    EXPECT_EQ(filters.PairSegments(entry, pairs.front(), may, shift), entry.header.length > (1u << 20)) << name;
  }
  std::string deep = "page alpha ";
  while (deep.size() < 1300 * 1024) deep += "kernel memory process thread cache\n";
  EXPECT_EQ(hits["deep.txt"], deep.size());
  EXPECT_EQ(hits["middle.txt"], kMiddle);
  EXPECT_EQ(hits["start.txt"], 0u);
}

// A phrase looked for in every field (a word without a field, expanded)
// keeps where the text holds it: an excerpt is read from there, as for the
// phrase in the text alone.
TEST_F(PhraseCheckTest, AnExpandedPhraseKeepsWhereItsTextHoldsIt) {
  QXSubjectArea* area = dm_->SubjectAreas->Find("Documents");
  std::map<bool, std::map<uint32_t, uint64_t>> hits;
  for (const bool expand : {false, true}) {
    QXQueryProxy proxy("QueryProxy", area, "\"page cache\"");
    proxy.ZoneName = "Phrases";
    proxy.NotePhraseHits = true;
    proxy.AutoExpand = expand ? 1 : 0;
    ASSERT_EQ(dm_->RunSearch(&proxy, 0, nullptr), 1);
    EXPECT_EQ(proxy.Items(0)->Name, expand ? "EX" : "TXT");
    hits[expand] = {proxy.Items(0)->HitAt.begin(), proxy.Items(0)->HitAt.end()};
  }
  EXPECT_FALSE(hits[false].empty());
  EXPECT_EQ(hits[true], hits[false]);
}

namespace {

// Three texts (tests/fixtures/search/forms) and the query forms people type
// and paste: apostrophes, hyphens and one-letter pieces, operator words and
// signs, parentheses and square brackets inside quotes, quotes left open.
class QueryFormsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    const std::string docs = env_->MakeDir("forms");
    for (const char* f : {"notes.txt", "config.txt", "other.txt"})
      fs::copy_file(fwtest::Fixture(std::string("search/forms/") + f), docs + "/" + f);
    dm_ = IndexedZone(*env_, "Forms", docs, {".TXT"});
    ASSERT_TRUE(dm_);
    ASSERT_EQ(dm_->LastRun.Added, 3);
  }
  static void TearDownTestSuite() {
    dm_.reset();
    delete env_;
  }

  // The file names the query finds, sorted; for a query that does not
  // answer 1, "status N" and, for a syntax error, "at TOKEN OFFSET". With
  // expand, a word without a field is looked for in every field of the
  // area's "Ex" list (the browser's option).
  static Names Find(const std::string& query, bool expand = false) {
    QXQueryProxy proxy("QueryProxy", dm_->SubjectAreas->Find("Documents"), query);
    proxy.ZoneName = "Forms";
    proxy.AutoExpand = expand ? 1 : 0;
    const int r = proxy.Status == QR_OK ? dm_->RunSearch(&proxy, 0, nullptr) : proxy.Status;
    if (r != QR_OK) {
      Names v{"status " + std::to_string(r)};
      if (r == QR_BAD_QUERY) v.push_back("at " + proxy.ErrorToken + " " + std::to_string(proxy.ErrorOffset));
      return v;
    }
    Names names;
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Forms"));
    for (uint32_t e : proxy.Results.Entries()) names.push_back(ResultName(*dm_, zc.get(), e & kIdMask));
    std::sort(names.begin(), names.end());
    return names;
  }

  static fwtest::TestEnv* env_;
  static std::unique_ptr<QXDataModule> dm_;
};

fwtest::TestEnv* QueryFormsTest::env_ = nullptr;
std::unique_ptr<QXDataModule> QueryFormsTest::dm_;

}  // namespace

TEST_F(QueryFormsTest, WhatIsTypedIsWhatIsSearched) {
  const Names notes{"notes.txt"}, config{"config.txt"}, none{};
  const Names ignored{"status 148"};
  struct Case {
    const char* query;
    Names expect;
  } cases[] = {
      // A one-letter piece that running text drops is dropped from the
      // query too: inside an apostrophe or hyphen form, at a phrase's end.
      {"user's", notes},
      {"doesn't", notes},
      {"GPL-2", notes},
      {"v2.6", notes},
      {"\"user's choice\"", notes},
      {"\"the user's choice\"", notes},
      {"\"doesn't apply\"", notes},
      {"\"section 2\"", {"notes.txt", "other.txt"}},  // section alone: other.txt has Section three
      {"\"section 2 of the manual\"", notes},
      {"\"License Version 2\"", config},
      {"\"vitamin c\"", notes},
      // The phrase check still wants the words next to each other.
      {"\"user's kept\"", none},
      {"\"choice user's\"", none},
      // Nothing left: said as for stop words.
      {"a's", ignored},
      {"\"a b\"", ignored},
      {"\"(if any)\"", ignored},
      // Operator words and signs inside quotes are words and separators.
      {"\"is not supported\"", config},
      {"\"Sorting is not supported\"", config},
      {"\"version | head\"", config},
      {"\"version|head\"", config},
      {"\"format! The configuration\"", config},
      {"\"Rock && roll\"", config},
      {"\"roll, yes || no\"", config},
      {"\"is not supported\" OR \"version | head\"", config},
      {"choice NOT \"is not supported\"", {"notes.txt", "other.txt"}},
      // Parentheses and square brackets inside quotes too.
      {"\"value (if any) is stored\"", config},
      {"\"modules = [ Extension\"", config},
      {"\"[ Extension(\"fast\"", config},
      {"(\"value (if any) is stored\" OR \"sources) ]\")", config},
      {"NAME:(\"config txt\" OR \"(notes\")", {"config.txt", "notes.txt"}},
      // Quotes left open: the rest is the phrase.
      {"\"value (if any) is stored", config},
      {"\"version | \"head", config},
      {"\"version | head\" \"", config},
      {"\"", ignored},
      // Outside quotes the language is as it was.
      {"version | head", {"config.txt", "other.txt"}},
      {"version NOT head", none},
      {"choice", {"notes.txt", "other.txt"}},
      {"choi*", {"notes.txt", "other.txt"}},
      // Syntax errors name the token the query cannot take, and where.
      {"value (if any", {"status 147", "at ( 6"}},
      {"\"Mind the \"format!", {"status 147", "at ! 17"}},
      {"\"a (b \"c d)", {"status 147", "at ) 10"}},
      {"version |", {"status 147", "at | 8"}},
      {"value OR NOT version", {"status 147", "at NOT 9"}},
      {"NOT \"value\"", {"status 147", "at NOT 0"}},
      {"value ( ) x", {"status 147", "at ( ) 6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Find(c.query), c.expect) << c.query;
  // The same looked for in every field (a new user's option): the names
  // hold none of the words.
  for (const auto& c : cases) EXPECT_EQ(Find(c.query, true), c.expect) << c.query << " expanded";
  // Searched in every field alike, the phrases stay text.
  for (const char* q : {"\"is not supported\"", "\"value (if any) is stored\"", "\"version | \"head",
                        "\"modules = [ Extension\"", "\"License Version 2\""})
    EXPECT_EQ(Find(q, true), config) << q;
  EXPECT_EQ(Find("\"user's choice\"", true), notes);
}

// Text pasted from a web page or a word processor quotes with typographic
// marks, in pairs of every language's habit and mixed with a straight one;
// each form finds what the straight-quoted form finds, with operator words,
// signs and brackets inside, errors named at the same token. The queries
// come in UTF-8 as a box or fwtool takes them.
TEST_F(QueryFormsTest, PastedQuotationMarksQuoteAsStraightOnesDo) {
  const Names notes{"notes.txt"}, config{"config.txt"};
  struct Case {
    const char* query;  // with straight quotes
    Names expect;
  } cases[] = {
      {"\"is not supported\"", config},
      {"\"Sorting is not supported\"", config},
      {"\"version | head\"", config},
      {"\"format! The configuration\"", config},
      {"\"Rock && roll\"", config},
      {"\"roll, yes || no\"", config},
      {"\"value (if any) is stored\"", config},
      {"\"modules = [ Extension\"", config},
      {"\"is not supported\" OR \"version | head\"", config},
      {"choice NOT \"is not supported\"", {"notes.txt", "other.txt"}},
      {"NAME:(\"config txt\" OR \"(notes\")", {"config.txt", "notes.txt"}},
      {"\"user's choice\"", notes},
      {"\"value (if any) is stored", config},  // left open
      {"\"Mind the \"format!", {"status 147", "at ! 17"}},
      {"NOT \"value\"", {"status 147", "at NOT 0"}},
  };
  const struct {
    const char *open, *close;
  } marks[] = {
      {"\u201C", "\u201D"},  // “…”
      {"\u201E", "\u201C"},  // „…“
      {"\u201E", "\u201D"},  // „…”
      {"\u00AB", "\u00BB"},  // «…»
      {"\u201F", "\u201D"},  // ‟…”
      {"\u201D", "\u201D"},  // ”…”
      {"\"", "\u201D"},      // "…”
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Find(c.query), c.expect) << c.query;
    for (const auto& m : marks) {
      std::string typed;
      int n = 0;
      for (const char* p = c.query; *p; ++p) typed += *p == '"' ? (n++ % 2 ? m.close : m.open) : std::string(1, *p);
      EXPECT_EQ(Find(plat::QueryUtf8ToCp1251(typed)), c.expect) << typed;
    }
  }
  // Typographic apostrophes stay inside their words.
  EXPECT_EQ(Find(plat::QueryUtf8ToCp1251("user\u2019s")), notes);
  EXPECT_EQ(Find(plat::QueryUtf8ToCp1251("\u201Cuser\u2019s choice\u201D")), notes);
}

namespace {

// A message file as the mail converter reads it: headers, then a plain body.
std::string Message(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nTo: Bob Ray <bob@example.org>\r\nSubject: " + subject +
         "\r\nDate: Tue, 1 Jun 2004 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
         body + "\r\n";
}

}  // namespace

// A word looked for in every field (the expansion of a word without a field):
// a document found in more of the fields ranks above every document found in
// fewer, whatever the weights of the single fields: the word once in a long
// text and in the subject above a long subject or a text full of it alone.
TEST(ExpansionRankTest, MoreFieldsRankFirst) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  std::string prose;
  for (int i = 0; i < 40; ++i)
    prose += "Line " + std::to_string(i) + " of the report talks about budgets, plans, people and weather. ";
  const std::string subject = "Notes on the marmoset enclosure, feeding times, keepers and visitors this spring";
  struct Doc {
    const char* name;
    std::string content;
    // The fields of TXT NAME SUBJ FROM TO CC that hold the word (a
    // message's NAME is its subject).
    int fields;
  } table[] = {
      {"four.eml", Message("Marmoset Keeper <keeper@zoo.example>", "Marmoset weekly", prose + "A marmoset."), 4},
      {"both.eml", Message("Ann Lee <ann@example.org>", "The marmoset report", prose + "One marmoset."), 3},
      {"subject.eml", Message("Ann Lee <ann@example.org>", subject, prose), 2},
      {"loud.txt", "marmoset marmoset marmoset marmoset marmoset marmoset and a tree", 1},
      {"once.txt", prose + "A marmoset.", 1},
      {"marmoset-notes.txt", prose, 1},
  };
  for (const Doc& d : table) env.WriteFile("docs/" + std::string(d.name), d.content);
  auto dm = IndexedZone(env, "Rank", docs, {".TXT", ".EML"});
  ASSERT_TRUE(dm);
  QXQueryProxy proxy("QueryProxy", dm->SubjectAreas->Find("Documents"), "marmoset");
  proxy.ZoneName = "Rank";
  proxy.AutoExpand = 1;
  ASSERT_EQ(dm->RunSearch(&proxy, 0, nullptr), QR_OK);
  proxy.RankResults(static_cast<uint32_t>(dm->GetZoneInfo("Rank")->DocsCount));
  std::map<std::string, uint32_t> byte;
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Rank"));
  for (uint32_t e : proxy.Results.Entries()) byte[ResultName(*dm, zc.get(), e & kIdMask)] = e >> 24;
  ASSERT_EQ(byte.size(), std::size(table));
  for (const Doc& more : table)
    for (const Doc& fewer : table)
      if (more.fields > fewer.fields)
        EXPECT_GT(byte[more.name], byte[fewer.name]) << more.name << " (" << more.fields << " fields) against "
                                                     << fewer.name << " (" << fewer.fields << ")";
  // Of one field, the weights decide as they do without the expansion.
  EXPECT_GT(byte["loud.txt"], byte["once.txt"]);
}
