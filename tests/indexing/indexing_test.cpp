// The indexing run over a real folder, with small built-in stand-ins for
// the file-system source, the text converter and the word index server, so
// that only the run's own logic is under test: counts, updates, deletion of
// what is gone, places that cannot be listed, names that hold "|".
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/ui.h"
#include "search/Qxcontainerparts.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace {

std::set<std::string> g_unlistable;                              // folders the file source refuses
std::set<std::string> g_unreadable;                              // files the text converter fails
std::map<std::string, std::map<std::string, std::set<uint32_t>>> g_words;  // zone -> word -> ids
// The sign of a document whose text holds this word (upper case) cannot be
// stored; empty: every sign is.
std::string g_fail_key_of_word;
// What the text converter was asked to call each file it read (the request's
// Shown, empty for none), by the file's path.
std::map<std::string, std::string> g_shown;
std::mutex g_shown_mu;
// Conversions after the first g_wait_after of a run wait until a stop is
// asked for and answer as a call the stop cut short (-1: none waits);
// g_waiting of them wait now, g_cut_short were cut short.
int g_wait_after = -1;
std::atomic<int> g_conversions{0}, g_cut_short{0};
std::mutex g_gate_mu;
std::condition_variable g_gate_cv;
int g_waiting = 0;
constexpr auto kGateLimit = std::chrono::seconds(30);  // a test that went wrong

class FakeBase : public IQXDataSource {
 public:
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Connect(const char* p) override {
    const std::string s = p ? p : "";
    const size_t k = s.find("Alias=");
    alias_ = k == std::string::npos ? std::string() : s.substr(k + 6);
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    delete set->IDs;
    set->IDs = nullptr;
    return 1;
  }

 protected:
  int32_t Info(QXDataSet* set, const char* table, int caps, int flags) {
    set->Flags = flags | DS_COMPLETE;
    set->RData = new QXRecBlock();
    set->FieldCount = 2;
    if (set->Name.empty()) set->RData->AddFieldInfo(table, caps);
    return 1;
  }
  static std::string Cond(QXDataSet* set, const char* name) {
    const QXRecString* f = set->Where->Find(name);
    return f ? f->Value : std::string();
  }
  std::string alias_;
};

class FakeFiles final : public FakeBase {
 public:
  int32_t GetFlags() override { return 0; }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) return Info(set, "tbDescs", CMD_INFO | CMD_SELECT, 0);
    const std::string path = Cond(set, "Name"), types = Cond(set, "Type");
    if (g_unlistable.count(path)) return QR_EXECUTE_FAILED;
    DIR* d = opendir(path.c_str());
    if (!d) return QR_EXECUTE_FAILED;
    set->RData = new QXRecBlock();
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] == '.') continue;
      const std::string full = plat::path::Join(path, name);
      struct stat st;
      if (lstat(full.c_str(), &st) != 0) continue;
      std::string type;
      if (S_ISDIR(st.st_mode)) type = "DIRECTORY";
      else if (S_ISREG(st.st_mode)) type = plat::UpperCase(plat::path::Extension(name));
      else continue;
      if (type != "DIRECTORY" && (type.empty() || types.find(type + "|") == std::string::npos)) continue;
      set->RData->AddField("Name", plat::Utf8ToCp1251(name));
      set->RData->AddField("Desc", full);
      set->RData->AddField("Type", type);
      set->RData->AddField("Data1", std::to_string(st.st_size));
      set->RData->AddField("Data2", std::to_string(st.st_mtime));
    }
    closedir(d);
    set->FieldCount = 5;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
};

class FakeText final : public FakeBase {
 public:
  int32_t GetFlags() override { return 0; }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) return Info(set, "tbDoc", CMD_INFO | CMD_SELECT, 0);
    const std::string path = Cond(set, "Desc");
    {
      std::lock_guard<std::mutex> lock(g_shown_mu);
      g_shown[path] = Cond(set, "Shown");
    }
    if (g_unreadable.count(path)) return QR_EXECUTE_FAILED;
    if (g_wait_after >= 0 && g_conversions.fetch_add(1) >= g_wait_after) {
      std::unique_lock<std::mutex> lock(g_gate_mu);
      ++g_waiting;
      g_gate_cv.notify_all();
      const bool stopped = g_gate_cv.wait_for(lock, kGateLimit, [] { return StopRequested.load(); });
      --g_waiting;
      if (stopped) {
        ++g_cut_short;
        return QR_CANCELLED;
      }
    }
    std::string text;
    if (plat::fileio::ReadFile(path, text) != plat::fileio::IoStatus::Ok) return QR_WORD_NOT_FOUND;
    set->RData = new QXRecBlock("RData");
    set->RData->AddField("NAME", plat::Utf8ToCp1251(plat::path::FileName(path)));
    set->RData->AddField("SIZE", std::to_string(text.size()));
    set->RData->AddField("TXT", text);
    set->FieldCount = 1;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
};

// Words of TXT and "KEY:" signs per zone, kept across connections.
class FakeServer final : public FakeBase {
 public:
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO)
      return Info(set, "tbWords", CMD_INFO | CMD_SELECT | CMD_INSERT | CMD_CREATE | CMD_DROP, DS_PERSISTENT);
    auto& words = g_words[alias_];
    if (set->Command == CMD_CREATE || set->Command == CMD_DROP) {
      words.clear();
      return 1;
    }
    if (set->Command == CMD_SELECT) {
      const QXRecString* w = set->Where->Items(0);
      set->IDs = new TIDList();
      if (w)
        for (uint32_t id : words[w->Name + ":" + w->Value]) set->IDs->Add(MakeIdEntry(255, id));
      set->FieldCount = 0;
      set->Flags |= DS_COMPLETE;
      return 1;
    }
    const QXRecString* idd = set->Params->Find("IDD");
    const uint32_t id = idd ? static_cast<uint32_t>(idd->AsInteger()) : 0;
    if (!id) return QR_NEEDS_IDD;
    if (const QXRecString* key = set->Params->Find("KEY")) {
      // The words go in before the sign.
      if (!g_fail_key_of_word.empty() && words["TXT:" + g_fail_key_of_word].count(id)) return QR_EXECUTE_FAILED;
      words["KEY:" + key->Value].insert(id);
      return 1;
    }
    if (set->RData)
      if (const QXRecString* txt = set->RData->Find("TXT")) {
        std::string w;
        for (char c : txt->Value + " ") {
          if (IsWordChar(static_cast<unsigned char>(c))) {
            w.push_back(static_cast<char>(plat::UpperChar(static_cast<unsigned char>(c))));
          } else if (!w.empty()) {
            words["TXT:" + w].insert(id);
            w.clear();
          }
        }
      }
    return 1;
  }
};

