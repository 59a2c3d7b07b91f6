// Version blocks: found in ELF images of both classes and byte orders, read
// from the program and the plug-ins the build made, and every kind of damage
// gives no block without reading out of bounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/verblock.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/TestEnv.h"

namespace {

using plat::verblock::Entries;

const std::vector<std::pair<std::string, std::string>> kValues = {
    {"FileDescription", "Test library"}, {"FileVersion", "4.0.1.23"}, {"Comments", "a=b c"}};

TEST(VersionBlock, FoundInEveryClassAndByteOrder) {
  for (bool is64 : {true, false}) {
    for (bool big : {false, true}) {
      // A .data section comes before the block's section, so the block is not the first section of
      // the image.
      const fwtest::ElfImage img =
          fwtest::MakeElf({{".data", "xyz"}, {".fw_version", fwtest::VersionSection(kValues)}}, is64, big);
      Entries e;
      ASSERT_TRUE(plat::verblock::ReadBlockFromImage(img.bytes, e)) << is64 << big;
      EXPECT_EQ(plat::verblock::Value(e, "\\VarFileInfo\\Translation"), "040904E3");
      EXPECT_EQ(plat::verblock::Value(e, "\\StringFileInfo\\040904E3\\FileVersion"), "4.0.1.23");
      // The path is written in lower case and still matches, so the lookup ignores letter case.
      EXPECT_EQ(plat::verblock::Value(e, "\\stringfileinfo\\040904e3\\comments"), "a=b c");  // the value keeps its "="
      EXPECT_EQ(plat::verblock::Value(e, "\\StringFileInfo\\040904E3\\ProductName"), "");
    }
  }
}

// Each damage is made to a good image; none may give a block (and the
// sanitizer build checks that none reads outside the image).
TEST(VersionBlock, DamagedImagesHaveNoBlock) {
  // These are indexes, among the section headers MakeElf writes, of the block's section and of the
  // section name table, and the damages below edit those headers.
  const size_t block = 2, strtab = 3;
  using Damage = std::function<void(fwtest::ElfImage&)>;
  // Offsets follow the ELF layout: bytes 0 to 3 are the magic, byte 4 is the class (1 or 2), byte
  // 5 the byte order (1 or 2), and 58 the section header size in a 64-bit header. A section count
  // of 0 or a name index of 0xFFFF sends a reader to section 0 for the real value, and type 8
  // marks a section that has no bytes in the file.
  const std::vector<std::pair<const char*, Damage>> cases = {
      {"not ELF", [](fwtest::ElfImage& i) { i.bytes[1] = 'X'; }},
      {"unknown class", [](fwtest::ElfImage& i) { i.bytes[4] = 3; }},
      {"unknown byte order", [](fwtest::ElfImage& i) { i.bytes[5] = 0; }},
      {"cut in the header", [](fwtest::ElfImage& i) { i.bytes.resize(40); }},
      {"cut in the section headers", [](fwtest::ElfImage& i) { i.bytes.resize(i.shoff + 70); }},
      {"headers past the end", [](fwtest::ElfImage& i) { i.Put(i.ShoffAt(), UINT64_MAX - 100, 8); }},
      {"header size too small", [](fwtest::ElfImage& i) { i.Put(58, 8, 2); }},
      {"name table index too large", [](fwtest::ElfImage& i) { i.Put(i.ShstrndxAt(), 40, 2); }},
      {"extended count of zero", [](fwtest::ElfImage& i) { i.Put(i.ShnumAt(), 0, 2); }},
      {"extended name index past the count", [](fwtest::ElfImage& i) { i.Put(i.ShstrndxAt(), 0xFFFF, 2); }},
      {"name table past the end", [&](fwtest::ElfImage& i) { i.Put(i.SizeAt(strtab), 1u << 30, 8); }},
      {"name past the name table", [&](fwtest::ElfImage& i) { i.Put(i.Header(block), 1000, 4); }},
      {"block past the end", [&](fwtest::ElfImage& i) { i.Put(i.OffsetAt(block), i.bytes.size() - 4, 8); }},
      {"block offset wraps", [&](fwtest::ElfImage& i) { i.Put(i.OffsetAt(block), UINT64_MAX - 2, 8); }},
      {"block too large", [&](fwtest::ElfImage& i) { i.Put(i.SizeAt(block), 1u << 20, 8); }},
      {"block without data", [&](fwtest::ElfImage& i) { i.Put(i.TypeAt(block), 8, 4); }},
      {"block of no bytes", [&](fwtest::ElfImage& i) { i.Put(i.SizeAt(block), 0, 8); }},
      {"no magic", [&](fwtest::ElfImage& i) { i.bytes[i.Get(i.OffsetAt(block), 8)] = 'X'; }},
  };
  for (const auto& [what, damage] : cases) {
    fwtest::ElfImage img = fwtest::MakeElf({{".fw_version", fwtest::VersionSection(kValues)}});
    damage(img);
    // Entries starts filled, so a failed read is also seen to clear it.
    Entries e{{"left", "over"}};
    EXPECT_FALSE(plat::verblock::ReadBlockFromImage(img.bytes, e)) << what;
    EXPECT_TRUE(e.empty()) << what;
  }
  // The untouched image reads, so each case above failed for its damage.
  Entries e;
  EXPECT_TRUE(plat::verblock::ReadBlockFromImage(fwtest::MakeElf({{".fw_version", fwtest::VersionSection(kValues)}}).bytes, e));
}

TEST(VersionBlock, BlockTexts) {
  const std::string magic(plat::verblock::kMagic);
  struct Case {
    std::string text;
    bool ok;
    size_t entries;
  };
  // A block is the magic followed by "\path=value" lines, each ended by "\n". A NUL ends the text
  // early, so what follows it is ignored. A single bad line rejects the whole text and leaves no
  // entries.
  const Case cases[] = {
      {magic, true, 0},
      {magic + "\\A=1\n\\B=\n", true, 2},
      {magic + "\\A=1\n" + std::string(1, '\0') + "garbage without end", true, 1},
      {magic + "\\A=1", false, 0},           // the last line cut off
      {magic + "A=1\n", false, 0},           // a path starts with "\"
      {magic + "\\A\n", false, 0},           // no "="
      {magic + "\n", false, 0},              // an empty line
      {"FWVERSIONINFO 2\n\\A=1\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    Entries e;
    EXPECT_EQ(plat::verblock::ParseBlock(c.text, e), c.ok) << c.text;
    EXPECT_EQ(e.size(), c.entries) << c.text;
  }
  std::string many = magic;
  // Because i runs from 0 through kMaxEntries, the block gets kMaxEntries + 1 entries, one more
  // than the limit.
  for (size_t i = 0; i <= plat::verblock::kMaxEntries; ++i) many += "\\V" + std::to_string(i) + "=x\n";
  Entries e;
  EXPECT_FALSE(plat::verblock::ParseBlock(many, e));
}

// The build's program and plug-ins carry the block; tools do not; a FIFO, a
// folder or a missing file has none (and a FIFO does not block the read).
TEST(VersionBlock, BuiltFilesAndOtherFiles) {
  // The plug-ins are always expected in the build's plugins folder, while Fernix is checked only
  // when it was built.
  const std::string build = fwtest::BuildDir();
  std::vector<std::string> made = {"QXComDS4.so", "QXEMail4.so", "QXExcel4.so", "QXOutlookExpress4.so"};
  for (const std::string& name : made) {
    const std::string path = build + "/plugins/" + name;
    Entries e;
    ASSERT_TRUE(plat::verblock::ReadBlockFromFile(path, e)) << path;
    // The Translation value names the StringFileInfo subkey, so these lookups do not fix a code
    // page in advance.
    const std::string key = "\\StringFileInfo\\" + plat::verblock::Value(e, "\\VarFileInfo\\Translation") + "\\";
    EXPECT_EQ(plat::verblock::Value(e, key + "OriginalFilename"), name);
    EXPECT_EQ(plat::verblock::Value(e, key + "ProductName"), "Fernwhistle");
    const std::string product = plat::verblock::Value(e, key + "ProductVersion");
    EXPECT_EQ(plat::verblock::Value(e, key + "FileVersion").rfind(product + ".", 0), 0u) << product;
    EXPECT_NE(plat::verblock::Value(e, key + "FileDescription"), "");
    EXPECT_NE(plat::verblock::Value(e, key + "Comments"), "");
  }
  if (std::filesystem::exists(build + "/Fernix")) {
    Entries e;
    ASSERT_TRUE(plat::verblock::ReadBlockFromFile(build + "/Fernix", e));
    EXPECT_EQ(plat::verblock::Value(e, "\\StringFileInfo\\040904E3\\OriginalFilename"), "Fernix");
  }
  Entries e;
  // fwtool is a tool of the same build and carries no block.
  EXPECT_FALSE(plat::verblock::ReadBlockFromFile(build + "/fwtool", e));
  fwtest::TestEnv env(false);
  const std::string fifo = env.Path("fifo");
  // No writer ever opens this FIFO, so a read that opened it for reading and waited for a writer
  // would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(plat::verblock::ReadBlockFromFile(fifo, e));
  EXPECT_FALSE(plat::verblock::ReadBlockFromFile(env.MakeDir("folder"), e));
  EXPECT_FALSE(plat::verblock::ReadBlockFromFile(env.Path("missing"), e));
  // This is a 32-bit, big-endian image (is64 false, big true), read from a file instead of from
  // memory.
  const fwtest::ElfImage img = fwtest::MakeElf({{".fw_version", fwtest::VersionSection(kValues)}}, false, true);
  EXPECT_TRUE(plat::verblock::ReadBlockFromFile(env.WriteFile("lib.so", img.bytes), e));
  EXPECT_EQ(plat::verblock::Value(e, "\\StringFileInfo\\040904E3\\FileDescription"), "Test library");
}

}  // namespace
