// The hop form of source chains: the bytes a hop is written as, and a chain
// of hops taken apart again, "|" inside names included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxchain.h"

namespace {

TEST(ChainHops, BytesOfAHopAndBackAgain) {
  struct Case {
    std::string source, path, hop, open_hop;
  } cases[] = {
      {"QXFiles", "/home/a/report.txt", "QXFiles|/home/a/report.txt|", "QXFiles|/home/a/report.txt"},
      {"QXFiles", "/home/a|b/x||y.txt", "QXFiles|/home/a||b/x||||y.txt|", "QXFiles|/home/a||b/x||||y.txt"},
      {"QXMime", "//part.doc", "QXMime|//part.doc|", "QXMime|//part.doc"},
      {"Odd|source", "p", "Odd||source|p|", "Odd||source|p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MakeChainHop(c.source, c.path), c.hop);
    EXPECT_EQ(MakeOpenChainHop(c.source, c.path), c.open_hop);
    // The open form reads back as the closed one does.
    for (std::string chain : {c.hop, c.open_hop}) {
      std::string source, path;
      ASSERT_TRUE(CutChainHop(chain, source, path));
      EXPECT_EQ(source, c.source);
      EXPECT_EQ(path, c.path);
      EXPECT_EQ(chain, "");
    }
  }
}

TEST(ChainHops, AChainOfHopsComesApartInOrder) {
  const std::string first = MakeChainHop("QXFiles", "/mail/a|b.eml");
  std::string chain = AppendChainHop(AppendChainHop(first, "QXMime", "//inner.eml"), "QXMime", "//deep|.txt");
  std::vector<std::string> hops;
  std::string source, path;
  while (CutChainHop(chain, source, path)) hops.push_back(source + " " + path);
  EXPECT_EQ(hops, (std::vector<std::string>{"QXFiles /mail/a|b.eml", "QXMime //inner.eml", "QXMime //deep|.txt"}));
  // A source asked about its own item finds the item's path in the first hop.
  std::string item;
  EXPECT_TRUE(FirstHopOf(first, "QXFiles", item));
  EXPECT_EQ(item, "/mail/a|b.eml");
  EXPECT_FALSE(FirstHopOf(first, "QXMime", item));
  EXPECT_FALSE(FirstHopOf("", "QXFiles", item));
  // A hop into a file given out by a container keeps only its part.
  EXPECT_EQ(RelativeHopPath("/tmp/x/m.eml//part.doc", "/tmp/x/m.eml"), "//part.doc");
  EXPECT_EQ(ResolveHopPath("//part.doc", "/tmp/y/m.eml"), "/tmp/y/m.eml//part.doc");
  EXPECT_EQ(RelativeHopPath("/other/m.eml//part.doc", "/tmp/x/m.eml"), "/other/m.eml//part.doc");
}

}  // namespace
