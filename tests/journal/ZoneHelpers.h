// Helpers of the zone transaction tests: a zone over a folder of documents,
// the answers it gives to a fixed set of queries, snapshots of its folder,
// and runs of the data module in a forked child (with the fault seam armed).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxzonelock.h"
#include "platform/path.h"
#include "platform/seam.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/StrayNames.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace zonetest {

namespace fs = std::filesystem;

// What a zone answers: file names per query (sorted), "*active*" for every
// active document, "*text*" for each active document its name and a digest
// of its stored text ("name digest"), "error N" for a search that did not
// answer 1. A part of a message file is named by the file and the part,
// "m.eml//a.txt".
using Answers = std::map<std::string, std::vector<std::string>>;

// A digest of a stored text (FNV-1a, hex).
inline std::string TextDigest(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

inline const std::vector<std::string>& Queries() {
  static const std::vector<std::string> q = {"alpha OR beta", "zeta NOT eta", "\"theta iota\"", "kap*",
                                             "DATE:[2001.01.01 2002.12.31]"};
  return q;
}

// A private folder for zones and documents, in memory (/dev/shm) where the
// machine has it: the tests sync thousands of times and need no disk for it.
class Scratch {
 public:
  explicit Scratch(const fwtest::TestEnv& env) {
    std::string tmpl = "/dev/shm/fwzone-XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(tmpl.data())) root_ = tmpl;
    else root_ = env.MakeDir("scratch");
  }
  ~Scratch() {
    std::error_code ec;
    if (root_.rfind("/dev/shm/", 0) == 0) fs::remove_all(root_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& Root() const { return root_; }
  std::string Dir(const std::string& rel) const {
    const std::string p = root_ + "/" + rel;
    fs::create_directories(p);
    return p;
  }

 private:
  std::string root_;
};

// A text file with its modification time set (so date ranges have work).
inline void PutDocument(const std::string& path, const std::string& text, time_t when) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  struct utimbuf t = {when, when};
  utime(path.c_str(), &t);
}

// A message file with a plain-text body and plain-text attachments (name,
// text), its modification time set.
inline void PutMessage(const std::string& path, const std::string& body,
                       const std::vector<std::pair<std::string, std::string>>& attachments, time_t when) {
  std::string m =
      "From: olga@example.org\r\nTo: ivan@example.org\r\nSubject: zone message\r\n"
      "Date: Mon, 1 Jan 2001 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"part-boundary\"\r\n\r\n"
      "--part-boundary\r\nContent-Type: text/plain\r\n\r\n" +
      body + "\r\n";
  for (const auto& [name, text] : attachments)
    m += "--part-boundary\r\nContent-Type: text/plain; name=\"" + name +
         "\"\r\nContent-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + text + "\r\n";
  m += "--part-boundary--\r\n";
  PutDocument(path, m, when);
}

// A zone over one folder with the plain-text type selected (and, with
// messages, message files with their attachments); false when it could not
// be made.
inline bool MakeZone(QXDataModule& dm, const std::string& name, const std::string& parent, const std::string& docs,
                     bool messages = false) {
  if (!dm.CreateBase(name, parent, "", "QXDataServer46", "Documents")) return false;
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", docs);
  if (!dm.SetZoneDescriptors(name, include, exclude, "")) return false;
  QXDataSources settings{std::string()};
  settings.Selection.Clear();
  for (const char* type : {".TXT", ".EML"}) {
    if (!messages && std::string(type) == ".EML") continue;
    const QXObject* h = settings.FindSourceForType(type);
    if (!h) return false;
    settings.Selection.Add(h->Name, type)->Flags = h->Flags;
  }
  return settings.SaveSelectionToZone(dm.GetZoneInfo(name)->Path);
}

// The test's one data module. Without the CPU throttle's timer thread, so
// that a forked child can run it (a child has no threads but its own). The
// word index keeps small caches: pages leave them (journaled) while a run
// writes, and no run maps megabytes it does not use.
inline std::unique_ptr<QXDataModule> NewModule() {
  auto dm = std::make_unique<QXDataModule>(DefaultKernelConfig());
  dm->Workload.reset();
  const std::string key = AppRegistryPath() + "\\DataSources\\QXDataServer46";
  RegWriteInt(kHKLM, key, "IndexCacheSize", 8 * 1024);
  RegWriteInt(kHKLM, key, "ChunkCacheSize", 4 * 1024);
  RegWriteInt(kHKLM, key, "MaxChunkCacheSize", 8 * 1024);
  // Measured once here, not again in every child.
  CurrentCpuSpeedFactor();
  TheDataModule = dm.get();
  return dm;
}

// The answers of a zone, all from one committed state (the readers' lock is
// held throughout, as a program reading several things of a zone holds
// it). damaged: the word index reported damage. A zone being updated too
// long answers {"busy"}.
inline Answers Ask(QXDataModule& dm, const std::string& zone, bool* damaged = nullptr) {
  Answers out;
  QXDataBase* z = dm.Zones->Find(zone);
  if (!z) return {{"zone", {"missing"}}};
  const std::string folder = z->Folder;
  QXZoneReadLock read(folder);
  if (const int r = read.Acquire(); r != 1) return {{"busy", {"error " + std::to_string(r)}}};
  QXSubjectArea* area = dm.SubjectAreas->Find(z->SubjectAreaName);
  auto name_of = [&](int zc, uint32_t id) {
    std::string chain = fwtest::FirstValue(dm, zc, kKindDocumentChain, id);
    std::string source, path;
    CutChainHop(chain, source, path);
    const size_t part = path.find("//");
    if (part == std::string::npos) return plat::path::FileName(path);
    return plat::path::FileName(path.substr(0, part)) + path.substr(part);
  };
  for (const std::string& q : Queries()) {
    QXQueryProxy proxy("QueryProxy", area, q);
    proxy.ZoneName = zone;
    const int r = dm.RunSearch(&proxy, 0, nullptr);
    std::vector<std::string>& names = out[q];
    if (r != 1 && r != QR_ALL_IGNORED) names.push_back("error " + std::to_string(r));
    {
      const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
      for (uint32_t e : proxy.Results.Entries()) names.push_back(name_of(zc.get(), e & kIdMask));
    }
    std::sort(names.begin(), names.end());
  }
  std::vector<std::string>& all = out["*active*"];
  std::vector<std::string>& texts = out["*text*"];
  {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
    const QXSetHolder active(dm, dm.KernelCommand(kKindActiveIds, zc.get()).Set);
    for (QXDataSet* s = active.get(); s && !s->Eof(); s->Next()) {
      const uint32_t id = s->GetID(s->Row);
      all.push_back(name_of(zc.get(), id));
      texts.push_back(all.back() + " " +
                      TextDigest(fwtest::FirstValue(dm, zc.get(), kKindDocumentField, id, "TXT")));
    }
  }
  std::sort(all.begin(), all.end());
  std::sort(texts.begin(), texts.end());
  if (damaged) *damaged = fs::exists(folder + "/QXDataServerErrors.log");
  return out;
}

// Answers as text for a pipe, and back.
inline std::string Serialize(const Answers& a) {
  std::string out;
  for (const auto& [q, names] : a) {
    out += q + '\x1e';
    for (const auto& n : names) out += n + '\x1f';
    out += '\n';
  }
  return out;
}

inline Answers Deserialize(const std::string& text) {
  Answers a;
  size_t i = 0;
  while (i < text.size()) {
    const size_t e = text.find('\n', i);
    const std::string line = text.substr(i, e - i);
    i = e == std::string::npos ? text.size() : e + 1;
    const size_t q = line.find('\x1e');
    if (q == std::string::npos) continue;
    std::vector<std::string>& names = a[line.substr(0, q)];
    for (size_t k = q + 1; k < line.size();) {
      const size_t f = line.find('\x1f', k);
      names.push_back(line.substr(k, f - k));
      k = f + 1;
    }
  }
  return a;
}

// Whether now is a state that a zone going from state before to state after
// may show: every active document once, with its old or its new text (the
// text of before or of after), found by each query exactly when that text
// is; every document that both states hold (untouched or changed) there;
// every message file whole as one of the two states holds it (its own
// document and its parts all old, or all new). Nothing else: no document
// twice, none that neither state holds, no query answered by a text that is
// not stored.
inline ::testing::AssertionResult Between(const Answers& now, const Answers& before, const Answers& after) {
  auto list = [](const Answers& a, const std::string& key) -> const std::vector<std::string>& {
    static const std::vector<std::string> none;
    auto it = a.find(key);
    return it == a.end() ? none : it->second;
  };
  auto texts = [&](const Answers& a) {
    std::map<std::string, std::string> m;
    for (const std::string& e : list(a, "*text*")) {
      const size_t sp = e.rfind(' ');
      m[e.substr(0, sp)] = e.substr(sp + 1);
    }
    return m;
  };
  const auto old_texts = texts(before), new_texts = texts(after), now_texts = texts(now);
  const std::vector<std::string>& active = list(now, "*active*");
  if (std::adjacent_find(active.begin(), active.end()) != active.end())
    return ::testing::AssertionFailure() << "a document is stored twice: " << *std::adjacent_find(active.begin(), active.end());
  // Per document: true when it holds its new text.
  std::map<std::string, bool> is_new;
  for (const std::string& n : active) {
    const auto t = now_texts.find(n);
    if (t == now_texts.end()) return ::testing::AssertionFailure() << n << " has no text";
    const auto o = old_texts.find(n), w = new_texts.find(n);
    if (o != old_texts.end() && o->second == t->second) is_new[n] = false;
    else if (w != new_texts.end() && w->second == t->second) is_new[n] = true;
    else return ::testing::AssertionFailure() << n << " holds neither its old nor its new text";
  }
  for (const auto& [n, text] : old_texts)
    if (new_texts.count(n) && !is_new.count(n)) return ::testing::AssertionFailure() << n << " is missing";
  // A message's documents by the message ("m.eml" and "m.eml//a.txt").
  auto messages = [](const std::map<std::string, std::string>& texts) {
    std::map<std::string, std::map<std::string, std::string>> m;
    for (const auto& [n, digest] : texts) m[n.substr(0, n.find("//"))][n] = digest;
    return m;
  };
  const auto old_messages = messages(old_texts), new_messages = messages(new_texts), now_messages = messages(now_texts);
  for (const auto& [message, docs] : now_messages) {
    const auto o = old_messages.find(message), w = new_messages.find(message);
    if (o != old_messages.end() && o->second == docs) continue;
    if (w != new_messages.end() && w->second == docs) continue;
    return ::testing::AssertionFailure() << "message " << message << " is neither whole as before nor as after ("
                                         << docs.size() << " documents)";
  }
  for (const std::string& q : Queries()) {
    const std::vector<std::string>& got = list(now, q);
    for (const std::string& n : got)
      if (!is_new.count(n)) return ::testing::AssertionFailure() << q << " finds " << n << ", which is not stored";
    for (const auto& [n, fresh] : is_new) {
      const std::vector<std::string>& want = list(fresh ? after : before, q);
      const bool should = std::find(want.begin(), want.end(), n) != want.end();
      const bool does = std::find(got.begin(), got.end(), n) != got.end();
      if (should != does)
        return ::testing::AssertionFailure() << q << (does ? " finds " : " misses ") << n << " with its "
                                             << (fresh ? "new" : "old") << " text";
    }
  }
  return ::testing::AssertionSuccess();
}

// True when no answer is an error.
inline bool Clean(const Answers& a) {
  for (const auto& [q, names] : a)
    for (const auto& n : names)
      if (n.rfind("error", 0) == 0) return false;
  return a.count("zone") == 0;
}

using fwtest::StrayNames;

// Copies the regular files of one folder into another (emptied first).
inline void CopyFiles(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

// Runs fn in a forked child with FW_FAULT set (empty: none); the child ends
// with fn's answer (0 for success). Answers the child's exit code, or 128 + the
// signal that ended it. The test process itself must never have called a
// plug-in on a worker thread (the host's worker threads are not in a forked
// child): index runs go to children, searches stay in the test.
template <typename Fn>
int InChild(const std::string& fault, Fn fn) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (fault.empty()) unsetenv("FW_FAULT");
    else setenv("FW_FAULT", fault.c_str(), 1);
    plat::seam::Reload();
    const int r = fn();
    fflush(nullptr);
    _exit(r);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// UpdateZone in a forked child (which has the test's data module as it was
// at the fork): 0 when it succeeded, 1 when it failed, the seam's exit code
// when it was stopped. commit_every 0: the usual cadence.
inline int Update(QXDataModule& dm, const std::string& zone, const std::string& fault = std::string(),
                  int commit_every = 0) {
  return InChild(fault, [&] {
    if (commit_every > 0) {
      dm.CommitDocs = commit_every;
      dm.CommitMs = 0;
    }
    return dm.UpdateZone(zone) ? 0 : 1;
  });
}

// What one run stopped or failed at a fault point showed: its exit and what
// it said, the answers and damage after it, then the exit of one more run
// and the answers after that (Rc2 -1: no more run was tried).
struct Stop {
  int Rc = -1;
  bool Damaged = false;
  Answers Now;
  int Rc2 = -1;
  bool Damaged2 = false;
  Answers After;
  std::string Said;
  // StrayNames of the zone folder after the one more run.
  std::string Strays;
};

// A Stop as text for a pipe, and back.
inline std::string Encode(const Stop& s) {
  return std::to_string(s.Rc) + " " + std::to_string(s.Damaged) + " " + std::to_string(s.Rc2) + " " +
         std::to_string(s.Damaged2) + "\n" + Serialize(s.Now) + '\x1d' + Serialize(s.After) + '\x1c' + s.Strays +
         '\x1b' + s.Said;
}

inline Stop Decode(const std::string& text) {
  Stop s;
  int d = 0, d2 = 0;
  if (std::sscanf(text.c_str(), "%d %d %d %d", &s.Rc, &d, &s.Rc2, &d2) != 4) return s;
  s.Damaged = d != 0;
  s.Damaged2 = d2 != 0;
  const size_t nl = text.find('\n'), gs = text.find('\x1d'), fs = text.find('\x1c');
  const size_t es = fs == std::string::npos ? fs : text.find('\x1b', fs);
  if (nl == std::string::npos || gs == std::string::npos || es == std::string::npos) return s;
  s.Now = Deserialize(text.substr(nl + 1, gs - nl - 1));
  s.After = Deserialize(text.substr(gs + 1, fs - gs - 1));
  s.Strays = text.substr(fs + 1, es - fs - 1);
  s.Said = text.substr(es + 1);
  return s;
}

// The tables stop or fail a run at every fault point and check the state it
// left there; the run that completes the work afterwards goes over much the
// same writes from one of a few committed states, so it is tried after every
// fourth fault point only (which saves about two fifths of a table's time).
constexpr int kCompleteEvery = 4;
inline bool CompletedAt(int n) { return n % kCompleteEvery == 0; }

// Runs run(n, lane) in forked children for n = 1, 1 + stride, ..., `lanes`
// at a time (lane 0 .. lanes - 1: each is used by one child at a time, so a
// child may work on a zone of its lane), and hands what each child answered
// to take(n, text) in the order of n. Once take answers false no more are
// started; the answers of those still running are read and dropped.
template <typename Run, typename Take>
void EveryN(int lanes, int stride, Run run, Take take) {
  struct Running {
    int n;
    int lane;
    pid_t pid;
    int fd;
  };
  std::deque<Running> running;
  std::vector<bool> busy(static_cast<size_t>(lanes), false);
  int next = 1;
  bool ended = false;
  while (!running.empty() || !ended) {
    while (!ended && running.size() < static_cast<size_t>(lanes)) {
      const int lane = static_cast<int>(std::find(busy.begin(), busy.end(), false) - busy.begin());
      int p[2];
      if (pipe(p) != 0) {
        ended = true;
        break;
      }
      fflush(nullptr);
      const int n = next;
      const pid_t pid = fork();
      if (pid == 0) {
        close(p[0]);
        const std::string out = run(n, lane);
        for (size_t done = 0; done < out.size();) {
          const ssize_t w = write(p[1], out.data() + done, out.size() - done);
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
        _exit(0);
      }
      close(p[1]);
      running.push_back({n, lane, pid, p[0]});
      busy[static_cast<size_t>(lane)] = true;
      next += stride;
    }
    if (running.empty()) break;
    const Running r = running.front();
    running.pop_front();
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(r.fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
    close(r.fd);
    waitpid(r.pid, nullptr, 0);
    busy[static_cast<size_t>(r.lane)] = false;
    if (!ended && !take(r.n, text)) ended = true;
  }
}

}  // namespace zonetest
