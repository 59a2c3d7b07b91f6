#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fileio.h"
#include "platform/ini.h"

using plat::ini::Document;

TEST(Ini, ProfileSemantics) {
  Document d;
  d.Parse("; comment\r\n[Main]\r\nName = Value with blanks  \r\nQuoted=\"  padded \"\r\n\r\n[main]\r\nName=second\r\n[Other]\r\nk=v\r\n");
  std::string v;
  ASSERT_TRUE(d.Get("MAIN", "name", v));
  EXPECT_EQ(v, "Value with blanks");  // first section of that name wins, value trimmed
  ASSERT_TRUE(d.Get("Main", "Quoted", v));
  EXPECT_EQ(v, "  padded ");
  EXPECT_FALSE(d.Get("Main", "k", v));
  // A new key goes after the section's last line, a new section at the end;
  // the file keeps its CR LF line ends and its comment.
  d.Set("Main", "Added", "1");
  d.Set("New", "x", "y");
  d.Set("other", "K", "changed");
  EXPECT_EQ(d.Serialize(),
            "; comment\r\n[Main]\r\nName = Value with blanks  \r\nQuoted=\"  padded \"\r\nAdded=1\r\n\r\n[main]\r\n"
            "Name=second\r\n[Other]\r\nK=changed\r\n\r\n[New]\r\nx=y\r\n");
  EXPECT_EQ(d.SectionLines("main"), (std::vector<std::string>{"Name=Value with blanks", "Quoted=  padded ", "Added=1"}));
  EXPECT_TRUE(d.DeleteKey("Main", "added"));
  EXPECT_TRUE(d.DeleteSection("New"));
  EXPECT_FALSE(d.HasSection("New"));
}

TEST(Ini, ValuesALineCannotCarryRoundTrip) {
  const std::string cases[] = {
      "plain value",           // written as it stands
      "C:\\path\\with\\slashes",
      "two\r\nlines",
      "\n[Injected]\nk=v",
      "  leading and trailing  ",
      "\"quoted\"",
      "'single'",
      "\\~looks escaped",
      "%41 stays",
      std::string(5000, 'x'),
      "",
  };
  for (const auto& value : cases) {
    Document d;
    d.Set("S", "k", value);
    Document back;
    back.Parse(d.Serialize());
    std::string got;
    ASSERT_TRUE(back.Get("S", "k", got));
    EXPECT_EQ(got, value);
    EXPECT_EQ(back.Sections(), std::vector<std::string>{"S"}) << value;
  }
  // Ordinary values are stored unchanged.
  Document d;
  d.Set("S", "k", "C:\\path 100%");
  EXPECT_EQ(d.Serialize(), "[S]\nk=C:\\path 100%\n");
}

// A file an editor saved with a UTF-8 byte order mark reads as without it
// (its first section is found, the damage check finds none), and a change
// writes it without the mark; a mark anywhere but at the start is text.
TEST(Ini, AByteOrderMarkAtTheStartIsNoPartOfTheFirstLine) {
  const std::string bom = "\xEF\xBB\xBF";
  Document d;
  d.Parse(bom + "[Main]\r\nName=v\r\n");
  std::string v;
  ASSERT_TRUE(d.Get("Main", "Name", v));
  EXPECT_EQ(v, "v");
  EXPECT_EQ(d.Serialize(), "[Main]\r\nName=v\r\n");
  d.Parse("[Main]\nName=" + bom + "v\n");
  ASSERT_TRUE(d.Get("Main", "Name", v));
  EXPECT_EQ(v, bom + "v");

  const std::string folder = testing::TempDir() + "/ini_bom";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/a.ini";
  ASSERT_EQ(plat::fileio::WriteFileAtomic(path, bom + "[Main]\nName=v\n"), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(plat::ini::Update(path, [](Document& doc) { doc.Set("Main", "Other", "w"); }), plat::fileio::IoStatus::Ok);
  std::string text;
  ASSERT_EQ(plat::fileio::ReadFile(path, text), plat::fileio::IoStatus::Ok);
  EXPECT_EQ(text, "[Main]\nName=v\nOther=w\n");
  std::filesystem::remove_all(folder);
}
