// Indexing runs killed with SIGKILL at moments of a fixed seed: afterwards
// the zone answers every search from a committed state (the killed run's
// journal is rolled back by the first search; nothing is ever reported
// damaged), and the next update brings it to the same documents and the
// same answers as a run that was never interrupted, and leaves nothing in
// the zone folder but the zone's own files (what a killed atomic write left
// goes).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/StrayNames.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace fs = std::filesystem;

namespace {

const char* const kQueries[] = {"alpha", "beta gamma", "delta OR epsilon", "zeta NOT eta", "\"theta iota\"",
                                "kap*", "quick", "NAME:file17"};

std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

int Fwtool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Tool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out, err;
  return fwtest::RunProgram(argv, &out, "", &err);
}

// Starts "fwtool zone index ZONE" and kills it after ms milliseconds.
void KillIndexRunAfter(const std::string& zone, int ms) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(Tool().c_str(), Tool().c_str(), "zone", "index", zone.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
}

// The documents a zone answers each query with (file names), and the set of
// its active documents; "error" entries for a search that failed.
std::map<std::string, std::vector<std::string>> Answers(const std::string& zone, bool* damaged) {
  std::map<std::string, std::vector<std::string>> out;
  auto dmp = std::make_unique<QXDataModule>(DefaultKernelConfig());
  QXDataModule& dm = *dmp;
  TheDataModule = &dm;
  QXDataBase* z = dm.Zones->Find(zone);
  *damaged = false;
  if (!z) {
    out["zone"] = {"missing"};
    TheDataModule = nullptr;
    return out;
  }
  QXSubjectArea* area = dm.SubjectAreas->Find(z->SubjectAreaName);
  QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
  auto name_of = [&](uint32_t id) {
    std::string chain = fwtest::FirstValue(dm, zc.get(), kKindDocumentChain, id);
    std::string source, path;
    CutChainHop(chain, source, path);
    return plat::path::FileName(path);
  };
  for (const char* q : kQueries) {
    QXQueryProxy proxy("QueryProxy", area, q);
    proxy.ZoneName = zone;
    const int r = dm.RunSearch(&proxy, 0, nullptr);
    std::vector<std::string>& names = out[q];
    if (r != 1 && r != QR_ALL_IGNORED) names.push_back("error " + std::to_string(r));
    for (uint32_t e : proxy.Results.Entries()) names.push_back(name_of(e & kIdMask));
    std::sort(names.begin(), names.end());
  }
  std::vector<std::string>& all = out["*active*"];
  {
    const QXSetHolder active(dm, dm.KernelCommand(kKindActiveIds, zc.get()).Set);
    for (QXDataSet* s = active.get(); s && !s->Eof(); s->Next()) all.push_back(name_of(s->GetID(s->Row)));
  }
  std::sort(all.begin(), all.end());
  // The word index writes its damage report when its connection closes.
  zc.reset();
  const std::string folder = z->Folder;
  TheDataModule = nullptr;
  dmp.reset();
  *damaged = fs::exists(folder + "/QXDataServerErrors.log");
  return out;
}

// What the folder of zone holds that is not the zone's own: a name of no
// zone file, lock, kept copy or journal, the temporary file of an atomic
// write cut short, or a folder. Sorted, a blank after each; empty when
// there is none.
std::string StrayNames(const std::string& zone) {
  const std::string folder = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/" + zone);
  if (!fs::exists(folder + "/database.ini")) return "(no zone in " + folder + ")";
  return fwtest::StrayNames(folder);
}

}  // namespace

