// Read-only mappings that outlive their opens: what a kept mapping shows
// after the file changed in place, grew, or was replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/fileio.h"
#include "platform/randomfile.h"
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
