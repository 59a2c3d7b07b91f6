// A zone's settings: a database.ini edited by hand is read as it stands
// when it is whole, its last line with or without a line end; a damaged one
// is rebuilt from the copy kept of it, and what that copy lacks is named
// (a copy that cannot be kept: settings_faults_test.cpp); a zone is made
// once, whoever else makes it at the same time, and a folder the zone list
// lost is listed again only over its own places.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/Qxdatabase.h"
#include "tests/journal/ZoneHelpers.h"

namespace settingstest {

using namespace zonetest;

int Fwtool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv = {fwtest::Fwtool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  return fwtest::RunProgram(argv, out ? out : &o, "", err ? err : &e);
}

// The places "fwtool zone list" prints for a zone, and how often it is
// listed.
std::vector<std::string> ListedPlaces(const std::string& zone, int* times = nullptr) {
  std::string out, err;
  EXPECT_EQ(Fwtool({"zone", "list"}, &out, &err), 0) << err;
  std::vector<std::string> places;
  int seen = 0;
  bool in = false;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.rfind("Name=", 0) == 0) {
      in = line == "Name=" + zone;
      seen += in;
    } else if (in && line.rfind("Place=", 0) == 0) {
      places.push_back(line.substr(6));
    }
  }
  if (times) *times = seen;
  return places;
}

std::string PlaceOf(const std::string& folder) { return "QXFiles|" + folder + "|"; }

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// database.ini with a second place added by hand, as an editor saves it:
// the last line without its line end.
std::string WithPlaceAdded(const std::string& ini, const std::string& place) {
  std::string text = ini;
  const size_t count = text.find("Count=1", text.find("[DescInclude]"));
  EXPECT_NE(count, std::string::npos) << text;
  text.replace(count, 7, "Count=2");
  const size_t end = text.find('\n', text.find("Data0=", count));
  text.insert(end + 1, "Data1=0,0,0,QXFiles," + place + "\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class ZoneSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_a_ = env_.MakeDir("docs_a");
    docs_b_ = env_.MakeDir("docs_b");
    for (int i = 0; i < 3; ++i) {
      PutDocument(docs_a_ + "/a" + std::to_string(i) + ".txt", "heron marsh " + std::to_string(i) + "\n", 1000000000 + i);
      PutDocument(docs_b_ + "/b" + std::to_string(i) + ".txt", "otter river " + std::to_string(i) + "\n", 1000000000 + i);
    }
    zones_ = env_.Home() + "/.local/share/fernwhistle/zones";
  }
  fwtest::TestEnv env_;
  std::string docs_a_, docs_b_, zones_;
};

