// The command-line checks of the diagnostic program, run as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace {
}  // namespace

TEST(FwtoolBasics, RegistryAndIni) {
  fwtest::TestEnv env(false);
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "reg", "set", "HKCU", "SOFTWARE\\V\\P\\1\\DataBases", "Count", "dword", "3"}, &out), 0);
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "reg", "get", "HKCU", "software\\v\\p\\1\\databases", "count"}, &out), 0);
  EXPECT_EQ(out, "3\n");
  env.WriteFile("t.ini", "[L]\r\nCount=3\r\nData0=a\r\nData2=b\r\n");
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "ini", "list", env.Path("t.ini"), "L"}, &out), 0);
  EXPECT_EQ(out, "a\nb\n");
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "text", "date", "2004.03.07 9:05:03"}, &out), 0);
  EXPECT_EQ(out, "38053.378507\n");
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "no-such-command"}, &out), 2);
}

TEST(FwtoolBasics, HelpListsZoneAndSearchFirstAndShowsTheQueryLanguage) {
  fwtest::TestEnv env(false);
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "--help"}, &out), 0);
  EXPECT_EQ(out.find("  zone "), out.find("\n\n") + 2) << out;
  EXPECT_LT(out.find("  zone "), out.find("  search "));
  EXPECT_LT(out.find("  search "), out.find("fwtool charset"));
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "--help"}, &out), 0);
  for (const char* part : {"The query language", "\"annual report\"", "budg*", "AND", "OR", "NOT", "&", "|", "!",
                           "(draft OR final)", "NAME:", "FOLDER", "DATE", "SIZE", "FROM", "TO", "SUBJ",
                           "DATE:[2004.01.05 2004.03.31]", "Stop words"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "--help"}, &out), 0);
  EXPECT_NE(out.find("status 130"), std::string::npos) << out;
}

// A search that cannot answer says why in words: the query's syntax error
// and where it shows, stop words only, a field the zone does not have.
TEST(FwtoolBasics, SearchSaysWhyInWords) {
  fwtest::TestEnv env;
  env.WriteFile("docs/a.txt", "alpha beta");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "Z", "--place", env.Path("docs")}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "Z"}, &out, "", &err), 0) << err;
  struct Case {
    const char* query;
    int rc;
    const char* says;
  } cases[] = {
      {"alpha AND (beta", 1, "the query has a syntax error near \"(beta\""},
      {"alpha AND", 1, "the query has a syntax error near \"AND\""},
      {"OR alpha", 1, "the query has a syntax error near \"OR alpha\""},
      {"alpha ()", 1, "the query has a syntax error near \"()\""},
      // The token it cannot take and its character, counted in characters.
      {"alpha OR NOT beta", 1, "syntax error near \"NOT beta\": it cannot take \"NOT\" (character 10)"},
      {"альфа OR NOT бета", 1, "syntax error near \"NOT бета\": it cannot take \"NOT\" (character 10)"},
      {"alpha AND (beta", 1, "it cannot take \"(\" (character 11)"},
      {"\"alpha (beta\" |", 1, "it cannot take \"|\" (character 15)"},
      {"the of", 1, "every word of the query was ignored"},
      {"TITLE:alpha", 1, "the query names the unknown field 'TITLE' (fields: TXT, DATE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", c.query}, &out, "", &err), c.rc) << c.query;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.query << ": " << err;
  }
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", "alpha", "--sort", "-TITLE"}, &out, "", &err), 2);
  EXPECT_NE(err.find("--sort names the unknown field 'TITLE'"), std::string::npos) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", "NAME:a.txt", "--sort", "-NAME"}, &out, "", &err), 0) << err;
  EXPECT_NE(out.find("total 1\n"), std::string::npos) << out;
}