template <class T>
void Register(const char* name) {
  RegisterBuiltinSource(name, [] { return static_cast<IQXDataSource*>(new T); },
                        [](IQXDataSource* o) { delete static_cast<T*>(o); });
}

class IndexingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Register<FakeFiles>("QXFiles");
    Register<FakeText>("QXText");
    Register<FakeServer>("QXDataServer46");
    g_unlistable.clear();
    g_unreadable.clear();
    g_words.clear();
    g_fail_key_of_word.clear();
    g_wait_after = -1;
    g_conversions = 0;
    g_cut_short = 0;
    StopRequested = false;
    docs_ = env_.MakeDir("docs");
    Write("a.txt", "alpha one");
    Write("b.txt", "beta two");
    Write("sub/c.txt", "gamma three");
    Write("sub/deep/d.txt", "delta four");
    Write("skip.bin", "not a text");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    // The word index here is the stand-in above, kept in memory under the
    // zone's settings path: a zone built beside and swapped in would leave
    // its words behind.
    dm_->CompactZones = false;
    ASSERT_TRUE(dm_->CreateBase("Z", env_.MakeDir("zones"), "t", "QXDataServer46", "Documents"));
    SetPlaces({docs_});
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    settings.Selection.Add("QXText", ".TXT");
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Z")->Path));
  }
  void TearDown() override { TheDataModule = nullptr; }

  void Write(const std::string& rel, const std::string& text) { env_.WriteFile("docs/" + rel, text); }
  // Another zone of the same places and converter.
  void AddZone(const std::string& name) {
    ASSERT_TRUE(dm_->CreateBase(name, env_.MakeDir("zones"), "t", "QXDataServer46", "Documents"));
    SetPlaces({docs_}, name);
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    settings.Selection.Add("QXText", ".TXT");
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo(name)->Path));
  }
  void SetPlaces(const std::vector<std::string>& places, const std::string& zone = "Z") {
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    for (const auto& p : places) include.AddDefinition(0, 0, 0, "QXFiles", p);
    ASSERT_TRUE(dm_->SetZoneDescriptors(zone, include, exclude, ""));
  }
  QXDataModule::RunCounts Update() {
    EXPECT_TRUE(dm_->UpdateZone("Z"));
    return dm_->LastRun;
  }
  // The chains of the active documents, and whether each leads to its file.
  std::vector<std::string> ActiveChains() { return fwtest::ActiveChains(*dm_, "Z"); }
  // Whether the word index finds the active document of chain by word.
  bool IsFoundBy(const std::string& word, const std::string& chain) {
    for (const auto& [id, c] : fwtest::ActiveDocuments(*dm_, "Z"))
      if (c == chain)
        for (auto& [zone, words] : g_words)
          if (words[word].count(id)) return true;
    return false;
  }

  fwtest::TestEnv env_;
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
};

// cp -p: the bytes and the modification time.
void CopyKeepingTime(const std::string& from, const std::string& to) {
  std::string data;
  ASSERT_EQ(plat::fileio::ReadFile(from, data), plat::fileio::IoStatus::Ok);
  struct stat st;
  ASSERT_EQ(stat(from.c_str(), &st), 0);
  ASSERT_EQ(plat::fileio::WriteFileAtomic(to, data), plat::fileio::IoStatus::Ok);
  struct utimbuf t = {st.st_mtime, st.st_mtime};
  ASSERT_EQ(utime(to.c_str(), &t), 0);
}

bool Same(const QXDataModule::RunCounts& r, int added, int changed, int deleted, int failed) {
  return r.Added == added && r.Changed == changed && r.Deleted == deleted && r.Failed == failed;
}

}  // namespace

TEST_F(IndexingTest, UpdatesAddChangeAndDeleteExactlyWhatChanged) {
  auto r = Update();
  EXPECT_TRUE(Same(r, 4, 0, 0, 0)) << r.Added << " " << r.Changed << " " << r.Deleted << " " << r.Failed;
  EXPECT_EQ(ActiveChains().size(), 4u);

  r = Update();
  EXPECT_TRUE(Same(r, 0, 0, 0, 0));
  EXPECT_EQ(dm_->Stat->DocsCount, 4);

  struct utimbuf old_time = {978307200, 978307200};  // 2001-01-01
  ASSERT_EQ(utime((docs_ + "/b.txt").c_str(), &old_time), 0);
  r = Update();
  EXPECT_TRUE(Same(r, 0, 1, 0, 0));

  ASSERT_EQ(std::remove((docs_ + "/sub/c.txt").c_str()), 0);
  r = Update();
  EXPECT_TRUE(Same(r, 0, 0, 1, 0));
  EXPECT_EQ(ActiveChains().size(), 3u);
}

