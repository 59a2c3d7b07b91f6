// The data-source configuration: its list form in the registry and in a
// zone's database.ini, merging, the type cache, masks and the installation's
// defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "tests/support/TestEnv.h"

namespace {

// Joins a list name onto the program's registry path with a backslash, the separator the registry
// helpers take between key levels.
std::string Key(const std::string& list) { return AppRegistryPath() + "\\" + list; }

// Gathers each entry's Title in list order. A null list gives an empty result, so a check against
// GetTypes fails as a plain mismatch instead of dereferencing null.
QXStrings Titles(const QXObjects* list) {
  QXStrings out;
  if (list)
    for (const QXObject* e : *list) out.push_back(e->Title);
  return out;
}

// Writes each entry back in the "Name,Flags,Title" form the lists are stored in, so a comparison
// shows how every stored text was split into its three parts.
QXStrings Entries(const QXObjects& list) {
  QXStrings out;
  for (const QXObject* e : list) out.push_back(e->Name + "," + std::to_string(e->Flags) + "," + e->Title);
  return out;
}

class DsConfig : public ::testing::Test {
 protected:
  // Vendor, product and version come from the installation defaults, and the root key is the
  // user's. Together they fix what AppRegistryPath returns, which Key and the tests' registry
  // reads depend on.
  void SetUp() override {
    AppVendor = std::string(kDefaultVendor);
    AppName = std::string(kDefaultProductName);
    AppVersion = std::string(kDefaultVersion);
    SetAppRootKey("HKCU");
    AppPath = env_.ProgramDir();
  }
  // A settings configuration in the user's registry.
  void WriteSettings(const QXStrings& main, const std::vector<std::pair<std::string, QXStrings>>& lists) {
    // The main list names the sources. Each source's own lists go one level below it, under
    // "DataSources\<name>", with sub-lists such as MasksInclude one level further down.
    RegWriteList(kHKCU, Key("DataSources"), main);
    for (const auto& [name, items] : lists) RegWriteList(kHKCU, Key("DataSources\\" + name), items);
  }
  fwtest::TestEnv env_;
};

}  // namespace

TEST_F(DsConfig, SettingsTypesAndTheTypeCache) {
  WriteSettings({"QXHtml,0,HTML documents", "QXXml,0,XML", "QXText,0,Text"},
                {{"QXHtml", {"QXHtml,0,.HTM", "QXHtml,0,.HTML", "QXHtml,0,.XML"}},
                 {"QXXml", {"QXXml,0,.XML"}},
                 {"QXText", {"QXText,0,.TXT"}}});
  // An empty source string reads the settings from the registry.
  QXDataSources ds("");
  ASSERT_EQ(ds.Count(), 3);
  EXPECT_EQ(Titles(ds.GetTypes("QXHtml")), (QXStrings{".HTM", ".HTML", ".XML"}));
  EXPECT_EQ(ds.Find("QXHtml")->Title, "HTML documents");
  EXPECT_EQ(ds.Selection.Count(), 0);  // the settings choose no types
  struct Case {
    const char* type;
    const char* source;  // null: no source
  } cases[] = {{".HTM", "QXHtml"}, {".htm", nullptr}, {".XML", "QXHtml"}, {".TXT", "QXText"}, {".PDF", nullptr}};
  for (const auto& c : cases) {
    const QXObject* e = ds.FindSourceForType(c.type);
    EXPECT_EQ(e ? e->Name : "(none)", c.source ? c.source : "(none)") << c.type;
  }

  // A type another source has stays with it.
  QXObject* held = ds.AddType("QXText", ".HTM");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Name, "QXHtml");
  EXPECT_EQ(Titles(ds.GetTypes("QXText")), QXStrings{".TXT"});
  QXObject* added = ds.AddType("QXText", ".LOG");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Name, "QXText");
  // Adding the same type a second time returns the entry from the first call instead of a
  // duplicate.
  EXPECT_EQ(ds.AddType("QXText", ".LOG"), added);
  ASSERT_NE(ds.FindSourceForType(".LOG"), nullptr);
  EXPECT_EQ(ds.AddType("QXNone", ".ABC"), nullptr);
  EXPECT_EQ(ds.DeleteType("QXText", ".LOG"), 1);
  EXPECT_EQ(ds.DeleteType("QXNone", ".LOG"), 0);
  EXPECT_EQ(Titles(ds.GetTypes("QXText")), QXStrings{".TXT"});
}