// The last line of a database.ini with or without its line end: read when
// it is whole, damage when the value its key has is cut.
TEST(ZoneSettingsText, ALastLineWithoutItsLineEndIsReadWhenItIsWhole) {
  const std::string head =
      "[DataBase]\nName=Z\nTitle=\nServer=QXDataServer46\nSubjectArea=Documents\nFlags=0\nDocsCount=1\n"
      "DocsSize=17\nTimeLastUpdate=46372.5\n\n[DescInclude]\nCount=1\nData0=0,0,0,QXFiles,/home/a\n\n";
  struct Case {
    const char* tail;  // the file's end, without a line end
    bool whole;
  };
  const Case cases[] = {
      {"[DescExclude]\nCount=0", true},
      {"[Storage]\nLengths=4096,812", true},
      {"[Storage]\nLengths=4096,", false},
      {"[SortKeys]\nTitle=812 00000000deadbeef 96 0123456789abcdef", true},
      {"[SortKeys]\nTitle=812 00000000deadbeef 96 0123456789ab", false},
      {"[SortKeys]\nTitle=812 00000000deadbeef", false},
      {"[DescExclude]\nCount=", false},
      {"[DescExclude]\nCou", false},
      {"[DescExcl", false},
      {"[DescExclude]\nCount=1\nData0=0,0,0,QXFiles,/home/x", true},
      {"[DescExclude]\nCount=1\nData0=0,0,0,QXFi", false},
      {"[DescExclude]\nCount=1\nData0=0,0,0,QXFiles,\\~%2", false},
      {"[DescExclude]\nCount=1\nData0=0,0,0,QXFiles,\\~%20b", true},
      {"[DataSources]\nCount=0\n[DataSources\\QXText\\MasksInclude]\nCount=1\nData0=*.tmp,0,", true},
      {"[DataSources]\nCount=0\n[DataSources\\QXText\\MasksInclude]\nCount=1\nData0=*.tmp", false},
      {"[Server]\nCount=1\nData0=/z/Block_0", true},
      {"[Server]\nCount=1\nData0=/z/Blo", false},
      {"[StorageChunks]\nCount=1\nData0=/z/Stor_0.CNK", true},
      {"[StorageChunks]\nCount=1\nData0=/z/Stor_0.C", false},
      {"[Dictionary]\nFingerprint=5ff9a2543e9aa500", true},
      {"[Dictionary]\nFingerprint=5ff9a25", false},
      {"[DataBase2]\nAnything=at all", true},
      // Free text cannot be told from an edit.
      {"[Extra]\nNote=half a wo", true},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.tail;
    EXPECT_EQ(DescribeIniDamage(text), c.whole ? "" : "ends in the middle of a line (it was cut short)") << c.tail;
    // With its line end every one of them reads as a line; a cut one that
    // is no line stays damage.
    const std::string ended = DescribeIniDamage(text + "\n");
    if (c.whole) {
      EXPECT_EQ(ended, "") << c.tail;
    }
  }
  // [DataBase] itself last.
  const std::string base = "[DescInclude]\nCount=0\n\n[DataBase]\nName=Z\nSubjectArea=Documents\n";
  for (const auto& [tail, whole] : std::vector<std::pair<std::string, bool>>{{"DocsSize=17", true},
                                                                            {"DocsSize=", false},
                                                                            {"Server=QXDataServer46", true},
                                                                            {"Server=QXDataSer", false},
                                                                            {"TimeLastUpdate=46372.5", true},
                                                                            {"Title=My zo", true}})
    EXPECT_EQ(DescribeIniDamage(base + tail).empty(), whole) << tail;
  // The same cuts inside the file are damage as before.
  EXPECT_EQ(DescribeIniDamage(head + "[DescExclude]\nCou\n[Extra]\nA=1\n"), "holds no setting in line 16");
  EXPECT_EQ(DescribeIniDamage("[DataBase]\nName=Z\nSubjectArea=Documents\n"),
            "lacks the list of the zone's places [DescInclude]");
  // A sources' list without the selection's (a changed byte in its name).
  EXPECT_EQ(DescribeIniDamage(head + "[DataS!urces]\nCount=0\n[DataSources\\QXText]\nCount=0\n"),
            "lacks the list of the zone's types [DataSources] (it holds [DataSources\\QXText])");
}