// A zone name in Cyrillic (Windows-1251 in the zone's records) gives a
// folder named in UTF-8, and fwtool finds the zone by the name as typed in
// the terminal. A zone made before, whose folder carries the name's
// Windows-1251 bytes, is still found where its entry in the zone list says.
TEST(FwtoolZones, CyrillicZoneNamesMakeUtf8FoldersAndOldFoldersStillWork) {
  fwtest::TestEnv env;
  env.WriteFile("docs/a.txt", "alpha beta");
  const std::string name = "Рабочие документы";  // UTF-8, as typed
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", name, "--place", env.Path("docs")}, &out, "", &err), 0)
      << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "list"}, &out, "", &err), 0) << err;
  const size_t path_at = out.find("Path=");
  ASSERT_NE(path_at, std::string::npos) << out;
  const std::string folder = out.substr(path_at + 5, out.find('\n', path_at) - path_at - 5);
  EXPECT_EQ(plat::path::FileName(folder), name) << "a UTF-8 file name";
  EXPECT_NE(out.find("Name=" + name + "\n"), std::string::npos) << out;
  EXPECT_TRUE(plat::fileio::FileExists(folder + "/database.ini"));
  // The zone's records keep the name in Windows-1251.
  std::string ini;
  ASSERT_EQ(plat::fileio::ReadFile(folder + "/database.ini", ini), plat::fileio::IoStatus::Ok);
  EXPECT_NE(ini.find("Name=" + plat::Utf8ToCp1251(name)), std::string::npos);

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    const char* says;  // on stdout
  } cases[] = {
      {"index", {"zone", "index", name}, "added 1,"},
      {"search", {"search", name, "alpha"}, "total 1\n"},
      {"search in Windows-1251", {"search", plat::Utf8ToCp1251(name), "alpha"}, "total 1\n"},
  };
  auto run_all = [&](const char* layout) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout) + ": " + c.what);
      std::vector<std::string> argv = {fwtest::Fwtool()};
      argv.insert(argv.end(), c.argv.begin(), c.argv.end());
      EXPECT_EQ(fwtest::RunProgram(argv, &out, "", &err), 0) << err;
      EXPECT_EQ(err.find("no zone"), std::string::npos) << err;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
  };
  run_all("UTF-8 folder");

  // The folder of an older zone: the name's Windows-1251 bytes, named so in
  // the zone list.
  const std::string old_folder = plat::path::Join(plat::path::Parent(folder), plat::Utf8ToCp1251(name));
  ASSERT_EQ(rename(folder.c_str(), old_folder.c_str()), 0);
  // Its settings name its own folder as it was.
  ASSERT_EQ(plat::fileio::ReadFile(old_folder + "/database.ini", ini), plat::fileio::IoStatus::Ok);
  for (size_t at; (at = ini.find(folder)) != std::string::npos;) ini.replace(at, folder.size(), old_folder);
  ASSERT_EQ(plat::fileio::WriteFileAtomic(old_folder + "/database.ini", ini), plat::fileio::IoStatus::Ok);
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "reg", "set", "HKCU", "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0\\DataBases",
                                "Data0", "string", old_folder + "/database.ini"},
                               &out, "", &err),
            0)
      << err;
  cases[0].says = "added 0,";
  run_all("older folder");
  EXPECT_FALSE(plat::fileio::DirExists(folder)) << "nothing made beside it";

  // A name with a character Windows-1251 lacks is refused, not garbled.
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "文档", "--place", env.Path("docs")}, &out, "", &err), 2);
  EXPECT_NE(err.find("a zone name cannot keep"), std::string::npos) << err;

  // A zone whose settings are lost is known by its UTF-8 folder: by its own
  // name, not the folder's bytes taken as Windows-1251.
  const std::string lost = "Отчёты";
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", lost, "--place", env.Path("docs")}, &out, "", &err), 0)
      << err;
  const std::string lost_folder = plat::path::Join(plat::path::Parent(folder), lost);
  ASSERT_TRUE(plat::fileio::FileExists(lost_folder + "/database.ini"));
  for (const char* f : {"/database.ini", "/database.ini.prev"}) std::remove((lost_folder + f).c_str());
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "list"}, &out, "", &err), 0) << err;
  EXPECT_NE(out.find("Name=" + lost + "\n"), std::string::npos) << out;
}