// The converting threads of an index run look the types of message parts up
// in the settings at once, the first lookups before the cache is built.
TEST_F(DsConfig, TypeLookupsOnSeveralThreadsAtOnce) {
  // Each thread makes 8 × 40 = 320 lookups per round. Every round builds a fresh object, so all 30
  // rounds race on the first build of the cache.
  constexpr int kSources = 8, kTypes = 40, kThreads = 4, kRounds = 30;
  QXStrings main;
  std::vector<std::pair<std::string, QXStrings>> lists;
  for (int s = 0; s < kSources; ++s) {
    const std::string name = "QXSource" + std::to_string(s);
    main.push_back(name + ",0,Source " + std::to_string(s));
    QXStrings types;
    for (int t = 0; t < kTypes; ++t) types.push_back(name + ",0,.T" + std::to_string(s) + "X" + std::to_string(t));
    lists.emplace_back(name, types);
  }
  WriteSettings(main, lists);
  for (int round = 0; round < kRounds; ++round) {
    QXDataSources ds("");  // a cache not built yet
    // Each thread decrements waiting and then spins until it reaches zero. The lookups therefore
    // begin as close together as the scheduler allows, which is what exposes a cache built twice
    // or read half-built.
    std::atomic<int> waiting{kThreads}, wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
      threads.emplace_back([&, k] {
        // All start together, each with another source first.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int i = 0; i < kSources * kTypes; ++i) {
          // The source index is rotated by the thread number, so each thread starts on a different
          // source. For k = 1: i = 0 gives ".T1X0", i = 40 gives ".T2X0", and i = 280 wraps round
          // to ".T0X0".
          const int s = (i / kTypes + k) % kSources, t = i % kTypes;
          const QXObject* e = ds.FindSourceForType(".T" + std::to_string(s) + "X" + std::to_string(t));
          if (!e || e->Name != "QXSource" + std::to_string(s)) wrong.fetch_add(1);
        }
        // An unknown type must still give null once the cache has been filled.
        if (ds.FindSourceForType(".NONE")) wrong.fetch_add(1);
      });
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
  }
}

TEST_F(DsConfig, ZoneMainListMergesIntoOneConfigurationPerSource) {
  // The main list spreads QXHtml over Data0 and Data2. QXHtml's own list supplies .SHTML and .HTM,
  // and .HTML is appended after them, so .HTM appears only once.
  const std::string ini = env_.WriteFile("zone/database.ini",
                                         "[DataSources]\nCount=3\nData0=QXHtml,0,.HTM\nData1=QXText,0,.TXT\n"
                                         "Data2=QXHtml,0,.HTML\n"
                                         "[DataSources\\QXHtml]\nCount=2\nData0=QXHtml,0,.SHTML\nData1=QXHtml,0,.HTM\n");
  // The file path and the zone folder are both accepted as sources of the same configuration.
  for (const std::string& source : {ini, env_.Path("zone")}) {
    QXDataSources ds(source);
    ASSERT_EQ(ds.Count(), 2) << source;
    EXPECT_EQ(Titles(ds.GetTypes("QXHtml")), (QXStrings{".SHTML", ".HTM", ".HTML"}));
    EXPECT_EQ(Titles(ds.GetTypes("QXText")), QXStrings{".TXT"});
    // The zone's main list becomes the selection, three entries in file order. Its text form puts
    // a "|" after every type, the last one included.
    EXPECT_EQ(ds.Selection.Count(), 3);
    EXPECT_EQ(ds.GetSelectedTypesText(), ".HTM|.TXT|.HTML|");
  }
}