// A place added by hand, as editors save it: without the last line end, or
// with a UTF-8 byte order mark before the first line. Searches take the
// zone, the update stores the new place's documents and keeps the place
// (nothing is rebuilt), and the file is written back without the mark.
TEST_F(ZoneSettings, APlaceAddedByHandIsKeptHoweverTheEditorSavedIt) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct Case {
    const char* what;
    std::function<std::string(const std::string&)> save;
  } cases[] = {
      {"without the last line end", [](const std::string& text) { return text; }},
      {"with a byte order mark", [&](const std::string& text) { return bom + text + "\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, err;
    ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
    ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    const std::string ini = zones_ + "/Z/database.ini";
    WriteText(ini, c.save(WithPlaceAdded(fwtest::TestEnv::ReadFile(ini), docs_b_)));

    EXPECT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("total 3"), std::string::npos) << out;
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    EXPECT_EQ(err.find("rebuild"), std::string::npos) << err;
    EXPECT_NE(out.find("added 3, changed 0, deleted 0, failed 0, unchanged 3"), std::string::npos) << out;
    EXPECT_EQ(ListedPlaces("Z"), (std::vector<std::string>{PlaceOf(docs_a_), PlaceOf(docs_b_)}));
    EXPECT_EQ(Fwtool({"search", "Z", "otter"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("total 3"), std::string::npos) << out;
    // The copy kept of the settings has the place too.
    EXPECT_NE(fwtest::TestEnv::ReadFile(zones_ + "/Z/database.ini.prev").find(docs_b_), std::string::npos);
    EXPECT_EQ(fwtest::TestEnv::ReadFile(ini).rfind("[DataBase]", 0), 0u);
    ASSERT_EQ(Fwtool({"zone", "drop", "Z"}, &out, &err), 0) << err;
  }
}

// A place added to a database.ini that is damaged: the rebuild from the
// older copy cannot have it, and says so, in its output and in the log.
TEST_F(ZoneSettings, ARebuildFromTheKeptCopyNamesWhatItDropped) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  const std::string ini = zones_ + "/Z/database.ini";
  std::string text = WithPlaceAdded(fwtest::TestEnv::ReadFile(ini), docs_b_) + "\n";
  // And a schedule, then a raw control byte in the title's line.
  text.replace(text.find("TimeShedule="), 12, "TimeShedule=daily 9:00");
  text.replace(text.find("Title="), 6, "Title=x\x01y");
  WriteText(ini, text);
  EXPECT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 1);
  EXPECT_NE(err.find("zone 'Z' is damaged (database.ini holds a control character"), std::string::npos) << err;

  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
  for (const std::string& said : {"the place " + docs_b_, std::string("[DataBase] TimeShedule=daily 9:00")}) {
    EXPECT_NE(err.find("lacks what the\n  damaged database.ini held of:"), std::string::npos) << err;
    EXPECT_NE(err.find("  " + said + "\n"), std::string::npos) << said << "\n" << err;
    EXPECT_NE(fwtest::TestEnv::ReadFile(zones_ + "/Z/database.log").find(said), std::string::npos) << said;
  }
  // The place of the kept copy is the zone's; the one it lacked is not.
  EXPECT_EQ(ListedPlaces("Z"), std::vector<std::string>{PlaceOf(docs_a_)});
  EXPECT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 0) << err;
  // A rebuild of a whole zone names nothing.
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_EQ(err.find("lacks"), std::string::npos) << err;
}

