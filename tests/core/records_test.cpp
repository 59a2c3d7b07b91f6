/*
 * Checks QXRecString and QXRecBlock, the records of a block. It covers definition lines of the
 * form "rid,iid,flags,name,title", value lines "NAME:value" with [[...]] for values spanning
 * lines, escaping, flag names, binary data, copies, and loading and saving in text and INI form.
 * HardValues gathers values with brackets, line ends, quotes, NULs and every byte value, which
 * must survive a round trip unchanged. The helpers Fields, operator== and PrintTo let a whole
 * block be compared and printed as name and value pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxreg.h"
#include "core/Qxstatus.h"
#include "core/Recs.h"
#include "tests/support/TestEnv.h"

using namespace std::string_literals;

namespace {

struct Field {
  std::string name, value;
};

std::vector<Field> Fields(const QXRecBlock& b) {
  std::vector<Field> r;
  for (const QXRecString* f : b) r.push_back({f->Name, f->Value});
  return r;
}

bool operator==(const Field& a, const Field& b) { return a.name == b.name && a.value == b.value; }

void PrintTo(const Field& f, std::ostream* os) { *os << f.name << "=" << ::testing::PrintToString(f.value); }

// Values that a plain line or a block cannot carry as they stand.
const std::vector<std::string>& HardValues() {
  // The values are built once, in a lambda, on first use. The s suffix keeps the embedded NULs,
  // which a plain literal would cut off.
  static const std::vector<std::string> v = [] {
    std::vector<std::string> r = {
        "x]]\r\nNAME:evil", "a]]b", "a]\r\nb", "end]\r\n", "x]", "  lead", "trail ", "\"quoted\"", "\"half",
        "[[block]]",        "[[x",  "\\~mark", "a\nb",    "a\rb", "\r\n", "\n", "a\0b"s, "\0"s, "tab\t",
        "line\r\nNAME:evil\r\n", "x\r\n]]",  "%41",  ",", "a,b\r\nc", ":", "A:B",
    };
    std::string all;
    // A string holding each of the 256 byte values in order.
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    r.push_back(all);
    return r;
  }();
  return v;
}

}  // namespace

TEST(Records, DefinitionLines) {
  struct Case {
    const char* line;
    int rid, iid, flags;
    const char* name;
    const char* title;
    int status;
  };
  // Flags may be a number or RF_ names joined by a blank or "|"; an unknown number such as 0x10
  // gives 0. Blanks around fields are trimmed. A quoted title keeps its quotes and comma.
  const Case cases[] = {
      {"3,1,3,NAME,File name", 3, 1, 3, "NAME", "File name", 1},
      {"3,1,RF_INDEX RF_STORE,NAME,File name", 3, 1, 3, "NAME", "File name", 1},
      {"3,1,RF_INDEX|RF_STORE,NAME,File name", 3, 1, 3, "NAME", "File name", 1},
      {"3,1,0x10,NAME,T", 3, 1, 0, "NAME", "T", 1},
      {"3,1,3,NAME", 0, 0, 0, "NAME", "No Title", kStatusBadText},
      {"3,1,3,NAME,File,name", 0, 0, 0, "NAME", "File", kStatusBadText},
      {"x,1,3,NAME,T", 0, 0, 3, "NAME", "T", kStatusBadText},
      {"3,y,3,NAME,T", 3, 0, 3, "NAME", "T", kStatusBadText},
      {"3,1", 0, 0, 0, "", "", kStatusBadText},
      {"70000,1,-5,N,T", 70000 & 0xFFFF, 1, -5, "N", "T", 1},
      {" 3 , 1 , 2 ,  N , \"a, b\" ", 3, 1, 2, "N", "\"a, b\"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    QXRecString f;
    f.ParseDefinition(c.line);
    EXPECT_EQ(f.RID, c.rid);
    EXPECT_EQ(f.IID, c.iid);
    EXPECT_EQ(f.Flags, c.flags);
    EXPECT_EQ(f.Name, c.name);
    EXPECT_EQ(f.Title, c.title);
    EXPECT_EQ(f.Status, c.status);
  }
  EXPECT_EQ(QXRecString(3, 1, 3, "NAME", "File name").ToDefinitionLine(), "3,1,3,NAME,File name");
  EXPECT_EQ(QXRecString(3, 1, 3, "NAME", "\"quoted, title\"").ToDefinitionLine(), "3,1,3,NAME,\"quoted, title\"");
}

TEST(Records, DefinitionLinesCarryEveryNameAndTitle) {
  const std::vector<std::string> texts = {"", "a,b", "\"", "a\"b,c", " lead", "trail ", "\\~x", "a\r\nb", "%", "\"q\""};
  for (const std::string& t : texts) {
    for (int which = 0; which < 2; ++which) {
      const std::string name = which ? "NAME" : t, title = which ? t : "Title";
      SCOPED_TRACE(name + "|" + title);
      QXRecString out(7, 2, RF_STORE, name, title);
      QXRecString back;
      // Each name and title, with commas, quotes, line ends or "\~", must come back exactly, with
      // Status 1.
      back.ParseDefinition(out.ToDefinitionLine());
      EXPECT_EQ(back.Status, 1);
      EXPECT_EQ(back.RID, 7);
      EXPECT_EQ(back.IID, 2);
      EXPECT_EQ(back.Flags, RF_STORE);
      EXPECT_EQ(back.Name, name);
      EXPECT_EQ(back.Title, title);
    }
  }
}

TEST(Records, ValueLinesAsWritten) {
  EXPECT_EQ(QXRecString("SUBJ", "Hello").ToValueLine(), "SUBJ:Hello");
  // A value with a line break is wrapped in [[ ]]. Brackets, quotes and colons on one line are
  // written as they stand.
  EXPECT_EQ(QXRecString("SUBJ", "one\r\ntwo").ToValueLine(), "SUBJ:[[one\r\ntwo]]");
  EXPECT_EQ(QXRecString("SUBJ", "").ToValueLine(), "SUBJ:");
  EXPECT_EQ(QXRecString("SUBJ", "a \"b\" c:d [x] ]]").ToValueLine(), "SUBJ:a \"b\" c:d [x] ]]");
  // What the form cannot carry is escaped.
  EXPECT_EQ(QXRecString("V", " x").ToValueLine(), "V:\\~%20x");
  EXPECT_EQ(QXRecString("V", "x]]\r\nN:e").ToValueLine(), "V:\\~x]]%0D%0AN:e");
}

TEST(Records, ParseText) {
  struct Case {
    std::string text;
    std::vector<Field> want;
  };
  const Case cases[] = {
      {"SUBJ:[[line one\r\nline two]]\r\nFROM:bob\r\nTO:\"ann\"\r\n",
       {{"SUBJ", "line one\r\nline two"}, {"FROM", "bob"}, {"TO", "ann"}}},
      {"A:1\r\n:x\r\nB:2\r\n", {{"A", "1"}}},
      {"--:x\r\n", {{"--", "x"}}},
      {"X:1", {{"X", "1"}}},
      {"X:12", {{"X", "12"}}},
      {"X:", {{"X", ""}}},
      {"X:\r\nY:  spaced  \r\n", {{"X", ""}, {"Y", "spaced"}}},
      {"A:[[open\r\nB:2\r\n", {{"A", ""}}},
      {"no colon here", {}},
      {"A:[[x\r\ny]] trailing\r\nB:b", {{"A", "x\r\ny"}, {"B", "b"}}},
      {" (NAME) :v\r\n", {{"NAME", "v"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    QXRecBlock b;
    EXPECT_EQ(b.ParseText(c.text), static_cast<int>(c.want.size()));
    EXPECT_EQ(Fields(b), c.want);
    // The block and each parsed field carry FIELD_RDATA.
    EXPECT_TRUE(b.Flags & FIELD_RDATA);
    for (const QXRecString* f : b) EXPECT_TRUE(f->Flags & FIELD_RDATA);
  }
  QXRecString one("X:1");
  EXPECT_EQ(one.Name, "X");
  EXPECT_EQ(one.Value, "1");
  std::string text = "A:[[x\r\ny]]\r\nB:2\r\n";
  QXRecString f;
  // ParseValueLine takes one line, or one whole block, off the front of the text.
  f.ParseValueLine(text);
  EXPECT_EQ(text, "B:2\r\n");
}

TEST(Records, ValueLinesCarryEveryValue) {
  // Every value comes back unchanged, through the text and through a file
  // read as lines, and never adds or changes another field.
  for (const std::string& v : HardValues()) {
    SCOPED_TRACE(::testing::PrintToString(v));
    QXRecBlock b;
    b.AddField("BEFORE", "b");
    b.AddField("VAL", v);
    b.AddField("AFTER", "a");
    const std::string text = b.ToValueText();
    for (const std::string& t : {text, JoinTextLines(text)}) {
      QXRecBlock back;
      back.ParseText(t);
      EXPECT_EQ(Fields(back), Fields(b));
    }
  }
}

TEST(Records, FlagNames) {
  // A bit may have a name in several families, and all of them are listed. A value with no known
  // name gives "".
  EXPECT_EQ(DescribeFlags(0x2 | 0x10 | 0x20000), "CMD_SELECT | CMD_DELETE | DS_TREEVIEW | DS_PERSISTENT | FIELD_STRING");
  EXPECT_EQ(DescribeFlags(0x1), "CMD_INFO | DS_COMPLEX");
  EXPECT_EQ(DescribeFlags(0x100), "");
  // Only known uppercase names count; other words and lowercase names are ignored.
  EXPECT_EQ(ParseRecordFlags("x DF_ACTIVE, RF_STORE y"), 0x4002);
  EXPECT_EQ(ParseRecordFlags("RF_DATADESC|RF_NOTPARSE|RF_ACTIVE|RF_DELETED|DF_DELETED"), 0xB00C);
  EXPECT_EQ(ParseRecordFlags("rf_store"), 0);
}

TEST(Records, BinaryDataAndCopies) {
  const char bytes[] = {'a', 0, 'b', 0, 0, 'c'};
  QXRecBlock b("Doc");
  b.Title = "t";
  b.Flags = 9;
  // The bytes, NULs included, are copied with their length.
  QXRecString* rec = b.AddRecord(5, 6, RF_STORE, "v", bytes, sizeof bytes);
  ASSERT_TRUE(rec->HasData());
  EXPECT_EQ(std::string(rec->Data.get(), rec->DataLength), std::string(bytes, sizeof bytes));
  b.AddDefinition(1, 2, 3, "NAME", "Title");

  QXRecBlock copy(b);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Name, "Doc");
  EXPECT_EQ(copy.Title, "t");
  EXPECT_EQ(copy.Flags, 9);
  const QXRecString* c = copy.Items(0);
  // The copy has its own data buffer with the same bytes.
  EXPECT_NE(c->Data.get(), rec->Data.get());
  EXPECT_EQ(std::string(c->Data.get(), c->DataLength), std::string(bytes, sizeof bytes));
  EXPECT_EQ(c->RID, 5);
  EXPECT_EQ(c->IID, 6);
  EXPECT_EQ(copy.Items(1)->Title, "Title");
  EXPECT_FALSE(copy.Items(1)->HasData());

  // The block is copied as it was when the call began, so it doubles once rather than growing
  // without end.
  copy.AppendCopies(copy);  // copying a block into itself doubles it once
  EXPECT_EQ(copy.Count(), 4);
  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 4);
  copy.Assign(b);
  EXPECT_EQ(copy.Count(), 2);

  // Data of length 0 still counts as present. A null pointer or a negative length clears the data.
  QXRecString f("N", "v", bytes, 0);
  EXPECT_TRUE(f.HasData());
  EXPECT_EQ(f.DataLength, 0);
  f.SetData(nullptr, 5);
  EXPECT_FALSE(f.HasData());
  f.SetData(bytes, -1);
  EXPECT_FALSE(f.HasData());
}

TEST(Records, SmallOperations) {
  QXRecBlock b;
  b.AddFieldInfo("Docs", CMD_SELECT | FIELD_STRING);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Items(0)->Name, "Name");
  EXPECT_EQ(b.Items(0)->Value, "Docs");
  EXPECT_EQ(b.Items(0)->Flags, CMD_SELECT | FIELD_STRING);
  EXPECT_EQ(b.Items(1)->Name, "Type");
  // The Type field holds DescribeFlags of the flags, so one bit may give two names.
  EXPECT_EQ(b.Items(1)->Value, "CMD_SELECT | DS_TREEVIEW | FIELD_STRING");

  b.AppendName("A");
  b.AppendName("B");
  EXPECT_EQ(b.Name, "A,B");

  QXRecBlock items;
  // Each call takes one comma-separated item off the front. Quotes and [[ ]] protect commas
  // inside, and empty items are skipped.
  std::string list = "NAME:\"a, b\" , SUBJ:[[x, y]], ,TXT:z";
  while (!list.empty()) items.AddNextItem(list);
  EXPECT_EQ(Fields(items), (std::vector<Field>{{"NAME", "a, b"}, {"SUBJ", "x, y"}, {"TXT", "z"}}));
  for (const QXRecString* f : items) EXPECT_TRUE(f->Flags & FIELD_RDATA);

  // Blanks around the number are trimmed, and a non-numeric value gives 0.
  EXPECT_EQ(QXRecString("N", " 42 ").AsInteger(), 42);
  EXPECT_EQ(QXRecString("N", "4x").AsInteger(), 0);
  QXRecString bad(3, 1, 0, "N", "T");
  bad.Status = kStatusBadText;
  // A successful parse sets Status back to 1.
  bad.ParseDefinition("1,2,3,N,T");
  EXPECT_EQ(bad.Status, 1);
}

TEST(Records, FilesRoundTrip) {
  fwtest::TestEnv env(false);
  const std::string text_file = env.Path("rec.txt"), ini = env.Path("area.ini");

  QXRecBlock b("Records");
  for (const std::string& v : HardValues()) b.AddField("F", v);
  // Save and Load return the number of records; Load returns the block's count.
  EXPECT_EQ(b.Save(text_file, kRecText), b.Count());
  QXRecBlock back;
  EXPECT_EQ(back.Load(text_file, kRecText), b.Count());
  EXPECT_EQ(Fields(back), Fields(b));
  // Kind 3 is neither text nor INI: Load adds nothing and returns the count already held, and Save
  // writes nothing and returns 0.
  EXPECT_EQ(back.Load(text_file, 3), b.Count());  // another kind reads nothing
  EXPECT_EQ(b.Save(text_file, 3), 0);

  // A hand-written file with LF line ends reads the same.
  env.WriteFile("lf.txt", "SUBJ:[[one\ntwo]]\nFROM:bob\n");
  QXRecBlock lf;
  lf.Load(env.Path("lf.txt"), kRecText);
  // LF line ends read the same as CR LF, and a block value comes back with CR LF.
  EXPECT_EQ(Fields(lf), (std::vector<Field>{{"SUBJ", "one\r\ntwo"}, {"FROM", "bob"}}));

  QXRecBlock defs("Records");
  defs.AddDefinition(3, 1, RF_INDEX | RF_STORE, "NAME", "File name");
  defs.AddDefinition(4, 0, 0, "SUBJ", "a, b");
  defs.AddDefinition(5, 0, 0, "TXT", "");
  EXPECT_EQ(defs.Save(ini, kRecIni), 3);
  // Definitions go under the block's name as Data0, Data1, and so on.
  EXPECT_EQ(IniReadString(ini, "Records", "Data0"), "3,1,3,NAME,File name");
  QXRecBlock d2("Records");
  EXPECT_EQ(d2.Load(ini, kRecIni), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d2.Items(i)->ToDefinitionLine(), defs.Items(i)->ToDefinitionLine());
    EXPECT_EQ(d2.Items(i)->Title, defs.Items(i)->Title);
    EXPECT_EQ(d2.Items(i)->Status, 1);
  }
  // A line that fails to parse is still appended.
  IniWriteList(ini, "Bad", {"1,2"});
  QXRecBlock bad("Bad");
  // The unparsable "1,2" is kept with kStatusBadText, while the block's own Status stays 1.
  EXPECT_EQ(bad.Load(ini, kRecIni), 1);
  EXPECT_EQ(bad.Items(0)->Status, kStatusBadText);
  EXPECT_EQ(bad.Status, 1);
}

TEST(Records, MissingTextFileGoesThroughTheMessageInterface) {
  fwtest::TestEnv env(false);
  fwtest::RecordingUi ui;
  QXRecBlock b;
  b.AddField("KEEP", "1");
  // The failed Load returns 0, sets kStatusFileError, shows the path in an "Error" box and keeps
  // the existing field.
  EXPECT_EQ(b.Load(env.Path("none.txt"), kRecText), 0);
  EXPECT_EQ(b.Status, kStatusFileError);
  EXPECT_EQ(b.Count(), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Error");
  EXPECT_EQ(ui.boxes[0].text, "Can't open file " + env.Path("none.txt"));

  QXRecBlock s;
  s.AddField("A", "1");
  // Saving into a missing folder writes nothing, returns 0 and leaves Status at 0.
  EXPECT_EQ(s.Save(env.Path("no/such/folder/x.txt"), kRecText), 0);
  EXPECT_EQ(s.Status, 0);
}
