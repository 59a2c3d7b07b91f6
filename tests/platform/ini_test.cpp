#include <gtest/gtest.h>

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