// A folder the zone list lost holds the zone over place A; "zone create"
// of that name over place B neither lists it with A nor writes B over it.
TEST_F(ZoneSettings, CreateOverALostZoneWithOtherPlacesRefusesAndKeepsIt) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Lost", "--place", docs_a_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Lost"}, &out, &err), 0) << err;
  {
    auto dm = NewModule();
    ASSERT_EQ(RegEditList(AppRootKey, AppRegistryPath() + "\\DataBases",
                          [](QXStrings& items) {
                            std::erase_if(items, [](const std::string& i) { return i.find("/Lost/") != std::string::npos; });
                            return true;
                          }),
              1);
    dm.reset();
    TheDataModule = nullptr;
  }
  const std::string ini = zones_ + "/Lost/database.ini";
  const std::string before = fwtest::TestEnv::ReadFile(ini);
  EXPECT_EQ(Fwtool({"zone", "create", "Lost", "--place", docs_b_}, &out, &err), 1);
  EXPECT_NE(err.find("holds that zone's index over other places:\n    " + docs_a_ + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("--replace"), std::string::npos) << err;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(ini), before);
  int listed = -1;
  ListedPlaces("Lost", &listed);
  EXPECT_EQ(listed, 0);
  // Over its own place it is listed again as it was.
  EXPECT_EQ(Fwtool({"zone", "create", "Lost", "--place", docs_a_}, &out, &err), 0) << err;
  EXPECT_NE(err.find("the zone is listed again as it was"), std::string::npos) << err;
  EXPECT_EQ(ListedPlaces("Lost"), std::vector<std::string>{PlaceOf(docs_a_)});
  ASSERT_EQ(Fwtool({"zone", "index", "Lost"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("added 0, changed 0, deleted 0, failed 0, unchanged 3"), std::string::npos) << out;
}

// Two "zone create" of one name in two processes started together (both
// wait behind one pipe, then run): one makes the zone over its place, the
// other refuses in words; the zone is listed once, with the winner's place.
TEST_F(ZoneSettings, TwoCreatesOfOneZoneAtOnceMakeItOnce) {
  for (int round = 0; round < 10; ++round) {
    const std::string name = "S" + std::to_string(round);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pids[2];
    const std::string places[2] = {docs_a_, docs_b_};
    for (int k = 0; k < 2; ++k) {
      fflush(nullptr);
      pids[k] = fork();
      ASSERT_GE(pids[k], 0);
      if (pids[k] == 0) {
        close(gate[1]);
        char c = 0;
        if (read(gate[0], &c, 1) != 1) _exit(90);
        const std::string err = env_.Path("err" + std::to_string(k));
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        dup2(fd, 2);
        dup2(null, 1);
        const std::string tool = fwtest::Fwtool();
        execl(tool.c_str(), tool.c_str(), "zone", "create", name.c_str(), "--place", places[k].c_str(),
              static_cast<char*>(nullptr));
        _exit(91);
      }
    }
    close(gate[0]);
    // Both are running and wait here: released together.
    ASSERT_EQ(write(gate[1], "go", 2), 2);
    close(gate[1]);
    int rc[2];
    std::string err[2];
    for (int k = 0; k < 2; ++k) {
      int st = 0;
      ASSERT_EQ(waitpid(pids[k], &st, 0), pids[k]);
      rc[k] = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      err[k] = fwtest::TestEnv::ReadFile(env_.Path("err" + std::to_string(k)));
    }
    SCOPED_TRACE(name + ": " + std::to_string(rc[0]) + " " + err[0] + " / " + std::to_string(rc[1]) + " " + err[1]);
    ASSERT_EQ((rc[0] == 0) + (rc[1] == 0), 1);
    const int winner = rc[0] == 0 ? 0 : 1, loser = 1 - winner;
    EXPECT_EQ(rc[loser], 1);
    const std::string& said = err[loser];
    EXPECT_TRUE(said.find("is being made or written by another process") != std::string::npos ||
                said.find("was made by another process meanwhile") != std::string::npos ||
                said.find("zone '" + name + "' exists") != std::string::npos)
        << said;
    int times = 0;
    EXPECT_EQ(ListedPlaces(name, &times), std::vector<std::string>{PlaceOf(places[winner])});
    EXPECT_EQ(times, 1);
    if (HasFailure()) return;
  }
}

// A byte changed in a name database.ini holds that no form check reads:
// the type selection's section ("[DataS!urces]": the zone would walk with
// no types) or a place's data source ("QXFiles" changed: the place could
// not be read). Either is damage named as database.ini's; the zone is
// rebuilt from the copy kept of its settings, answers as before, and the
// next run finds it whole.
TEST_F(ZoneSettings, ASectionOrSourceNameThatNoLongerParsesIsDamageMendedFromTheKeptCopy) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  const std::string folder = zones_ + "/Z", kept = env_.Path("kept");
  CopyFiles(folder, kept);
  const std::string ini = fwtest::TestEnv::ReadFile(folder + "/database.ini");
  struct Case {
    const char* from;
    const char* to;
    const char* said;  // after "zone 'Z' is damaged: database.ini "
  };
  const Case cases[] = {
      {"\n[DataSources]\n", "\n[DataS!urces]\n", "lacks the list of the zone's types [DataSources]"},
      {",QXFiles,", ",QXFilez,", "names the data source 'QXFilez' for a place, which is not installed"},
      {",QXFiles,", ",QXF\xc3\xacles,", "names the data source 'QXF\xc3\xacles' for a place, which is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    CopyFiles(kept, folder);
    std::string text = ini;
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.from).size(), c.to);
    WriteText(folder + "/database.ini", text);
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    EXPECT_NE(err.find(std::string("zone 'Z' is damaged: database.ini ") + c.said), std::string::npos) << err;
    EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
    EXPECT_EQ(ListedPlaces("Z"), std::vector<std::string>{PlaceOf(docs_a_)});
    EXPECT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("total 3\n"), std::string::npos) << out;
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("added 0, changed 0, deleted 0, failed 0, unchanged 3"), std::string::npos) << out << err;
    EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  }
  // A place of a source the copy kept names too (a plug-in that is no longer
  // installed) is no damage: that place is not read, and nothing else goes.
  CopyFiles(kept, folder);
  std::string text = ini;
  text.replace(text.find(",QXFiles,"), 9, ",QXGone,");
  WriteText(folder + "/database.ini", text);
  WriteText(folder + "/database.ini.prev", text);
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 1);
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  EXPECT_NE(err.find("its documents were kept"), std::string::npos) << err;
}

