// Read-only mappings that outlive their opens: what a kept mapping shows
// after the file changed in place, grew, was replaced or was cut, and a
// fault under a mapping told apart as a cut or a read error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/randomfile.h"
#include "platform/readfail.h"
#include "platform/seam.h"
#include "tests/support/FuseFolder.h"
#include "tests/support/TestEnv.h"

TEST(RandomFileMap, ReadOnlyMappingsShowThePresentFile) {
  fwtest::TestEnv env(false);
  const std::string path = env.WriteFile("f.bin", "abcdefgh");
  using Mode = plat::RandomFile::Mode;
  {
    plat::RandomFile r;
    ASSERT_EQ(r.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
    const char* m = r.Map(8);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m, 8), "abcdefgh");
  }
  {
    plat::RandomFile w;
    ASSERT_EQ(w.Open(path, Mode::ReadWrite), plat::fileio::IoStatus::Ok);
    ASSERT_TRUE(w.WriteAt(0, "XY", 2));
  }
  plat::RandomFile r;
  ASSERT_EQ(r.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  const char* m = r.Map(8);  // the kept mapping, showing the write
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m, 8), "XYcdefgh");
  {
    plat::RandomFile w;
    ASSERT_EQ(w.Open(path, Mode::ReadWrite), plat::fileio::IoStatus::Ok);
    ASSERT_TRUE(w.WriteAt(8, "ij", 2));
  }
  plat::RandomFile grown;
  ASSERT_EQ(grown.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  const char* g = grown.Map(10);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::string(g, 10), "XYcdefghij");
  EXPECT_EQ(std::string(m, 8), "XYcdefgh");  // the earlier open's mapping stays valid
  // A file replaced under the same name is mapped afresh.
  ASSERT_EQ(plat::fileio::WriteFileAtomic(path, "0123456789"), plat::fileio::IoStatus::Ok);
  plat::RandomFile fresh;
  ASSERT_EQ(fresh.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  const char* f = fresh.Map(10);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f, 10), "0123456789");
  EXPECT_EQ(std::string(g, 10), "XYcdefghij");  // still the old file's, while held
}

