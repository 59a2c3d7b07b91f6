// Subject areas: loading, mapping record fields, and the installation data
// the build puts beside the program (HKLM defaults, the default subject area
// and its dictionary).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace {

// Each test gets its own installation folder and the product's names.
class SubjectAreaTest : public ::testing::Test {
 protected:
  // Saves the four globals the tests overwrite, then sets the product names to the shipped
  // defaults, from which AppRegistryPath builds its key.
  void SetUp() override {
    saved_ = {AppPath, AppVendor, AppName, AppVersion};
    AppVendor = std::string(kDefaultVendor);
    AppName = std::string(kDefaultProductName);
    AppVersion = std::string(kDefaultVersion);
  }
  // Restores the globals in the order SetUp saved them: path, vendor, name, version.
  void TearDown() override {
    AppPath = saved_[0];
    AppVendor = saved_[1];
    AppName = saved_[2];
    AppVersion = saved_[3];
  }
  std::vector<std::string> saved_;
};

// Each Recs item is id, index id, flags, name and title; flags may be joined by "|" or a space, or
// given as a plain number, and Data1 and Data2 share id 6 to show which definition wins a lookup
// by id.
const std::string kArea =
    "[SubjectArea]\r\n"
    "Title=Test area\r\n"
    "Dictionary=Dict\r\n"
    "[Recs]\r\n"
    "DefaultRec=TXT\r\n"
    "Count=4\r\n"
    "Data0=2,1,RF_INDEX|RF_STORE,TXT,Text\r\n"
    "Data1=6,1,3,NAME,Name\r\n"
    "Data2=6,2,RF_STORE,NAME2,Second name with the same id\r\n"
    "Data3=9,3,RF_INDEX RF_NOTPARSE,KEY,Key\r\n"
    "[Indexes]\r\n"
    "Count=1\r\n"
    "Data0=0,1,0,WORDS,Word index\r\n"
    "[ExtraInfo]\r\n"
    "SortRecs=NAME,DATE\r\n"
    "Ex=TXT,NAME\r\n";

// Dictionary=Dict names a folder under the installation folder, and the word breaker reads
// Dict.ini there.
TEST_F(SubjectAreaTest, LoadsItsFileAndDictionary) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  env.WriteFile("program/SubjectAreas/Test.ini", kArea);
  env.WriteFile("program/Dict/Dict.ini", "[Dictionary]\r\nMinWordLen=2\r\nMaxWordLen=20\r\n");
  QXSubjectArea area("Test");
  // Status 1 marks an area that loaded.
  EXPECT_EQ(area.Status, 1);
  EXPECT_EQ(area.Title, "Test area");
  EXPECT_EQ(area.IniPath, env.ProgramDir() + "/SubjectAreas/Test.ini");
  EXPECT_EQ(area.Dictionary, env.ProgramDir() + "/Dict");
  EXPECT_EQ(area.DefaultRec, "TXT");
  EXPECT_EQ(area.Recs.Name, "Recs");
  ASSERT_EQ(area.Recs.Count(), 4);
  // Symbolic flags become their bit values, and the plain number 3 is taken as it is.
  EXPECT_EQ(area.Recs.Items(0)->Flags, RF_INDEX | RF_STORE);
  EXPECT_EQ(area.Recs.Items(1)->Flags, 3);
  EXPECT_EQ(area.Recs.Items(3)->Flags, RF_INDEX | RF_NOTPARSE);
  EXPECT_EQ(area.Recs.Items(3)->RID, 9);
  EXPECT_EQ(area.Recs.Items(3)->IID, 3);
  EXPECT_EQ(area.Recs.Items(3)->Title, "Key");
  ASSERT_EQ(area.Indexes.Count(), 1);
  EXPECT_EQ(area.Indexes.Items(0)->Name, "WORDS");
  // ExtraInfo keeps each line as written, while ExtraValue looks keys up regardless of case and
  // gives the empty text for an unknown key.
  EXPECT_EQ(area.ExtraInfo, (QXStrings{"SortRecs=NAME,DATE", "Ex=TXT,NAME"}));
  EXPECT_EQ(area.ExtraValue("sortrecs"), "NAME,DATE");
  EXPECT_EQ(area.ExtraValue("None"), "");
  ASSERT_NE(area.WordBreaker, nullptr);
  EXPECT_EQ(area.WordBreaker->DictPath, env.ProgramDir() + "/Dict");
  // MaxWordLen comes from the dictionary's own INI file.
  EXPECT_EQ(area.WordBreaker->MaxWordLen, 20);

  // Loading again rebuilds rather than appends.
  area.Load();
  EXPECT_EQ(area.Recs.Count(), 4);
  EXPECT_EQ(area.Indexes.Count(), 1);
  EXPECT_EQ(area.ExtraInfo.size(), 2u);
}