// An update reads the zone's files and lists its places ahead on other
// threads (warming the cache): what its walk finds is the same with or
// without that, and so is what it stores.
TEST_F(IndexingTest, ReadingAheadChangesNothingAnUpdateFinds) {
  Update();
  struct utimbuf old_time = {978307200, 978307200};
  ASSERT_EQ(utime((docs_ + "/b.txt").c_str(), &old_time), 0);
  ASSERT_EQ(std::remove((docs_ + "/sub/c.txt").c_str()), 0);
  Write("sub/deep/e.txt", "epsilon five");
  struct Walked {
    QXStrings list;
    std::vector<uint32_t> seen;
    int32_t processed, unchanged, changed;
    int64_t unchanged_size, changed_size;
  };
  auto preview = [&](bool ahead) {
    QXDataBase* zone = dm_->Zones->Find("Z");
    QXDataSources config(zone->Folder);
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AppendCopies(zone->DescInclude);
    exclude.AppendCopies(zone->DescExclude);
    dm_->PrefetchOnUpdate = ahead;
    EXPECT_EQ(dm_->Preview(kModeUpdate, "Z", &include, &exclude, &config), 1);
    dm_->PrefetchOnUpdate = true;
    Walked w{dm_->PreviewList, {}, dm_->Stat->Processed, dm_->Stat->DocsCount, dm_->Stat->ChangedDocsCount,
             dm_->Stat->DocsSize, dm_->Stat->ChangedDocsSize};
    for (uint32_t e : dm_->SeenIds.Entries()) w.seen.push_back(e);
    return w;
  };
  const Walked ahead = preview(true), plain = preview(false);
  EXPECT_EQ(ahead.list, plain.list);
  EXPECT_EQ(ahead.seen, plain.seen);
  EXPECT_EQ(ahead.list.size(), 2u);  // b.txt changed, e.txt new
  EXPECT_EQ(ahead.seen.size(), 2u);  // a.txt, d.txt
  EXPECT_EQ(std::tie(ahead.processed, ahead.unchanged, ahead.changed, ahead.unchanged_size, ahead.changed_size),
            std::tie(plain.processed, plain.unchanged, plain.changed, plain.unchanged_size, plain.changed_size));
  const auto r = Update();
  EXPECT_TRUE(Same(r, 1, 1, 1, 0)) << r.Added << " " << r.Changed << " " << r.Deleted << " " << r.Failed;
}

// One folder named by several places (the documents root's name, its whole
// path, with a trailing "/") is walked once: every document once.
TEST_F(IndexingTest, OneFolderByTwoPlacesIsIndexedOnce) {
  env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + docs_ + "\"\n");
  SetPlaces({docs_, "docs", docs_ + "/"});
  auto r = Update();
  EXPECT_TRUE(Same(r, 4, 0, 0, 0)) << r.Added << " " << r.Changed << " " << r.Deleted << " " << r.Failed;
  EXPECT_EQ(ActiveChains().size(), 4u);
  r = Update();
  EXPECT_TRUE(Same(r, 0, 0, 0, 0));
}

TEST_F(IndexingTest, PlacesThatCannotBeListedLoseNothing) {
  Update();
  // A folder that cannot be read now keeps what is stored below it.
  g_unlistable.insert(docs_ + "/sub");
  auto r = Update();
  EXPECT_TRUE(Same(r, 0, 0, 0, 0)) << r.Deleted;
  EXPECT_EQ(ActiveChains().size(), 4u);
  g_unlistable.clear();
  // A place renamed away (an unmounted disk looks the same) deletes nothing.
  ASSERT_EQ(rename(docs_.c_str(), (docs_ + ".moved").c_str()), 0);
  r = Update();
  EXPECT_EQ(r.Deleted, 0);
  EXPECT_EQ(ActiveChains().size(), 4u);
  // So does a place that shows nothing at all: an unmounted disk leaves
  // its mount point as an empty folder.
  ASSERT_EQ(mkdir(docs_.c_str(), 0700), 0);
  r = Update();
  EXPECT_EQ(r.Deleted, 0);
  EXPECT_EQ(ActiveChains().size(), 4u);
  ASSERT_EQ(rmdir(docs_.c_str()), 0);
  ASSERT_EQ(rename((docs_ + ".moved").c_str(), docs_.c_str()), 0);
  // A stop during the walk deletes nothing either.
  ASSERT_EQ(std::remove((docs_ + "/a.txt").c_str()), 0);
  dm_->OnProgress = [](int code, QXDbStat*) {
    if (code == kEventPreviewProgress) StopRequested = true;
  };
  Update();
  EXPECT_EQ(ActiveChains().size(), 4u);
  dm_->OnProgress = nullptr;
  StopRequested = false;
  r = Update();
  EXPECT_EQ(r.Deleted, 1);
  // A stop before the indexing half reaches a changed document keeps its
  // stored copy; the next update replaces it.
  struct utimbuf changed = {978307200, 978307200};
  ASSERT_EQ(utime((docs_ + "/b.txt").c_str(), &changed), 0);
  const auto before = ActiveChains();
  dm_->OnProgress = [](int code, QXDbStat*) {
    if (code == kEventRunProgress) StopRequested = true;
  };
  Update();
  EXPECT_EQ(ActiveChains(), before);
  dm_->OnProgress = nullptr;
  StopRequested = false;
  r = Update();
  EXPECT_TRUE(Same(r, 0, 1, 0, 0));
  EXPECT_EQ(ActiveChains(), before);
}