// A window of a mapping is read in place only once the reads of it that
// were answered no cost about what its first touch does: a few short reads,
// or one that copied much of it. The counts go with the mapping, so every
// read-only open of the file in the process shares them, and a range needs
// all its windows.
TEST(RandomFileMap, WindowsAreReadInPlaceOnceReadOften) {
  fwtest::TestEnv env(false);
  constexpr uint64_t kWindow = 64 * 1024;
  const std::string path = env.WriteFile("f.bin", std::string(4 * kWindow, 'x'));
  using Mode = plat::RandomFile::Mode;
  plat::RandomFile a, b;
  ASSERT_EQ(a.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(b.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  EXPECT_FALSE(a.ReadInPlace(0, 1));  // no mapping yet
  ASSERT_NE(a.Map(4 * kWindow), nullptr);
  ASSERT_NE(b.Map(4 * kWindow), nullptr);
  int answered_no = 0;
  while (!a.ReadInPlace(10, 100) && answered_no < 100) ++answered_no;
  EXPECT_GE(answered_no, 1);
  EXPECT_LT(answered_no, 10);
  EXPECT_TRUE(b.ReadInPlace(kWindow - 50, 50));   // the same window, through the other open
  EXPECT_FALSE(b.ReadInPlace(kWindow - 50, 51));  // reaches into the next, still cold
  // A read of a whole window is answered no once.
  EXPECT_FALSE(a.ReadInPlace(2 * kWindow, kWindow));
  EXPECT_TRUE(a.ReadInPlace(2 * kWindow, kWindow));
  struct Case {
    uint64_t offset, n;
  } refused[] = {{0, 0}, {4 * kWindow, 1}, {4 * kWindow - 1, 2}, {UINT64_MAX, 1}};
  for (const Case& c : refused) EXPECT_FALSE(a.ReadInPlace(c.offset, c.n)) << c.offset << " " << c.n;
  a.Unmap();
  EXPECT_FALSE(a.ReadInPlace(10, 100));
}

// A file cut under its mapping: a read past its new end, on any thread,
// reads zeros instead of ending the process, and the mapping says it was
// cut; every open sharing the mapping sees that, and the next Map of the
// file makes a new mapping. A fault outside every mapping the guard knows
// still ends the process (here a forked child), as it did before: through
// the handler that was there first (the sanitizer's, in such a build).
TEST(RandomFileMap, AFileCutUnderItsMappingReadsAsZerosAndIsReportedNotASignal) {
  fwtest::TestEnv env(false);
  constexpr size_t kSize = 256 * 1024;
  const std::string path = env.WriteFile("f.bin", std::string(kSize, 'x'));
  using Mode = plat::RandomFile::Mode;
  plat::RandomFile a, b;
  ASSERT_EQ(a.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(b.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  const char* m = a.Map(kSize);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(b.Map(kSize), m);  // the kept mapping
  EXPECT_EQ(m[kSize - 1], 'x');
  EXPECT_FALSE(a.MappingCut());
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  // Past the end, from other threads at once.
  std::vector<std::thread> readers;
  std::atomic<int> nonzero{0};
  for (size_t t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (size_t at = 8192 + t * 4096; at < kSize; at += 16 * 1024)
        if (static_cast<volatile const char*>(m)[at] != 0) ++nonzero;
    });
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(nonzero.load(), 0);
  EXPECT_EQ(m[100], 'x');  // what the file still holds
  EXPECT_TRUE(a.MappingCut());
  EXPECT_TRUE(b.MappingCut());
  plat::RandomFile c;
  ASSERT_EQ(c.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
  const char* n = c.Map(4096);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n, m);
  EXPECT_FALSE(c.MappingCut());

  // Unknown to the guard: the fault is the process's end, as always.
  const std::string other = env.WriteFile("g.bin", std::string(kSize, 'y'));
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The guard's handler came with the fork; this mapping is not its.
    const int fd = open(other.c_str(), O_RDONLY);
    void* raw = mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
    if (raw == MAP_FAILED || truncate(other.c_str(), 4096) != 0) _exit(2);
    const volatile char c = static_cast<volatile const char*>(raw)[kSize - 1];
    (void)c;
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  if (fwtest::UnderAddressSanitizer() || fwtest::UnderThreadSanitizer()) {
    // The handler found there was the sanitizer's: it reports the fault and
    // ends the process by its own exit code.
    EXPECT_TRUE((WIFSIGNALED(st) && WTERMSIG(st) == SIGBUS) ||
                (WIFEXITED(st) && WEXITSTATUS(st) != 0 && WEXITSTATUS(st) != 2))
        << st;
  } else {
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGBUS) << st;
  }
}

// A fault under a mapping is told apart afterwards by the file's size: a
// file that ends before the page that faulted was cut (damage), one that
// still reaches it could not be read there (a read error, its path noted as
// a failed read by call notes it). Either reads as zeros from that page on
// and is never a signal; the kept mapping is let go. The cases: a file cut
// short; one cut right where the page read begins; one cut and grown back to its size before the owner asks (the
// size then decides, not the fault); the seam's mapping that fails every
// page (FW_FAULT=mapeio@NAME) while the file keeps its size.
TEST(RandomFileMap, AFaultUnderAMappingIsACutOrAReadErrorByTheFileSizeAfterIt) {
  fwtest::TestEnv env(false);
  constexpr size_t kSize = 256 * 1024;
  using Mode = plat::RandomFile::Mode;
  using Fault = plat::RandomFile::MapFault;
  const struct Case {
    const char* what;
    std::function<void(const std::string&)> before;  // before the read past the first page
    std::function<void(const std::string&)> after;   // after it, before the owner asks
    bool seam;                                        // FW_FAULT=mapeio@ the file
    Fault fault;
  } cases[] = {
      {"cut short", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 4096), 0); },
       [](const std::string&) {}, false, Fault::Cut},
      // The file ends where the page that faulted begins: no byte of that
      // page is left, so it was cut there.
      {"cut exactly at the page that faults",
       [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 200 * 1024), 0); }, [](const std::string&) {}, false,
       Fault::Cut},
      {"cut, then grown back to its size", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 4096), 0); },
       [&](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), kSize), 0); }, false, Fault::ReadError},
      {"its mapping failing under the seam", [](const std::string&) {}, [](const std::string&) {}, true,
       Fault::ReadError},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = env.WriteFile("f" + std::to_string(n++) + ".bin", std::string(kSize, 'x'));
    const bool seam = c.seam;
    if (seam) {
      setenv("FW_FAULT", ("mapeio@" + path.substr(path.rfind('/') + 1)).c_str(), 1);
      plat::seam::Reload();
    }
    std::string noted;
    int err = 0;
    plat::readfail::Take(noted, err);
    plat::RandomFile f;
    ASSERT_EQ(f.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
    const char* m = f.Map(kSize);
    ASSERT_NE(m, nullptr);
    if (!seam) {
      EXPECT_EQ(m[100], 'x');
    }
    EXPECT_EQ(f.MappingFault(), Fault::None);
    c.before(path);
    EXPECT_EQ(static_cast<volatile const char*>(m)[200 * 1024], 0);
    c.after(path);
    EXPECT_EQ(f.MappingFault(), c.fault);
    EXPECT_EQ(f.MappingCut(), c.fault == Fault::Cut);
    EXPECT_EQ(f.MappingReadFailed(), c.fault == Fault::ReadError);
    EXPECT_EQ(plat::readfail::Take(noted, err), c.fault == Fault::ReadError);
    if (c.fault == Fault::ReadError) {
      EXPECT_EQ(noted, path);
      EXPECT_EQ(err, EIO);
    }
    if (seam) {
      unsetenv("FW_FAULT");
      plat::seam::Reload();
    }
    // A mapping a read faulted in is not handed to the next open.
    plat::RandomFile g;
    ASSERT_EQ(g.Open(path, Mode::ReadOnly), plat::fileio::IoStatus::Ok);
    const char* again = g.Map(static_cast<uint64_t>(g.Size()));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, m);
    EXPECT_EQ(g.MappingFault(), Fault::None);
  }
}