// Each Dictionary form is told apart by the MinWordLen that only its folder's Dict.ini holds: 4, 5
// or 6.
TEST_F(SubjectAreaTest, DictionaryFolderForms) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  const std::string absolute = env.MakeDir("elsewhere/dict");
  env.WriteFile("elsewhere/dict/Dict.ini", "[Dictionary]\nMinWordLen=4\n");
  env.WriteFile("program/sub/dict/Dict.ini", "[Dictionary]\nMinWordLen=5\n");
  env.WriteFile("program/Dict.ini", "[Dictionary]\nMinWordLen=6\n");
  struct Row {
    std::string value, folder;
    int min;
  } rows[] = {
      {absolute, absolute, 4},
      {"sub/dict", env.ProgramDir() + "/sub/dict", 5},  // relative to the installation folder, not the current one
      {"", env.ProgramDir(), 6},                        // no folder: the installation folder itself
  };
  for (const Row& r : rows) {
    // The same area file is rewritten for each row, and a new area reads it.
    env.WriteFile("program/SubjectAreas/D.ini", "[SubjectArea]\nDictionary=" + r.value + "\n");
    QXSubjectArea area("D");
    EXPECT_EQ(area.Dictionary, r.folder) << r.value;
    ASSERT_NE(area.WordBreaker, nullptr);
    EXPECT_EQ(area.WordBreaker->MinWordLen, r.min) << r.value;
  }
}

TEST_F(SubjectAreaTest, MissingAndBadNames) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  // A Dict.ini in the installation folder shows which folder the word breaker read.
  env.WriteFile("program/Dict.ini", "[Dictionary]\nMinWordLen=3\n");
  // A missing file: empty schema, the word breaker reads the installation folder.
  QXSubjectArea missing("Nowhere");
  // A missing area file still gives Status 1.
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Recs.Count(), 0);
  EXPECT_TRUE(missing.ExtraInfo.empty());
  ASSERT_NE(missing.WordBreaker, nullptr);
  EXPECT_EQ(missing.WordBreaker->MinWordLen, 3);
  // No usable name: nothing is read.
  env.WriteFile("program/x.ini", kArea);
  env.WriteFile("program/SubjectAreas/a/b.ini", kArea);
  for (const char* name : {"", "..", ".", "../x", "a/b"}) {
    QXSubjectArea area(name);
    // Each of these names gives kStatusNoSubjectArea and no word breaker.
    EXPECT_EQ(area.Status, kStatusNoSubjectArea) << name;
    EXPECT_EQ(area.WordBreaker, nullptr) << name;
    EXPECT_EQ(area.Recs.Count(), 0) << name;
  }
}