// A long list is converted on other threads ahead of the storing. With one
// thread or three, and with no room kept ahead, the run stores what a run
// that converts in turn stores: the same documents under the same ids with
// the same words, the same counts, the same documents failed.
TEST_F(IndexingTest, ConvertingAheadStoresWhatConvertingInTurnStores) {
  for (int i = 0; i < 90; ++i)
    Write("many/" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".txt",
          "common word" + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 13) * 3000, 'z') + " end");
  g_unreadable = {docs_ + "/many/3/n10.txt", docs_ + "/many/0/n84.txt"};
  struct Case {
    const char* name;
    bool ahead;
    int threads;
    int64_t room;
  };
  const Case cases[] = {
      {"in turn", false, 1, 0},
      {"one thread", true, 1, int64_t{4} << 20},
      {"three threads", true, 3, int64_t{4} << 20},
      {"no room ahead", true, 2, 1},
  };
  struct Stored {
    std::vector<std::pair<uint32_t, std::string>> docs;
    std::map<std::string, std::set<uint32_t>> words;
    int added, failed;
  };
  std::vector<Stored> stored;
  for (const Case& c : cases) {
    const std::string zone = std::string("Z") + std::to_string(stored.size());
    const auto before = g_words;
    AddZone(zone);
    dm_->FetchAhead = c.ahead;
    dm_->FetchAheadThreads = c.threads;
    dm_->FetchAheadBytes = c.room;
    ASSERT_TRUE(dm_->UpdateZone(zone)) << c.name;
    Stored s{fwtest::ActiveDocuments(*dm_, zone), {}, dm_->LastRun.Added, dm_->LastRun.Failed};
    for (const auto& [alias, words] : g_words)
      if (!before.count(alias)) s.words = words;
    stored.push_back(std::move(s));
  }
  EXPECT_EQ(stored[0].added, 92);  // 90 and the four of every test, two failed
  EXPECT_EQ(stored[0].failed, 2);
  EXPECT_EQ(stored[0].docs.size(), 92u);
  EXPECT_EQ(stored[0].words.at("TXT:WORD17").size(), 1u);
  for (size_t i = 1; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i].docs, stored[0].docs) << cases[i].name;
    EXPECT_EQ(stored[i].words, stored[0].words) << cases[i].name;
    EXPECT_EQ(stored[i].added, stored[0].added) << cases[i].name;
    EXPECT_EQ(stored[i].failed, stored[0].failed) << cases[i].name;
  }
}

// A stop while documents are converted ahead stores a part of the changed
// ones and keeps the stored copies of the rest (none lost, none twice, a
// conversion cut short by the stop is no failure); the next update stores
// the rest. The conversions after the first half wait for a stop; the
// user stops while the run waits for one of them (messages run then).
TEST_F(IndexingTest, AStopWhileConvertingAheadKeepsWhatItDidNotStore) {
  constexpr int kDocs = 40;
  for (int i = 0; i < kDocs; ++i) Write("many/n" + std::to_string(i) + ".txt", "old" + std::to_string(i));
  Update();
  const auto before = ActiveChains();
  struct utimbuf changed = {978307200, 978307200};
  for (int i = 0; i < kDocs; ++i) {
    const std::string rel = "many/n" + std::to_string(i) + ".txt";
    Write(rel, "fresh" + std::to_string(i));
    ASSERT_EQ(utime((docs_ + "/" + rel).c_str(), &changed), 0);
  }
  // The documents the run has begun (each is fetched after its progress
  // step): the stop comes once the first was fetched, while the run waits
  // for a conversion that waits, not while a busy machine has not yet
  // converted the first.
  std::atomic<int> begun{0};
  dm_->OnProgress = [&](int code, QXDbStat*) {
    if (code == kEventRunProgress) ++begun;
  };
  struct Host : plat::ui::Host {
    explicit Host(const std::atomic<int>& b) : begun(b) {}
    int MessageBox(const std::string&, const std::string&, int, int) override { return plat::ui::kAnswerOk; }
    void ProcessMessages() override {
      std::lock_guard<std::mutex> lock(g_gate_mu);
      if (g_waiting == 0 || begun.load() < 2) return;
      StopRequested = true;
      g_gate_cv.notify_all();
    }
    const std::atomic<int>& begun;
  } host(begun);
  plat::ui::Host* previous = plat::ui::SetHost(&host);
  g_conversions = 0;
  g_wait_after = kDocs / 2;
  auto r = Update();
  g_wait_after = -1;
  dm_->OnProgress = nullptr;
  plat::ui::SetHost(previous);
  EXPECT_TRUE(StopRequested.load()) << "the run did not wait for a conversion";
  StopRequested = false;
  EXPECT_GT(g_cut_short.load(), 0);
  const int first = r.Changed;
  EXPECT_GT(first, 0);
  EXPECT_LT(first, kDocs);
  EXPECT_EQ(r.Failed, 0);
  EXPECT_EQ(ActiveChains(), before);
  int fresh = 0, old = 0;
  for (int i = 0; i < kDocs; ++i) {
    const std::string chain = MakeChainHop("QXText", docs_ + "/many/n" + std::to_string(i) + ".txt");
    const bool f = IsFoundBy("TXT:FRESH" + std::to_string(i), chain), o = IsFoundBy("TXT:OLD" + std::to_string(i), chain);
    EXPECT_NE(f, o) << i;
    fresh += f;
    old += o;
  }
  EXPECT_EQ(fresh, first);
  EXPECT_EQ(old, kDocs - first);
  r = Update();
  EXPECT_TRUE(Same(r, 0, kDocs - first, 0, 0)) << r.Changed;
  EXPECT_EQ(ActiveChains(), before);
}

TEST_F(IndexingTest, OddNamesAndTwinFilesAreKeptApart) {
  Write("a|b.txt", "pipe name");
  Write("x AND y \"q\".txt", "keyword name");
  // Same size and time in two folders: two documents.
  Write("one/same.txt", "twin text");
  Write("two/same.txt", "twin text");
  struct utimbuf t = {1100000000, 1100000000};
  utime((docs_ + "/one/same.txt").c_str(), &t);
  utime((docs_ + "/two/same.txt").c_str(), &t);
  auto r = Update();
  EXPECT_EQ(r.Added, 8);
  EXPECT_EQ(r.Failed, 0);
  r = Update();
  EXPECT_TRUE(Same(r, 0, 0, 0, 0)) << r.Added << " " << r.Deleted;

  const auto chains = ActiveChains();
  bool pipe = false, keyword = false;
  for (std::string c : chains) {
    std::string source, path;
    ASSERT_TRUE(CutChainHop(c, source, path));
    EXPECT_EQ(source, "QXText");
    EXPECT_TRUE(plat::fileio::FileExists(path)) << path;
    pipe = pipe || path == docs_ + "/a|b.txt";
    keyword = keyword || path == docs_ + "/x AND y \"q\".txt";
  }
  EXPECT_TRUE(pipe);
  EXPECT_TRUE(keyword);
  // The stored chain fetches the right file again.
  const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
  const QXSetHolder doc(*dm_, dm_->GetFile(kc.get(), MakeChainHop("QXText", docs_ + "/a|b.txt"), nullptr));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->FieldText("TXT"), "pipe name");
}