// A place whose folder is no longer there keeps its documents whatever the
// reason: its folder moved away, or a changed path in database.ini (the
// documents are stored under the path it had). The other places are
// updated as always, their deleted documents deleted; once every place is
// read again, a place taken out of the settings loses its documents.
TEST_F(ZoneSettings, APlaceWhosePathNoLongerExistsKeepsItsDocuments) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_, "--place", docs_b_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  const std::string ini_path = zones_ + "/Z/database.ini";
  const std::string ini = fwtest::TestEnv::ReadFile(ini_path);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = ini;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    WriteText(ini_path, text);
  };
  const auto found = [&](const std::string& word) {
    std::string o, e;
    Fwtool({"search", "Z", word}, &o, &e);
    const size_t t = o.find("total ");
    return t == std::string::npos ? -1 : std::atoi(o.c_str() + t + 6);
  };
  // One place's path changed by hand, a document of the other deleted.
  fs::remove(docs_b_ + "/b0.txt");
  with("QXFiles," + docs_a_ + "\n", "QXFiles," + docs_a_ + "-typo\n");
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("deleted 1,"), std::string::npos) << out << err;
  EXPECT_NE(err.find("not read: " + docs_a_ + "-typo"), std::string::npos) << err;
  EXPECT_EQ(found("heron"), 3);
  EXPECT_EQ(found("otter"), 2);
  // The only place of the zone: nothing deleted, and said so.
  with("[DescInclude]\nCount=2\nData0=0,0,0,QXFiles," + docs_a_ + "\nData1=0,0,0,QXFiles," + docs_b_ + "\n",
       "[DescInclude]\nCount=1\nData0=0,0,0,QXFiles," + docs_a_ + "-typo\n");
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 1);
  EXPECT_NE(out.find("deleted 0,"), std::string::npos) << out << err;
  EXPECT_NE(err.find("no place of zone 'Z' could be read (which and why above); its documents were kept"),
            std::string::npos)
      << err;
  EXPECT_EQ(found("heron"), 3);
  EXPECT_EQ(found("otter"), 2);
  // Its folder moved away: the same.
  const std::string moved = docs_a_ + "-moved";
  fs::rename(docs_a_, moved);
  std::string one = ini;
  one.replace(one.find("Count=2\nData0"), 7, "Count=1");
  one.replace(one.find("Data1=0,0,0,QXFiles," + docs_b_ + "\n"), ("Data1=0,0,0,QXFiles," + docs_b_ + "\n").size(), "");
  WriteText(ini_path, one);
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 1);
  EXPECT_NE(out.find("deleted 0,"), std::string::npos) << out << err;
  EXPECT_EQ(found("heron"), 3);
  fs::rename(moved, docs_a_);
  // Every place read: the place taken out of the settings loses its
  // documents, the other's stay unchanged.
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("added 0, changed 0, deleted 2, failed 0, unchanged 3"), std::string::npos) << out << err;
  EXPECT_EQ(found("otter"), 0);
}