TEST_F(SubjectAreaTest, MapsFieldsByNameAndByRid) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  env.WriteFile("program/SubjectAreas/Test.ini", kArea);
  QXSubjectArea area("Test");

  QXRecBlock block("RData");
  // A field may carry flags of its own before mapping, here 0x100.
  block.AddFieldFlags("NAME", "report.doc", 0x100);
  block.AddField("name", "lower case is another name");
  block.AddField("KEY", "sign");
  block.AddField("OTHER", "x");
  // Fields are matched to definitions by exact, case-sensitive name.
  area.MapFieldsByName(&block);
  const QXRecString* name = block.Items(0);
  EXPECT_EQ(name->RID, 6);
  EXPECT_EQ(name->IID, 1);  // the first definition of that name
  // The mapped flags join the field's own 0x100, the definition's 3 and FIELD_RDATA.
  EXPECT_EQ(name->Flags, 0x100 | 3 | FIELD_RDATA);
  // Unmatched fields, here the lower-case name and OTHER, keep RID 0 and flags 0.
  EXPECT_EQ(block.Items(1)->RID, 0);
  EXPECT_EQ(block.Items(1)->Flags, 0);
  EXPECT_EQ(block.Items(2)->Flags, RF_INDEX | RF_NOTPARSE | FIELD_RDATA);
  EXPECT_EQ(block.Items(3)->Flags, 0);

  QXRecBlock stored("RData");
  // Stored records carry an id and an index id but no name; NameFieldsByRid fills the names in
  // from the definitions.
  stored.AddRecord(6, 0, RF_STORE, "report.doc", nullptr, 0);
  stored.AddRecord(9, 0, 0, "sign", nullptr, 0);
  stored.AddRecord(77, 5, 0, "no definition", nullptr, 0);
  area.NameFieldsByRid(&stored);
  EXPECT_EQ(stored.Items(0)->Name, "NAME");  // the first definition with that id
  EXPECT_EQ(stored.Items(0)->IID, 1);
  // The record's stored RF_STORE is kept, and FIELD_RDATA is added.
  EXPECT_EQ(stored.Items(0)->Flags, RF_STORE | FIELD_RDATA);
  EXPECT_EQ(stored.Items(1)->Name, "KEY");
  EXPECT_EQ(stored.Items(1)->IID, 3);
  // An id with no definition leaves the name empty, keeps the stored index id 5 and flags 0, and
  // gets no FIELD_RDATA.
  EXPECT_EQ(stored.Items(2)->Name, "");
  EXPECT_EQ(stored.Items(2)->IID, 5);
  EXPECT_EQ(stored.Items(2)->Flags, 0);

  // FindRecByRid returns the first definition with the id, or null for an unknown id or a null
  // list; the two map calls below also accept null.
  EXPECT_EQ(FindRecByRid(&area.Recs, 6), area.Recs.Items(1));
  EXPECT_EQ(FindRecByRid(&area.Recs, 5), nullptr);
  EXPECT_EQ(FindRecByRid(nullptr, 6), nullptr);
  area.MapFieldsByName(nullptr);
  area.NameFieldsByRid(nullptr);
}

TEST_F(SubjectAreaTest, AdapterIsNamedAndOwning) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  QXSubjectAreaAdapter areas;
  EXPECT_EQ(areas.Name, "SubjectAreas");
  // Add is given heap objects that have no other owner.
  areas.Add(new QXSubjectArea("A"));
  areas.Add(new QXSubjectArea("B"));
  // Find matches names case-sensitively.
  EXPECT_EQ(areas.Find("B"), areas.Items(1));
  EXPECT_EQ(areas.Find("b"), nullptr);
}