TEST_F(DsConfig, EntryTextsReadAndWrite) {
  RegWriteList(kHKCU, Key("Entries"),
               {"/mnt/a,b/c,d", "Bare", "Name,x1,Title, with, commas", "N,8,T", ",3,no name", "Big,99999999999,T"});
  QXObjects read("Entries");
  read.LoadFromRegistry(kHKCU);
  // The expected list shows the parsing. ",3,no name" has an empty name and is dropped. A flags
  // field that overflows, as in "Big", reads as 0. "/mnt/a,b/c,d" keeps all of its text as the
  // name.
  EXPECT_EQ(Entries(read), (QXStrings{"/mnt/a,b/c,d,0,", "Bare,0,", "Name,0,Title, with, commas", "N,8,T",
                                     "Big,0,T"}));

  // An empty Title with Flags 0: the bare name in a zone file, a trailing
  // ",0," in the registry.
  WriteSettings({"QXText,0,"}, {{"QXText", {}}});
  QXDataSources ds("");
  const std::string ini = env_.Path("z.ini");
  // A zone file drops ",0," when Flags is 0 and Title is empty, while the registry keeps it.
  ds.SaveToIni(ini);
  EXPECT_EQ(IniReadString(ini, "DataSources", "Data0"), "QXText");
  ds.SaveToRegistry(kHKCU);
  EXPECT_EQ(RegReadString(kHKCU, Key("DataSources"), "Data0"), "QXText,0,");
}