// A folder reached through two places (two spellings, a link, a place
// inside another) is walked once: its files are stored once, and an update
// neither adds nor deletes any of them.
TEST_F(IndexingTest, AFolderReachedThroughTwoPlacesIsStoredOnce) {
  ASSERT_EQ(symlink(docs_.c_str(), (env_.Path("") + "/docs-link").c_str()), 0);
  const std::string link = env_.Path("") + "/docs-link";
  struct Case {
    const char* what;
    std::vector<std::string> places;
  } cases[] = {
      {"a trailing slash", {docs_, docs_ + "/"}},
      {"a dot and a double slash", {docs_, docs_ + "/./", env_.Path("") + "//docs"}},
      {"a link to the place", {link, docs_}},
      {"a place inside another, inner first", {docs_ + "/sub", docs_}},
      {"a place inside another, outer first", {docs_, docs_ + "/sub/deep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPlaces(c.places);
    Update();
    EXPECT_EQ(ActiveChains().size(), 4u);
    const auto r = Update();
    EXPECT_TRUE(Same(r, 0, 0, 0, 0)) << r.Added << " " << r.Deleted;
    EXPECT_EQ(ActiveChains().size(), 4u);
  }
}

// The zone's log: the index run's documents, then the absent entries the
// update deleted (the gone document and the stored copy of the changed one
// among them), then the closing block with what the zone holds, also after
// a stop that kept the stored copies of documents it did not reach.
TEST_F(IndexingTest, TheZoneLogCountsEveryAbsentEntryAfterTheDocumentsAndWhatTheZoneHolds) {
  const std::string log = dm_->GetZoneInfo("Z")->Path + "/database.log";
  auto at = [](const std::string& text, const std::string& line) { return text.find(line); };
  Update();
  Write("new.txt", "fresh words");
  ASSERT_EQ(std::remove((docs_ + "/b.txt").c_str()), 0);
  Write("sub/deep/d.txt", "delta four and more");
  struct utimbuf later = {1300000000, 1300000000};
  ASSERT_EQ(utime((docs_ + "/sub/deep/d.txt").c_str(), &later), 0);
  const auto r = Update();
  ASSERT_TRUE(Same(r, 1, 1, 1, 0));
  std::string text = fwtest::TestEnv::ReadFile(log);
  const size_t indexing = at(text, "<<< Indexing Ended"), actualize = at(text, ">>> Actualize Started"),
               deleted = at(text, "\n2 absent entries are deleted."), closed = at(text, "<<< Actualize Ended");
  ASSERT_NE(indexing, std::string::npos) << text;
  EXPECT_LT(at(text, ">>> Indexing Started"), at(text, "[+] 1 "));
  EXPECT_LT(text.rfind("[+] "), indexing);
  EXPECT_LT(indexing, actualize);
  EXPECT_LT(actualize, deleted) << text;
  EXPECT_LT(deleted, closed);
  EXPECT_LT(closed, at(text, ">>> Update additional indexes"));
  EXPECT_NE(at(text, "Documents Count        : 4\n"), std::string::npos) << text;

  // A stop halfway through an update that changes every document.
  for (int i = 0; i < 20; ++i) Write("many/n" + std::to_string(i) + ".txt", "old" + std::to_string(i));
  Update();
  struct utimbuf changed = {978307200, 978307200};
  for (int i = 0; i < 20; ++i) {
    const std::string rel = "many/n" + std::to_string(i) + ".txt";
    Write(rel, "fresh" + std::to_string(i));
    ASSERT_EQ(utime((docs_ + "/" + rel).c_str(), &changed), 0);
  }
  int progress = 0;
  dm_->CommitDocs = 1;
  dm_->OnProgress = [&](int code, QXDbStat*) {
    if (code == kEventRunProgress && ++progress == 10) StopRequested = true;
  };
  const auto stopped = Update();
  dm_->OnProgress = nullptr;
  StopRequested = false;
  ASSERT_GT(stopped.Changed, 0);
  ASSERT_LT(stopped.Changed, 20);
  text = fwtest::TestEnv::ReadFile(log);
  EXPECT_NE(at(text, "\n" + std::to_string(stopped.Changed) + " absent entries are deleted."), std::string::npos)
      << text;
  EXPECT_NE(at(text, "Documents Count        : 24\n"), std::string::npos) << text;
  EXPECT_EQ(ActiveChains().size(), 24u);
}

// A document whose new copy cannot be stored keeps its old one, whatever
// else its transaction held: the run fails, names it, and ends rolled back
// to its last commit, where every document that the states before and after
// the run both hold is there once, with its old or its new text.
TEST_F(IndexingTest, AFailedStoreKeepsTheOldCopyAndEndsTheRunRolledBack) {
  Update();
  const auto before = ActiveChains();
  const std::string changed = MakeChainHop("QXText", docs_ + "/sub/deep/d.txt");
  Write("new.txt", "fresh words");
  ASSERT_EQ(std::remove((docs_ + "/b.txt").c_str()), 0);
  Write("sub/deep/d.txt", "delta four and more");
  struct utimbuf later = {1300000000, 1300000000};
  ASSERT_EQ(utime((docs_ + "/sub/deep/d.txt").c_str(), &later), 0);
  g_fail_key_of_word = "MORE";
  EXPECT_FALSE(dm_->UpdateZone("Z"));
  EXPECT_NE(dm_->LastFailure.Detail.find(changed), std::string::npos) << dm_->LastFailure.Detail;
  auto chains = ActiveChains();
  for (const auto& c : before) {
    if (c.find("/b.txt") == std::string::npos) {
      EXPECT_EQ(std::count(chains.begin(), chains.end(), c), 1) << c;
    }
  }
  // The changed document with its old text: its new one was never stored.
  EXPECT_TRUE(IsFoundBy("TXT:DELTA", changed));
  EXPECT_FALSE(IsFoundBy("TXT:MORE", changed));
  g_fail_key_of_word.clear();
  // The stand-in word index keeps no journal: the words of the ids the
  // rollback gave back go as the real index's rollback takes them.
  uint32_t last = 0;
  for (const auto& [id, c] : fwtest::ActiveDocuments(*dm_, "Z")) last = std::max(last, id);
  for (auto& [zone, words] : g_words)
    for (auto& [word, ids] : words) ids.erase(ids.upper_bound(last), ids.end());
  // The next run stores the rest.
  const auto r = Update();
  EXPECT_EQ(r.Changed, 1);
  chains = ActiveChains();
  EXPECT_EQ(chains.size(), 4u);
  EXPECT_EQ(std::count(chains.begin(), chains.end(), changed), 1);
  EXPECT_TRUE(IsFoundBy("TXT:MORE", changed));
}

// A file that comes back with the size, time and path it had before (its
// old sign) is indexed again: the stored copy of that sign was deleted, and
// a deleted document never counts as already stored.
TEST_F(IndexingTest, AFileThatReturnsWithItsOldSignIsIndexedAgain) {
  const std::string file = docs_ + "/sub/c.txt";
  const std::string chain = MakeChainHop("QXText", file);
  const std::string away = env_.Path("away.txt");
  struct Case {
    const char* what;
    std::function<void()> go;    // the file leaves (or is changed), then an update
    std::function<void()> back;  // it comes back as it was, then an update
  } cases[] = {
      {"moved out and back with mv",
       [&] { ASSERT_EQ(rename(file.c_str(), away.c_str()), 0); },
       [&] { ASSERT_EQ(rename(away.c_str(), file.c_str()), 0); }},
      {"edited, then restored with its old time (cp -p)",
       [&] {
         CopyKeepingTime(file, away);
         struct stat st;
         ASSERT_EQ(stat(file.c_str(), &st), 0);
         Write("sub/c.txt", "gamma three and a new line");
         struct utimbuf later = {st.st_mtime + 100, st.st_mtime + 100};
         ASSERT_EQ(utime(file.c_str(), &later), 0);
       },
       [&] { CopyKeepingTime(away, file); }},
      {"its folder excluded for one update",
       [&] {
         QXRecBlock include("DescInclude"), exclude("DescExclude");
         include.AddDefinition(0, 0, 0, "QXFiles", docs_);
         exclude.AddDefinition(0, 0, 0, "QXFiles", docs_ + "/sub");
         ASSERT_TRUE(dm_->SetZoneDescriptors("Z", include, exclude, ""));
       },
       [&] { SetPlaces({docs_}); }},
      {"deleted from the index while the file stays",
       [&] {
         const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Z"));
         for (const auto& [id, c] : fwtest::ActiveDocuments(*dm_, "Z"))
           if (c == chain) dm_->DeleteDocument(zc.get(), static_cast<int>(id));
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Update();
    ASSERT_EQ(ActiveChains().size(), 4u);
    c.go();
    Update();
    c.back();
    Update();
    const auto chains = ActiveChains();
    EXPECT_EQ(chains.size(), 4u);
    EXPECT_EQ(std::count(chains.begin(), chains.end(), chain), 1);
    // It holds the text the file holds now (the old one again), and no
    // word the file held only meanwhile finds it.
    std::string stored;
    {
      const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Z"));
      for (const auto& [id, c] : fwtest::ActiveDocuments(*dm_, "Z"))
        if (c == chain) stored = fwtest::FirstValue(*dm_, zc.get(), kKindDocumentField, id, "TXT");
    }
    EXPECT_EQ(stored, "gamma three");
    EXPECT_FALSE(IsFoundBy("TXT:LINE", chain));
    // Found by its words again, and an update after that changes nothing;
    // the debug log names each document of the sign the two copies share.
    EXPECT_TRUE(IsFoundBy("TXT:GAMMA", chain));
    std::remove(FailedFilesLogPath().c_str());
    DebugFailedFiles = true;
    const auto r = Update();
    DebugFailedFiles = false;
    EXPECT_TRUE(Same(r, 0, 0, 0, 0)) << r.Added << " " << r.Changed << " " << r.Deleted;
    std::string log;
    plat::fileio::ReadFile(FailedFilesLogPath(), log);
    EXPECT_NE(log.find(" has Desc: " + chain), std::string::npos) << log;
  }
}

namespace {

// Message files beside the texts, in two zones of the same places and
// types: "Z" as updates leave it, and "W", whose tallies of container parts
// are removed before each update, so that it lists every message again (a
// full walk). Each message is a document of its own, and its attachments
// are documents inside it that the message container lists.
class ContainerIndexingTest : public IndexingTest {
 protected:
  void SetUp() override {
    IndexingTest::SetUp();
    for (const char* f : {"nested.eml", "enclosed.eml", "report.eml"})
      CopyKeepingTime(fwtest::Fixture("email/") + f, docs_ + "/" + f);
    ASSERT_TRUE(dm_->CreateBase("W", env_.MakeDir("zones-w"), "t", "QXDataServer46", "Documents"));
    SetPlaces({docs_}, "W");
    for (const char* zone : {"Z", "W"}) Select(zone, {".TXT", ".EML"});
  }
  void TearDown() override {
    dm_->OnProgress = nullptr;
    IndexingTest::TearDown();
  }

  // The zone's chosen types, each under the source that handles it.
  void Select(const std::string& zone, const std::vector<std::string>& types) {
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    for (const auto& t : types) {
      const QXObject* h = settings.FindSourceForType(t);
      ASSERT_NE(h, nullptr) << t;
      settings.Selection.Add(h->Name, t)->Flags = h->Flags;
    }
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo(zone)->Path));
  }

  // What an update did and left: its counts, and per active document its
  // records and words.
  struct Result {
    QXDataModule::RunCounts run;
    std::vector<int64_t> stat;
    std::map<std::string, std::string> stored;
    int listings = 0;  // containers whose parts were listed
  };
  Result Run(const std::string& zone) {
    if (zone == "W") std::remove((dm_->GetZoneInfo("W")->Path + "/" + QXContainerParts::kFileName).c_str());
    Result r;
    dm_->OnProgress = [&r](int code, QXDbStat* st) {
      if (code == kEventPreviewProgress && st->Current.ends_with("//")) ++r.listings;
    };
    EXPECT_TRUE(dm_->UpdateZone(zone));
    dm_->OnProgress = nullptr;
    r.run = dm_->LastRun;
    const QXDbStat& st = *dm_->Stat;
    r.stat = {st.Processed, st.ProcessedSize, st.DocsCount, st.DocsSize, st.ChangedDocsCount, st.ChangedDocsSize};
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
    for (const auto& [id, chain] : fwtest::ActiveDocuments(*dm_, zone)) {
      std::string& text = r.stored[chain];
      const QXSetHolder rec(*dm_, dm_->KernelCommand(kKindDocumentRecord, zc.get(), std::to_string(id)).Set);
      for (int i = 0; rec && rec->RData && i < rec->RData->Count(); ++i) {
        const QXRecString* f = rec->RData->Items(i);
        // The folder a part was given out into differs with every extraction.
        if (f->Name == "FOLDER" && f->Value.find("/QXMime_") != std::string::npos) continue;
        text += f->Name + "=" + f->Value + "\n";
      }
      for (const auto& [word, ids] : g_words[zone])
        if (ids.count(id)) text += word + "\n";
    }
    return r;
  }
  void DeleteFromIndex(const std::string& zone, const std::string& chain) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
    for (const auto& [id, c] : fwtest::ActiveDocuments(*dm_, zone))
      if (c == chain) dm_->DeleteDocument(zc.get(), static_cast<int>(id));
  }
};

}  // namespace

// An update lists the parts of a stored message again only when the
// message changed, the store lacks one of its parts, or the zone's types or
// masks changed; either way it stores, counts and deletes exactly what a
// walk that lists every message does.
TEST_F(ContainerIndexingTest, UnchangedMessagesAreNotListedAgainAndTheUpdateEqualsAFullWalk) {
  const std::string nested = docs_ + "/nested.eml";
  constexpr int kAll = -1;  // as many listings as the full walk
  struct Case {
    const char* what;
    std::function<void(const std::string& zone)> change;  // done to both zones
    int listings;                                        // of the update of "Z"
  } cases[] = {
      {"nothing changed", [](const std::string&) {}, 0},
      {"an attachment deleted from the index by hand",
       [&](const std::string& zone) { DeleteFromIndex(zone, MakeChainHop("QXMime", nested + "//plan.txt")); }, 1},
      {"a message touched",
       [&](const std::string& zone) {
         if (zone != "Z") return;
         struct utimbuf later = {1200000000, 1200000000};
         ASSERT_EQ(utime(nested.c_str(), &later), 0);
       },
       1},
      {"a type chosen", [&](const std::string& zone) { Select(zone, {".TXT", ".EML", ".EMA"}); }, kAll},
      {"a mask of the message container",
       [&](const std::string& zone) {
         QXDataSources config(dm_->GetZoneInfo(zone)->Path);
         QXDatasourceConfig* mime = config.Find("QXMime");
         ASSERT_NE(mime, nullptr);
         mime->MasksExclude.Add("*.csv", "*.csv");
         ASSERT_TRUE(config.SaveToZone(dm_->GetZoneInfo(zone)->Path));
       },
       kAll},
  };
  Run("Z");
  Run("W");
  const Result first = Run("Z");
  ASSERT_GE(first.stored.size(), 10u);
  ASSERT_EQ(first.listings, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change("Z");
    c.change("W");
    const Result z = Run("Z"), w = Run("W");
    EXPECT_EQ(z.listings, c.listings == kAll ? w.listings : c.listings);
    EXPECT_GE(w.listings, 4);
    EXPECT_TRUE(Same(z.run, w.run.Added, w.run.Changed, w.run.Deleted, w.run.Failed))
        << z.run.Added << " " << z.run.Changed << " " << z.run.Deleted << " " << z.run.Failed;
    EXPECT_EQ(z.stat, w.stat);
    EXPECT_EQ(z.stored, w.stored);
    // And the update after that lists nothing.
    EXPECT_EQ(Run("Z").listings, 0);
  }
}

// A zone's first walk lists the parts of its message files ahead on other
// threads: it stores, counts and lists exactly what a first walk that lists
// each message in turn does. An update of a zone that holds documents lists
// nothing ahead (it lists only changed messages).
TEST_F(ContainerIndexingTest, AFirstWalkThatListsMessagesAheadFindsWhatOneInTurnFinds) {
  for (int i = 0; i < 5; ++i)
    CopyKeepingTime(fwtest::Fixture("email/report.eml"), docs_ + "/sub/copy" + std::to_string(i) + ".eml");
  dm_->ListAhead = false;
  const Result in_turn = Run("Z");
  EXPECT_EQ(dm_->ListingsTakenAhead, 0);
  dm_->ListAhead = true;
  dm_->ListAheadCount = 2;  // fewer than the folder's messages
  const Result ahead = Run("W");
  // The eight message files of the place's folders; the message attached
  // to nested.eml is listed in turn.
  EXPECT_EQ(dm_->ListingsTakenAhead, 8);
  EXPECT_EQ(ahead.listings, 9);
  EXPECT_EQ(ahead.listings, in_turn.listings);
  EXPECT_TRUE(Same(ahead.run, in_turn.run.Added, in_turn.run.Changed, in_turn.run.Deleted, in_turn.run.Failed));
  EXPECT_EQ(ahead.stat, in_turn.stat);
  EXPECT_EQ(ahead.stored, in_turn.stored);
  // W holds documents now: its next walk lists nothing ahead.
  const Result again = Run("W");
  EXPECT_EQ(dm_->ListingsTakenAhead, 0);
  EXPECT_GE(again.listings, 8);  // W lists every message (its tallies are removed)
}

// A message's documents wait for its last one; beyond MessageHoldBytes of
// converted text in memory (here: any, every document a batch of its own)
// they wait in the spill file on the disk and come back one at a time to be
// stored. The run stores, counts and leaves exactly what a run that held
// them in memory does, a first run and an update that finds a new message
// alike. A
// stop while a message's documents wait there stores none of that message
// (its documents are stored together or not at all), and the next run
// stores it whole.
TEST_F(ContainerIndexingTest, AMessageWhoseDocumentsWaitOnTheDiskIsStoredAsFromMemory) {
  const int64_t hold = dm_->MessageHoldBytes, batch = dm_->BatchBytes;
  const auto spilling = [&](bool on) {
    dm_->MessageHoldBytes = on ? 0 : hold;
    dm_->BatchBytes = on ? 0 : batch;
  };
  // Each message file's documents as the zone holds them: all or none.
  const auto messages = [](const Result& r) {
    std::map<std::string, int> n;
    for (const auto& [chain, text] : r.stored) {
      const size_t eml = chain.find(".eml");
      if (eml != std::string::npos) ++n[chain.substr(chain.find('|') + 1, eml + 4 - chain.find('|') - 1)];
    }
    return n;
  };
  spilling(true);
  const Result z = Run("Z");
  spilling(false);
  const Result w = Run("W");
  EXPECT_GT(z.run.Spilled, 0);
  EXPECT_EQ(w.run.Spilled, 0);
  EXPECT_TRUE(Same(z.run, w.run.Added, w.run.Changed, w.run.Deleted, w.run.Failed));
  EXPECT_EQ(z.stat, w.stat);
  EXPECT_EQ(z.stored, w.stored);
  // An update that finds a new message: it waits on the disk as well.
  CopyKeepingTime(fwtest::Fixture("email/nested.eml"), docs_ + "/sub/nested-copy.eml");
  spilling(true);
  const Result zc = Run("Z");
  spilling(false);
  const Result wc = Run("W");
  EXPECT_GT(zc.run.Spilled, 0);
  EXPECT_TRUE(Same(zc.run, wc.run.Added, wc.run.Changed, wc.run.Deleted, wc.run.Failed));
  EXPECT_EQ(zc.stored, wc.stored);

  // A stop once the first document waits on the disk: in a new zone, no
  // message is stored in part.
  ASSERT_TRUE(dm_->CreateBase("S", env_.MakeDir("zones-s"), "t", "QXDataServer46", "Documents"));
  SetPlaces({docs_}, "S");
  Select("S", {".TXT", ".EML"});
  spilling(true);
  Result stopped;
  dm_->OnProgress = [&](int, QXDbStat*) {
    if (dm_->LastRun.Spilled > 0) StopRequested = true;
  };
  dm_->UpdateZone("S");
  dm_->OnProgress = nullptr;
  const bool stop_came = StopRequested.load();
  StopRequested = false;
  EXPECT_TRUE(stop_came);
  stopped.run = dm_->LastRun;
  EXPECT_GT(stopped.run.Spilled, 0);
  for (const auto& [id, chain] : fwtest::ActiveDocuments(*dm_, "S")) stopped.stored[chain];
  const auto whole = messages(w);
  for (const auto& [message, n] : messages(stopped)) EXPECT_EQ(n, whole.at(message)) << message;
  const Result s = Run("S");
  spilling(false);
  EXPECT_EQ(s.stored, wc.stored);
}

// A part that a message container gave out as a copy is converted under the
// name the zone shows for it (its message's path, "//" and the part's name,
// a part of an enclosed message under both), which the converter's own
// lines use instead of the copy's (a text cut at its limit); a file read
// where it lies has no other name.
TEST_F(ContainerIndexingTest, APartConvertedFromACopyIsNamedAsTheZoneShowsIt) {
  {
    std::lock_guard<std::mutex> lock(g_shown_mu);
    g_shown.clear();
  }
  const Result r = Run("Z");
  std::set<std::string> shown_parts;
  int files = 0;
  std::lock_guard<std::mutex> lock(g_shown_mu);
  for (const auto& [path, shown] : g_shown) {
    if (path.rfind(docs_ + "/", 0) == 0) {
      EXPECT_EQ(shown, "") << path;
      ++files;
      continue;
    }
    // A copy outside the place, named by its message and part.
    EXPECT_EQ(shown.rfind(docs_ + "/", 0), 0u) << path << " " << shown;
    EXPECT_NE(shown.find(".eml//"), std::string::npos) << shown;
    shown_parts.insert(shown);
  }
  EXPECT_GT(files, 0);
  // Every text part the zone holds was named as the zone shows it.
  int parts = 0;
  for (const auto& [chain, text] : r.stored) {
    std::string rest = chain, source, path;
    if (!CutChainHop(rest, source, path) || source != "QXMime" || !plat::path::Extension(path).ends_with("txt")) continue;
    ++parts;
    EXPECT_EQ(shown_parts.count(path), 1u) << chain;
  }
  EXPECT_GT(parts, 0);
}

