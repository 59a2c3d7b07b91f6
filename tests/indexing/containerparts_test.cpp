// The tallies of container parts: the bytes of "containers.lst", files that
// do not read as one, and the grouping of stored parts by their container.
#include <gtest/gtest.h>

#include "core/Qxchain.h"
#include "platform/fileio.h"
#include "search/Qxcontainerparts.h"
#include "tests/support/TestEnv.h"

TEST(ContainerParts, FileBytesArePinnedAndReadBack) {
  // Encode writes a first line, the digest as 16 lower-case hex digits, then one line per id: the
  // id in 16 hex digits and the two tallies in decimal. Lines go in id order, so 0x1 comes before
  // 0x0123456789abcdef, and each ends in LF.
  const QXContainerParts::Tallies tallies = {{0x0123456789abcdefull, {3, 4096}}, {0x1ull, {0, 0}}};
  const std::string bytes = QXContainerParts::Encode(0xfedcba9876543210ull, tallies);
  EXPECT_EQ(bytes,
            "fernwhistle containers 1\n"
            "fedcba9876543210\n"
            "0000000000000001 0 0\n"
            "0123456789abcdef 3 4096\n");
  uint64_t digest = 0;
  QXContainerParts::Tallies read;
  ASSERT_TRUE(QXContainerParts::Decode(bytes, digest, read));
  EXPECT_EQ(digest, 0xfedcba9876543210ull);
  EXPECT_EQ(read, tallies);
}

// Among the texts are a version other than 1, upper-case hex, a digest of 15 digits, a missing
// last LF, and lines of two, four or negative numbers.
TEST(ContainerParts, TextsThatAreNoSuchFileHoldNothing) {
  const char* const texts[] = {
      "",
      "fernwhistle containers 2\nfedcba9876543210\n",
      "fernwhistle containers 1\nFEDCBA9876543210\n",
      "fernwhistle containers 1\nfedcba987654321\n",
      "fernwhistle containers 1\nfedcba9876543210",
      "fernwhistle containers 1\nfedcba9876543210\n0000000000000001 0\n",
      "fernwhistle containers 1\nfedcba9876543210\n0000000000000001 -1 0\n",
      "fernwhistle containers 1\nfedcba9876543210\n0000000000000001 1 2 3\n",
      "fernwhistle containers 1\nfedcba9876543210\n0000000000000001 1 2",
  };
  for (const char* t : texts) {
    uint64_t digest = 7;
    QXContainerParts::Tallies read = {{1, {1, 1}}};
    EXPECT_FALSE(QXContainerParts::Decode(t, digest, read)) << t;
    // A failed Decode leaves both outputs as they were: digest 7 and the one entry.
    EXPECT_EQ(digest, 7u);
    EXPECT_EQ(read.size(), 1u);
  }
}

// A walk takes the last run's tallies only under the same digest, and
// writes its own into the folder it began with.
TEST(ContainerParts, TalliesLastWhileTheDigestStays) {
  fwtest::TestEnv env;
  const std::string folder = env.MakeDir("zone");
  QXContainerParts parts;
  parts.Begin(folder, 42);
  EXPECT_EQ(parts.Last(5), nullptr);
  parts.Keep(5, {2, 10});
  ASSERT_TRUE(parts.Save(folder));
  EXPECT_FALSE(parts.Save(env.MakeDir("other")));
  // With the same digest 42, Begin reads what Save wrote, so Last(5) finds {2, 10}. Digest 43
  // discards it.
  parts.Begin(folder, 42);
  ASSERT_NE(parts.Last(5), nullptr);
  EXPECT_EQ(*parts.Last(5), (QXPartTally{2, 10}));
  parts.Begin(folder, 43);
  EXPECT_EQ(parts.Last(5), nullptr);
}

TEST(ContainerParts, StoredPartsGroupByTheirContainer) {
  QXContainerParts parts;
  parts.BeginStored();
  // A hop without "//" is a container, not a part, so id 1 is grouped nowhere.
  parts.AddStored(1, MakeChainHop("QXEMail", "/m/a.eml"));
  parts.AddStored(2, MakeChainHop("QXMime", "/m/a.eml//x.txt"));
  parts.AddStored(3, AppendChainHop(MakeChainHop("QXMime", "/m/a.eml//in.eml"), "QXMime", "//deep.txt"));
  parts.AddStored(4, MakeChainHop("QXMime", "/m/a|b.eml//y.txt"));
  parts.AddStored(5, MakeChainHop("QXMime", "/m/a.eml.old//z.txt"));
  ASSERT_TRUE(parts.StoredUsable());
  ASSERT_NE(parts.Stored("QXMime", "/m/a.eml"), nullptr);
  // Part 3 lies in a message enclosed in a.eml and still counts under a.eml. The key is the source
  // together with the exact path before "//", so "a.eml.old" and "/m/a" find nothing, and a "|" in
  // the path is kept.
  EXPECT_EQ(*parts.Stored("QXMime", "/m/a.eml"), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(*parts.Stored("QXMime", "/m/a|b.eml"), (std::vector<uint32_t>{4}));
  EXPECT_EQ(parts.Stored("QXEMail", "/m/a.eml"), nullptr);
  EXPECT_EQ(parts.Stored("QXMime", "/m/a"), nullptr);
  // After StoredUnusable, StoredUsable reports false, so callers know not to rely on the grouping.
  parts.StoredUnusable();
  EXPECT_FALSE(parts.StoredUsable());
}