TEST_F(DsConfig, MasksTable) {
  WriteSettings({"QXText,0,Text", "QXOpen,0,Open"},
                {{"QXText", {}}, {"QXText\\MasksInclude", {"*.TXT"}}, {"QXText\\MasksExclude", {"OLD*"}},
                 {"QXOpen\\MasksExclude", {"OLD*"}}});
  QXDataSources ds("");
  struct Case {
    const char* source;
    const char* file;
    int accept;
  } cases[] = {
      {"QXText", "notes.txt", 1},  {"QXText", "old.txt", 0},      {"QXText", "notes.doc", 0},
      {"QXText", "/a/OLD/notes.txt", 1},  // the folder does not count
      {"QXOpen", "notes.doc", 1},  {"QXOpen", "Old.doc", 0},      {"QXNone", "old.txt", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ds.MatchMasks(c.source, c.file), c.accept) << c.source << " " << c.file;
}

TEST_F(DsConfig, EmptiedListsStayEmpty) {
  WriteSettings({"QXText,0,Text"}, {{"QXText", {"QXText,0,.TXT"}}, {"QXText\\MasksInclude", {"*.TXT"}}});
  {
    QXDataSources ds("");
    // Both lists are emptied before saving, so the saved configuration has a source whose lists
    // have no entries.
    ds.Find("QXText")->MasksInclude.Clear();
    ds.Find("QXText")->Types.Clear();
    ds.SaveToRegistry(kHKCU);
    ds.SaveToZone(env_.MakeDir("zone"));
  }
  // The empty string reads the registry settings, the path reads the zone. Both must keep the
  // lists empty rather than filling them with defaults.
  for (const std::string& source : {std::string(), env_.Path("zone")}) {
    QXDataSources again(source);
    ASSERT_NE(again.Find("QXText"), nullptr) << source;
    EXPECT_EQ(again.Find("QXText")->MasksInclude.Count(), 0) << source;
    EXPECT_EQ(again.Find("QXText")->Types.Count(), 0) << source;
    // With no include masks left, a file of any type is accepted.
    EXPECT_EQ(again.MatchMasks("QXText", "a.doc"), 1) << source;
  }
}

TEST_F(DsConfig, InstallationDefaultsBecomeTheUsersSettings) {
  QXDataSources ds("");
  // Constructing the settings object copies the installation's defaults into the user's registry
  // on first use.
  EXPECT_GT(RegReadInt(kHKCU, Key("DataSources"), "Count"), 0);  // copied on first use
  struct Kind {
    const char* source;
    int kind;
  } kinds[] = {{"QXFiles", kSourcePlaces}, {"QXNetwork", kSourcePlaces}, {"QXMime", kSourceContainer},
               {"QXHtml", kSourceConverter}, {"QXNoSuch", kSourceUnknown}};
  for (const auto& k : kinds) EXPECT_EQ(ds.GetSourceKind(k.source), k.kind) << k.source;
  struct Type {
    const char* type;
    const char* source;
    int container;
  } types[] = {{".TXT", "QXText", 0}, {".HTM", "QXHtml", 0}, {".RTF", "QXRTF", 0}, {".DOC", "QXMSWord", 0},
               {".XLS", "QXExcel", 0}, {".EML", "QXEMail", 1}, {".EMA", "QXMime", 1}, {".MD", "QXText", 0},
               {".CSV", "QXText", 0},  {".PY", "QXText", 0},   {".CONF", "QXText", 0}, {".TEX", "QXText", 0},
               {".MAPIMSG", "QXEMail", 0}};
  for (const auto& t : types) {
    const QXObject* e = ds.FindSourceForType(t.type);
    ASSERT_NE(e, nullptr) << t.type;
    EXPECT_EQ(e->Name, t.source) << t.type;
    EXPECT_EQ(e->Flags & kTypeContainer, t.container) << t.type;
  }
  EXPECT_NE(ds.GetInsideTypesText("QXMime").find(".HTM|"), std::string::npos);
  // A new zone reads the document types and the common plain-text ones; the
  // other text types are offered.
  for (const char* type : {".DOC", ".EML", ".MD", ".RST", ".CSV", ".LOG"}) {
    EXPECT_NE(ds.GetDefaultTypes("QXFiles")->FindByValue(type), nullptr) << type;
    EXPECT_NE(ds.GetDefaultTypes("QXNetwork")->FindByValue(type), nullptr) << type;
    EXPECT_NE(ds.GetInsideTypesText("QXMime").find(std::string(type) + "|"), std::string::npos) << type;
  }
  // .PY is mapped to QXText but is not among the default types that a new zone reads.
  EXPECT_EQ(ds.GetDefaultTypes("QXFiles")->FindByValue(".PY"), nullptr);
  // A change of the user's settings is read back; the defaults are not read again.
  ds.DeleteType("QXText", ".TXT");
  ds.SaveToRegistry(kHKCU);
  QXDataSources again("");
  EXPECT_EQ(again.GetTypes("QXText")->FindByValue(".TXT"), nullptr);
}

TEST_F(DsConfig, ChosenTypesReachTheZoneWithTheirSourcesLists) {
  WriteSettings({"QXHtml,0,HTML", "QXMime,1,Mail parts"},
                {{"QXHtml", {"QXHtml,0,.HTM"}}, {"QXHtml\\MasksExclude", {"~*"}},
                 {"QXMime", {"QXMime,1,.EMA"}}, {"QXMime\\Inside", {"QXMime,1,.HTM"}},
                 {"QXMime\\Default", {"QXMime,1,.EMA"}}});
  QXDataSources settings("");
  settings.Selection.Add("QXHtml", ".HTM");
  // Add returns the new selection entry, which lets its Flags be set to mark the container type.
  settings.Selection.Add("QXMime", ".EMA")->Flags = 1;
  const std::string zone = env_.MakeDir("zone");
  env_.WriteFile("zone/database.ini", "[DataBase]\nName=Z\n");
  // The selection is merged into the existing database.ini, and the [DataBase] section survives
  // the save.
  settings.SaveSelectionToZone(zone);
  EXPECT_EQ(IniReadString(zone + "/database.ini", "DataBase", "Name"), "Z");  // the zone's own values stay

  QXDataSources z(zone);
  EXPECT_EQ(z.GetSelectedTypesText(), ".HTM|.EMA|");
  EXPECT_EQ(z.Find("QXHtml")->Title, ".HTM");
  EXPECT_EQ(z.MatchMasks("QXHtml", "~a.htm"), 0);
  EXPECT_EQ(z.GetInsideTypesText("QXMime"), ".HTM|");
  EXPECT_EQ(Titles(z.GetDefaultTypes("QXMime")), QXStrings{".EMA"});
  EXPECT_EQ(z.GetSourceKind("QXMime"), kSourceContainer);

  // The zone's per-source lists laid over the settings.
  settings.Find("QXHtml")->MasksExclude.Clear();
  // The settings' exclude mask was cleared just before. Laying the zone's lists over the settings
  // restores "~*", so "~a.htm" is refused again.
  settings.UpdateConfigsFrom(z);
  EXPECT_EQ(settings.MatchMasks("QXHtml", "~a.htm"), 0);
}

TEST_F(DsConfig, DescriptionFiles) {
  QXDataSources ds("");
  ds.PluginFolder = env_.MakeDir("plugins");
  // Keys are matched without regard to case, so "helplink" in the file answers "HELPLINK", and the
  // CRLF line ends are not part of any value.
  env_.WriteFile("plugins/QXText.txt", "TITLE=Plain text\r\nhelplink=http://example.invalid/help\r\n");
  struct Case {
    const char* source;
    const char* key;
    const char* value;
  } cases[] = {{"QXText", "TITLE", "Plain text"}, {"QXText", "HELPLINK", "http://example.invalid/help"},
               {"QXText", "DESCRIPTION", ""},     {"QXOther", "TITLE", ""}};
  for (const auto& c : cases) EXPECT_EQ(ds.GetDescriptionValue(c.source, c.key), c.value) << c.source << c.key;
  // The program's common description stands in for a source without one.
  env_.WriteFile("program/qxdatasource.txt", "TITLE=A data source\n");
  AppPath = env_.Path("program");
  // A source with no file of its own falls back to the common description in AppPath. A name
  // containing ".." is answered the same way, and it gets no help file at all.
  EXPECT_EQ(ds.GetDescriptionValue("QXOther", "title"), "A data source");
  EXPECT_EQ(ds.GetDescriptionValue("../QXText", "TITLE"), "A data source");
  EXPECT_EQ(ds.GetHelpFile("QXText"), ds.PluginFolder + "/QXText.html");
  EXPECT_EQ(ds.GetHelpFile("../QXText"), "");
  EXPECT_EQ(ds.GetTypeName(""), "");
  EXPECT_EQ(ds.GetTypeName("QXText"), "QXText");
}

// A type two sources take (a message file: the converter reads the message,
// the container source its attachments) keeps both sources through a copy,
// the container's Inside list with it, as a place file hands it to a zone.
TEST_F(DsConfig, ATypeOfTwoSourcesKeepsBothThroughACopy) {
  // .EML is listed by two sources, and each keeps its own entry with flag 1 in its list.
  env_.WriteFile("place.ini",
                 "[DataSources]\nCount=3\nData0=QXText,0,.TXT\nData1=QXEMail,1,.EML\nData2=QXMime,1,.EML\n"
                 "[DataSources\\QXEMail]\nCount=1\nData0=QXEMail,1,.EML\n"
                 "[DataSources\\QXMime]\nCount=1\nData0=QXMime,1,.EML\n"
                 "[DataSources\\QXMime\\Inside]\nCount=2\nData0=QXText,0,.TXT\nData1=QXEMail,1,.EML\n");
  const QXDataSources place(env_.Path("place.ini"));
  // As the places page gathers two places' files, and the wizard copies
  // them for the zone.
  QXDataSources appended(""), copied("");
  // The settings loaded by the constructor are cleared first, so only the place's configuration is
  // gathered.
  appended.Clear();
  appended.Selection.Clear();
  appended.AppendFrom(place);
  appended.AppendFrom(place);  // a second place with the same file adds nothing to the selection
  // The copy must carry the selection, the Inside list and both holders of .EML.
  copied.Assign(appended);
  for (QXDataSources* c : {&appended, &copied}) {
    EXPECT_EQ(Entries(c->Selection), (QXStrings{"QXText,0,.TXT", "QXEMail,1,.EML", "QXMime,1,.EML"}));
    ASSERT_NE(c->Find("QXMime"), nullptr);
    EXPECT_EQ(c->GetInsideTypesText("QXMime"), ".TXT|.EML|");
    // .EML resolves to QXEMail, the first of its two sources in the selection.
    EXPECT_EQ(c->FindSourceForType(".EML")->Name, "QXEMail");
  }
  const std::string zone = env_.MakeDir("zone");
  // Saving the copy to a zone and reading it back keeps the container's Inside list.
  copied.SaveToZone(zone);
  const QXDataSources z(zone);
  EXPECT_EQ(z.GetInsideTypesText("QXMime"), ".TXT|.EML|");
}