// A zone folder copied elsewhere (another home, its zone list made anew)
// and listed again there: its database.ini names its word index's blocks by
// the paths of the old place. An update of the copy writes the copy's own
// files; the original stays as it was.
TEST_F(ZoneSettings, AZoneFolderCopiedElsewhereWritesItsOwnWordIndex) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  const std::string original = zones_ + "/Z";
  const std::string other = env_.MakeDir("other"), copy = other + "/data/fernwhistle/zones/Z";
  fs::create_directories(copy);
  for (const auto& e : fs::directory_iterator(original))
    if (e.is_regular_file()) fs::copy_file(e.path(), copy + "/" + e.path().filename().string());
  ASSERT_NE(fwtest::TestEnv::ReadFile(copy + "/database.ini").find("Data0=" + original + "/Block_0\n"), std::string::npos);
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(original))
    if (e.path().filename().string().rfind("Block_", 0) == 0) before[e.path().string()] = fwtest::TestEnv::ReadFile(e.path());
  ASSERT_FALSE(before.empty());
  // fwtool with the other home's settings and zones.
  const auto there = [&](const std::vector<std::string>& args, std::string* o, std::string* e) {
    std::vector<std::string> argv = {"/usr/bin/env", "XDG_DATA_HOME=" + other + "/data",
                                     "XDG_CONFIG_HOME=" + other + "/config", fwtest::Fwtool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return fwtest::RunProgram(argv, o, "", e);
  };
  ASSERT_EQ(there({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
  EXPECT_NE(err.find("listed again"), std::string::npos) << err;
  for (int i = 0; i < 3; ++i)
    PutDocument(docs_a_ + "/a" + std::to_string(i) + ".txt", "kestrel moor " + std::to_string(i) + "\n", 1100000000 + i);
  ASSERT_EQ(there({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("changed 3"), std::string::npos) << out;
  ASSERT_EQ(there({"search", "Z", "kestrel"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 3\n"), std::string::npos) << out;
  for (const auto& [path, bytes] : before) EXPECT_EQ(fwtest::TestEnv::ReadFile(path), bytes) << path;
  // The original answers as it did.
  ASSERT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 3\n"), std::string::npos) << out;
  ASSERT_EQ(Fwtool({"search", "Z", "kestrel"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 0\n"), std::string::npos) << out;
}

// A damaged database.ini whose kept copy the disk cannot read: the copy is
// named as unreadable (not "no whole copy was kept"), by fwtool and by a
// rebuild the program asks for, and nothing is changed; once the disk
// reads it, the zone is rebuilt from it.
TEST_F(ZoneSettings, AKeptCopyTheDiskCannotReadIsNamedAndNothingIsChanged) {
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_a_}, &out, &err), 0) << err;
  ASSERT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  const std::string folder = zones_ + "/Z";
  std::string text = fwtest::TestEnv::ReadFile(folder + "/database.ini");
  text.replace(text.find("Title="), 6, "Title=x\x01y");
  WriteText(folder + "/database.ini", text);
  const std::string index = fwtest::TestEnv::ReadFile(folder + "/index");
  const auto unreadable = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "FW_FAULT=readeio@database.ini.prev", fwtest::Fwtool()});
    std::string o, e;
    const int rc = fwtest::RunProgram(args, &o, "", &e);
    return std::make_pair(rc, e);
  };
  const auto [rc, said] = unreadable({"zone", "index", "Z"});
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("zone 'Z': " + folder + "/database.ini.prev cannot be read (input/output error); nothing was changed"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("no whole copy"), std::string::npos) << said;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(folder + "/index"), index);
  {
    auto dm = NewModule();
    const int r = InChild("readeio@database.ini.prev", [&] {
      if (dm->RebuildZone("Z")) return 2;
      return dm->LastFailure.Status == kStatusReadFailed && dm->LastFailure.Detail == folder + "/database.ini.prev" ? 0 : 1;
    });
    EXPECT_EQ(r, 0);
    dm.reset();
    TheDataModule = nullptr;
  }
  EXPECT_EQ(fwtest::TestEnv::ReadFile(folder + "/index"), index);
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
  EXPECT_EQ(Fwtool({"search", "Z", "heron"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("total 3\n"), std::string::npos) << out;
}

}  // namespace settingstest