// A real error of the disk under a mapping: a FUSE file whose reads fail in
// its second half keeps its size, and a read in place there is a read
// error, not a cut (it used to be taken for a cut file: damage, and the
// zone rebuilt).
TEST(RandomFileMap, APageTheDiskCannotReadIsAReadErrorNotACut) {
  fwtest::TestEnv env(false);
  fwtest::FuseFolder fuse(env, "failing", fwtest::FuseFolder::kFailingReads);
  if (!fuse.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here: " << fuse.Why();
  const std::string path = fuse.Path() + "/f.bin";
  constexpr size_t kSize = fwtest::FuseFolder::kFailingFileSize;
  std::string noted;
  int err = 0;
  plat::readfail::Take(noted, err);
  {
    plat::RandomFile f;
    ASSERT_EQ(f.Open(path, plat::RandomFile::Mode::ReadOnly), plat::fileio::IoStatus::Ok);
    ASSERT_EQ(f.Size(), static_cast<int64_t>(kSize));
    const char* m = f.Map(kSize);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<volatile const char*>(m)[kSize - 100], 0);
    EXPECT_EQ(f.MappingFault(), plat::RandomFile::MapFault::ReadError);
    ASSERT_TRUE(plat::readfail::Take(noted, err));
    EXPECT_EQ(noted, path);
    EXPECT_EQ(err, EIO);
  }
}