// The installation data in the build tree: what a fresh install starts with.
TEST_F(SubjectAreaTest, InstallationDefaults) {
  // Unlike the other tests, this environment uses the build tree's resources and registry files.
  fwtest::TestEnv env;  // links the build tree's resources and registry files
  AppPath = env.ProgramDir();
  const std::string key = AppRegistryPath();
  // The key is built from the default vendor, product and version set in SetUp.
  EXPECT_EQ(key, "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0");
  QXStrings areas;
  // The HKLM list holds exactly one subject area, the default one.
  ASSERT_EQ(RegReadList(kHKLM, key + "\\SubjectAreas", areas), 1);
  EXPECT_EQ(areas, (QXStrings{std::string(kDefaultSubjectArea)}));
  QXStrings sources;
  EXPECT_GT(RegReadList(kHKLM, key + "\\DataSources", sources), 0);  // the data-source configuration
  EXPECT_EQ(RegReadString(kHKLM, key, "CurrentSA"), kDefaultSubjectArea);

  QXSubjectArea area(areas[0]);
  ASSERT_EQ(area.Status, 1);
  EXPECT_FALSE(area.Title.empty());
  EXPECT_EQ(area.Dictionary, plat::path::Join(env.ProgramDir(), kDefaultDictionary));
  ASSERT_EQ(area.Indexes.Count(), 1);

  // Every field the converters write and the query language names.
  const char* fields[] = {"NAME", "FOLDER", "DATE", "TIME", "DATETIME", "SIZE", "TXT", "DD", "FROM",
                          "TO",   "CC",     "BCC",  "SUBJ", "ORG",      "DT",   "SCHEMA", "KEY"};
  std::set<int> rids;
  // Every shipped definition must load with status 1, a nonzero id used only once, the single
  // index's id and a title.
  for (const QXRecString* def : area.Recs) {
    EXPECT_EQ(def->Status, 1) << def->Name;
    EXPECT_NE(def->RID, 0) << def->Name;
    EXPECT_TRUE(rids.insert(def->RID).second) << "RID used twice: " << def->RID;
    EXPECT_EQ(def->IID, area.Indexes.Items(0)->IID) << def->Name;
    EXPECT_FALSE(def->Title.empty()) << def->Name;
  }
  // Each name is mapped in a one-field block; a nonzero RID shows that a definition exists for it.
  for (const char* f : fields) {
    QXRecBlock one("RData");
    one.AddField(f, "x");
    area.MapFieldsByName(&one);
    EXPECT_NE(one.Items(0)->RID, 0) << f;
  }
  // The desktop-search bridge names its fields by these ids.
  const std::pair<int, const char*> bridge[] = {{1, "DD"},     {2, "TXT"},  {3, "DATE"},  {4, "TIME"},
                                                {6, "NAME"},   {8, "FOLDER"}, {9, "FROM"}, {11, "SUBJ"},
                                                {15, "SCHEMA"}, {16, "DATETIME"}};
  // Each bridge id must resolve, through the first definition with that id, to the listed name.
  for (const auto& [rid, name] : bridge) {
    const QXRecString* def = FindRecByRid(&area.Recs, rid);
    ASSERT_NE(def, nullptr) << rid;
    EXPECT_EQ(def->Name, name);
  }
  // Maps one empty field by name and keeps only the low twelve bits of its flags.
  auto flags = [&](const char* name) {
    QXRecBlock one("RData");
    one.AddField(name, "");
    area.MapFieldsByName(&one);
    return one.Items(0)->Flags & 0xFFF;
  };
  // What the browser shows is stored; the default field and the expansion
  // fields are indexed; the document sign is one indexed word, never stored.
  for (const char* f : {"NAME", "FOLDER", "DATE", "TIME", "SIZE", "DD", "TXT", "SCHEMA"}) {
    EXPECT_TRUE(flags(f) & RF_STORE) << f;
  }
  EXPECT_TRUE(flags("DD") & RF_DATADESC);
  EXPECT_EQ(flags("KEY"), RF_INDEX | RF_NOTPARSE);
  EXPECT_EQ(area.DefaultRec, "TXT");
  EXPECT_TRUE(flags(area.DefaultRec.c_str()) & RF_INDEX);
  for (const char* list : {"SortRecs", "Ex"}) {
    // The trailing comma lets CutToken return the last item too; the loop ends at the first empty
    // token, and the assert rules out an empty list.
    std::string items = area.ExtraValue(list) + ",";
    ASSERT_NE(items, ",") << list;
    for (std::string item; !(item = CutToken(items, ",")).empty();) {
      // Each listed name must be a field definition, and each Ex field must also be indexed.
      EXPECT_NE(area.Recs.Find(item), nullptr) << list << ": " << item;
      if (std::string(list) == "Ex") {
        EXPECT_TRUE(flags(item.c_str()) & RF_INDEX) << item;
      }
    }
  }

  // Its word breaker: the shipped dictionary.
  QXWordsAdapter* words = area.WordBreaker.get();
  ASSERT_NE(words, nullptr);
  // The word breaker is given Windows-1251 text, so the literal is converted, and so is the
  // expected reduced form.
  const std::string text = plat::Utf8ToCp1251("Ёлка, ёлка!");
  words->SetBuffer(text.data(), static_cast<int>(text.size()));
  // NextWord returns the length of the next word, 4 for each word here past the comma and space,
  // and 0 once the text is used up; ReduceWord gives the upper-case reduced form.
  ASSERT_EQ(words->NextWord(0), 4);
  EXPECT_EQ(words->ReduceWord(words->Word()), plat::Utf8ToCp1251("ЁЛК"));
  ASSERT_EQ(words->NextWord(0), 4);
  EXPECT_EQ(words->NextWord(0), 0);
}

}  // namespace