TEST(CrashSafety, KilledIndexRunsLeaveAZoneThatAnswersAndMends) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  std::mt19937 rng(20261214);
  const char* const vocab[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta", "eta",
                               "theta", "iota",  "kappa", "lambda", "mu",     "nu",   "xi"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int w = 0; w < 40; ++w) text += std::string(vocab[rng() % 14]) + (w % 9 == 8 ? ".\n" : " ");
    env.WriteFile("docs/d" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".txt", text);
  }
  const std::string office = fwtest::Fixture("office"), conv = fwtest::Fixture("converters");
  for (int i = 0; i < 10; ++i) {
    fs::copy_file(office + "/latin.doc", docs + "/latin" + std::to_string(i) + ".doc");
    fs::copy_file(conv + "/latin.rtf", docs + "/latin" + std::to_string(i) + ".rtf");
    fs::copy_file(conv + "/entities.html", docs + "/page" + std::to_string(i) + ".html");
  }
  ASSERT_EQ(Fwtool({"zone", "create", "Ref", "--place", docs}), 0);
  ASSERT_EQ(Fwtool({"zone", "create", "Hit", "--place", docs}), 0);

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Fwtool({"zone", "index", "Ref"}), 0);
  const int run_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  bool damaged = false;
  const auto reference = Answers("Ref", &damaged);
  ASSERT_FALSE(damaged);
  ASSERT_EQ(reference.at("*active*").size(), 330u);

  for (int round = 0; round < 20; ++round) {
    KillIndexRunAfter("Hit", static_cast<int>(rng() % std::max(run_ms, 1)));
    // Every search answers, and nothing is damaged.
    const auto answers = Answers("Hit", &damaged);
    ASSERT_EQ(answers.count("zone"), 0u) << "round " << round;
    ASSERT_FALSE(damaged) << "round " << round;
    for (const auto& [q, names] : answers) {
      for (const auto& n : names) ASSERT_EQ(n.rfind("error", 0), std::string::npos) << q << " round " << round << " " << n;
    }
    // What a search finds is stored: never more documents than the
    // reference has.
    ASSERT_LE(answers.at("*active*").size(), reference.at("*active*").size()) << "round " << round;
  }
  ASSERT_EQ(Fwtool({"zone", "index", "Hit"}), 0);
  EXPECT_EQ(StrayNames("Hit"), "");
  const auto mended = Answers("Hit", &damaged);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(mended, reference);
}

// The same with message files, whose attachments are documents inside them:
// after a change, updates killed at moments of a fixed seed, then one that
// ends, leave the documents of a walk that lists every message again.
TEST(CrashSafety, KilledUpdatesOfMessageFilesEndAsAFullWalk) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  for (int i = 0; i < 40; ++i) {
    const std::string dir = env.MakeDir("docs/m" + std::to_string(i));
    for (const char* f : {"nested.eml", "enclosed.eml", "report.eml"})
      fs::copy_file(fwtest::Fixture("email/") + f, dir + "/" + f);
    env.WriteFile("docs/m" + std::to_string(i) + "/note.txt", "alpha beta " + std::to_string(i));
  }
  ASSERT_EQ(Fwtool({"zone", "create", "Ref", "--place", docs}), 0);
  ASSERT_EQ(Fwtool({"zone", "create", "Hit", "--place", docs}), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Fwtool({"zone", "index", "Hit"}), 0);
  const int run_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(Fwtool({"zone", "index", "Ref"}), 0);
  std::mt19937 rng(20261215);

  // A zone connection through a data module of its own.
  auto with_zone = [](const std::string& zone, const std::function<void(QXDataModule&, int)>& f) {
    auto dm = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm.get();
    {
      const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
      f(*dm, zc.get());
    }
    TheDataModule = nullptr;
  };
  auto delete_part = [&](const std::string& zone, const std::string& tail) {
    with_zone(zone, [&](QXDataModule& dm, int zc) {
      std::vector<uint32_t> ids;
      {
        const QXSetHolder active(dm, dm.KernelCommand(kKindActiveIds, zc).Set);
        for (QXDataSet* s = active.get(); s && !s->Eof(); s->Next()) ids.push_back(s->GetID(s->Row));
      }
      for (uint32_t id : ids) {
        const std::string chain = fwtest::FirstValue(dm, zc, kKindDocumentChain, id);
        if (chain.ends_with(tail)) dm.DeleteDocument(zc, static_cast<int>(id));
      }
    });
  };
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"nothing changed", [] {}},
      {"attachments deleted from the index by hand", [&] { delete_part("Hit", "//plan.txt|"); }},
      {"messages touched and removed",
       [&] {
         for (int i = 0; i < 40; i += 3) {
           const std::string dir = docs + "/m" + std::to_string(i);
           struct utimbuf later = {1200000000 + i, 1200000000 + i};
           ASSERT_EQ(utime((dir + "/nested.eml").c_str(), &later), 0);
           fs::remove(dir + "/report.eml");
         }
       }},
  };
  bool damaged = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    for (int round = 0; round < 5; ++round) {
      KillIndexRunAfter("Hit", static_cast<int>(rng() % std::max(run_ms, 1)));
    }
    ASSERT_EQ(Fwtool({"zone", "index", "Hit"}), 0);
    EXPECT_EQ(StrayNames("Hit"), "");
    // The reference lists every message again: it keeps no tallies.
    with_zone("Ref", [](QXDataModule& dm, int) { fs::remove(dm.Zones->Find("Ref")->Folder + "/containers.lst"); });
    ASSERT_EQ(Fwtool({"zone", "index", "Ref"}), 0);
    const auto hit = Answers("Hit", &damaged);
    EXPECT_FALSE(damaged);
    const auto reference = Answers("Ref", &damaged);
    EXPECT_EQ(hit, reference);
    EXPECT_GE(reference.at("*active*").size(), 300u);
  }
}
