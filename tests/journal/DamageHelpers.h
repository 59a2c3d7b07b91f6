// Helpers of the damage tests: a zone over a folder of text documents,
// indexed by fwtool as a user would; the damages a file of it can take; and
// what fwtool answers about it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Qxjournal.h"
#include "tests/journal/ZoneHelpers.h"

namespace damagetest {

namespace fs = std::filesystem;
using namespace zonetest;

inline std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

// Waits for a state (polling every 10 ms), at most limit; whether it came.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// fwtool with extra environment values ("NAME=value", none: as it is).
inline int Fwtool(const std::vector<std::string>& args, std::string& out, std::string& err,
                  const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(Tool());
  argv.insert(argv.end(), args.begin(), args.end());
  out.clear();
  err.clear();
  return fwtest::RunProgram(argv, &out, "", &err);
}

// The result rows of fwtool search's output (relevance, tab, path ...).
inline int Rows(const std::string& out) {
  int n = 0;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0 && line.find_first_not_of("0123456789") == tab) ++n;
    at = end + 1;
  }
  return n;
}

// Every document holds every word of kWords (and its number).
inline const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon",
                                     "zeta",  "eta",  "theta", "iota",  "kappa"};

inline std::string DocText(int i, const std::string& more = std::string()) {
  std::string t;
  for (int w = 0; w < 30; ++w) t += std::string(kWords[(i * 7 + w * 3) % 10]) + (w % 11 == 10 ? "\n" : " ");
  return t + " doc" + std::to_string(i) + more + "\n";
}

inline void PutDocs(const std::string& docs, int from, int to, const std::string& more = std::string()) {
  for (int i = from; i < to; ++i)
    PutDocument(docs + "/d" + std::to_string(i % 5) + "/doc" + std::to_string(i) + ".txt", DocText(i, more),
                978307200 + static_cast<int64_t>(i) * 3000000);
}

// The kinds of damage a zone file takes.
enum class Harm { CutInHalf, CutToZero, ZeroFilled, Flipped, Deleted, ReadError };

struct HarmKind {
  const char* name;
  Harm harm;
};
inline const HarmKind kHarms[] = {{"cut in half", Harm::CutInHalf}, {"cut to 0", Harm::CutToZero},
                                  {"zero-filled", Harm::ZeroFilled}, {"flipped", Harm::Flipped},
                                  {"deleted", Harm::Deleted},        {"read EIO", Harm::ReadError}};

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Does the harm to the file at path; a read error is the seam's (Env).
inline void DoHarm(Harm h, const std::string& path) {
  switch (h) {
    case Harm::CutInHalf:
      fs::resize_file(path, fs::file_size(path) / 2);
      break;
    case Harm::CutToZero:
      fs::resize_file(path, 0);
      break;
    case Harm::ZeroFilled:
      WriteWhole(path, std::string(fs::file_size(path), '\0'));
      break;
    case Harm::Flipped: {
      // 64 bytes spread evenly over the file, its first one included.
      std::string bytes = fwtest::TestEnv::ReadFile(path);
      for (size_t k = 0; k < 64 && !bytes.empty(); ++k) {
        const size_t at = k * bytes.size() / 64;
        bytes[at] = static_cast<char>(bytes[at] ^ 0xFF);
      }
      WriteWhole(path, bytes);
      break;
    }
    case Harm::Deleted:
      fs::remove(path);
      break;
    case Harm::ReadError:
      break;
  }
}

// The environment that makes every read of the file fail (the seam).
inline std::vector<std::string> Env(Harm h, const std::string& file) {
  if (h != Harm::ReadError) return {};
  return {"FW_FAULT=readeio@" + file};
}

// The bytes of the zone's files, logs and lock files left out: what a run
// that "changes nothing" leaves as it was.
inline std::vector<std::pair<std::string, std::string>> ZoneBytes(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (!e.is_regular_file() || n.find(".log") != std::string::npos || n.find(".lock") != std::string::npos) continue;
    files.emplace_back(n, fwtest::TestEnv::ReadFile(e.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A zone "Z" over kDocs documents, indexed by fwtool; snapshots of its folder
// and documents to make each case from.
class DamagedZone : public ::testing::Test {
 protected:
  static constexpr int kDocs = 30;
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    PutDocs(docs_, 0, kDocs);
    dm_ = NewModule();
    ASSERT_TRUE(MakeZone(*dm_, "Z", env_.MakeDir("zones"), docs_));
    folder_ = env_.Path("zones/Z");
    std::string out, err;
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, out, err), 0) << err;
    snapshot_ = env_.Path("snap");
    CopyFiles(folder_, snapshot_);
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  // The zone and its documents (their texts and times) as indexed.
  void Restore() {
    CopyFiles(snapshot_, folder_);
    fs::remove_all(docs_);
    PutDocs(docs_, 0, kDocs);
  }
  // The zone as an update that died in its transaction left it: its
  // documents changed, the journals of both modules and the master hot.
  // False when no such state was met.
  bool MakeHot() {
    for (int n = 10; n < 400; n += 5) {
      Restore();
      PutDocs(docs_, 0, kDocs, " changed");
      std::string out, err;
      Fwtool({"zone", "index", "Z"}, out, err, {"FW_FAULT=exit@" + std::to_string(n), "FW_COMMIT_EVERY=1000"});
      const auto size = [&](const char* f) {
        std::error_code ec;
        const auto s = fs::file_size(folder_ + "/" + f, ec);
        return ec ? uintmax_t{0} : s;
      };
      if (size(kMasterJournal) > 0 && size(kStoreJournal) > 2 * kJournalHeaderSize &&
          size(kServerJournal) > 2 * kJournalHeaderSize)
        return true;
    }
    return false;
  }
  // fwtool search Z QUERY [ARGS...]: its exit code, out and err.
  int Search(const std::vector<std::string>& query, std::string& out, std::string& err,
             const std::vector<std::string>& env = {}) {
    std::vector<std::string> args{"search", "Z"};
    args.insert(args.end(), query.begin(), query.end());
    args.push_back("--limit");
    args.push_back("1000");
    return Fwtool(args, out, err, env);
  }

  fwtest::TestEnv env_;
  std::string docs_, folder_, snapshot_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace damagetest
