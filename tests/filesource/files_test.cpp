// "QXFiles" through the data-source host: what a folder lists (folders,
// wanted files, never hidden entries, FIFOs, sockets, devices or links to
// folders), the top level, places below the documents folder, failures for
// places that cannot be listed, and the rows' sizes and time stamps.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace {

struct Answer {
  int status = 0;
  std::vector<std::string> rows;  // "Name|Desc|Type|Data1|Data2", sorted
  std::vector<std::vector<std::string>> fields;  // in the order answered
};

void SetPathTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const struct timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(lutimes(path.c_str(), tv), 0) << path;
}

// The time stamp a file row carries for the file at path (links followed).
std::string RowStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "no file " + path;
  return FileChangeStamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_ino);
}

class FilesSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("home/Документы");
    std::ofstream(env_.Home() + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
    src_ = std::make_unique<QXDataSource>("QXFiles", "Kernel");
    ASSERT_TRUE(src_->Discovered);
  }

  Answer List(const std::string& type, const std::string& name, std::vector<std::string> columns = {"*"}) {
    QXDataSet set("Kernel");
    set.Command = CMD_SELECT;
    set.Table = "tbDescs";
    for (const auto& c : columns) set.Params->AddField(c, "");
    set.Where->AddField("Type", type);
    set.Where->AddField("Name", name);
    Answer a;
    a.status = src_->Execute(&set);
    if (!set.RData) return a;
    for (; !set.Eof(); set.Next()) {
      std::vector<std::string> f;
      for (const char* n : {"Name", "Desc", "Type", "Data1", "Data2"})
        f.push_back(set.FieldByName(n) ? set.FieldText(n) : "-");
      a.rows.push_back(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4]);
      a.fields.push_back(f);
    }
    std::sort(a.rows.begin(), a.rows.end());
    return a;
  }

  // A folder with one entry of every kind.
  std::string MakeMixedFolder() {
    const std::string d = env_.MakeDir("mixed");
    env_.MakeDir("mixed/sub");
    env_.MakeDir("mixed/.hidden");
    env_.WriteFile("mixed/a.txt", "12345");
    env_.WriteFile("mixed/B.TXT", "1");
    env_.WriteFile("mixed/c.doc", "doc");
    env_.WriteFile("mixed/noext", "");
    env_.WriteFile("mixed/.dot.txt", "hidden");
    env_.WriteFile("mixed/中文.txt", "Chinese name");
    EXPECT_EQ(mkfifo((d + "/fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(symlink("/", (d + "/rootlink").c_str()), 0);
    EXPECT_EQ(symlink("/", (d + "/rootlink.txt").c_str()), 0);
    EXPECT_EQ(symlink("sub", (d + "/sublink").c_str()), 0);
    EXPECT_EQ(symlink("a.txt", (d + "/filelink.txt").c_str()), 0);
    EXPECT_EQ(symlink("missing", (d + "/dangling.txt").c_str()), 0);
    EXPECT_EQ(symlink("fifo.txt", (d + "/fifolink.txt").c_str()), 0);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string sock = d + "/sock.txt";
    if (sock.size() < sizeof addr.sun_path) {
      std::copy(sock.begin(), sock.end(), addr.sun_path);
      EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    close(s);
    for (const char* f : {"a.txt", "B.TXT", "c.doc", "noext", "中文.txt"}) SetPathTime(d + "/" + f, 2004, 3, 7, 9, 5, 4);
    return d;
  }

  fwtest::TestEnv env_;
  std::string docs_;
  std::unique_ptr<QXDataSource> src_;
};

TEST_F(FilesSourceTest, FolderListsSubFoldersAndWantedFilesOnly) {
  const std::string d = MakeMixedFolder();
  // A link's row carries the stamp of the file it leads to.
  const auto stamp = [&](const char* name) { return RowStamp(d + "/" + name); };
  struct Case {
    const char* type;
    std::vector<std::string> rows;
  } cases[] = {
      {".TXT|",
       {d + "|" + d + "/B.TXT|.TXT|1|" + stamp("B.TXT"), d + "|" + d + "/a.txt|.TXT|5|" + stamp("a.txt"),
        d + "|" + d + "/filelink.txt|.TXT|5|" + stamp("a.txt"), d + "|" + d + "/sub|DIRECTORY||",
        d + "|" + d + "/中文.txt|.TXT|12|" + stamp("中文.txt")}},
      {".DOC|.|",
       {d + "|" + d + "/c.doc|.DOC|3|" + stamp("c.doc"), d + "|" + d + "/noext|.|0|" + stamp("noext"),
        d + "|" + d + "/sub|DIRECTORY||"}},
      // Items of the list are whole: ".TX" is not ".TXT".
      {".TX|.XT|", {d + "|" + d + "/sub|DIRECTORY||"}},
      {"DIRECTORY", {d + "|sub|DIRECTORY|" + Shell32IconLocation(3) + "|-"}},
      {"ROOT", {d + "|sub|DIRECTORY|" + Shell32IconLocation(3) + "|-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Answer a = List(c.type, d);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.rows, c.rows);
  }
  // The Chinese-named file's row reaches the file again: its Desc, in the
  // OS's bytes, converts through QXText.
  std::string desc;
  for (const auto& f : List(".TXT|", d).fields)
    if (f[1].find("中文") != std::string::npos) desc = f[1];
  ASSERT_EQ(desc, d + "/中文.txt");
  QXDataSource text("QXText", "Kernel");
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  set.Table = "tbDoc";
  set.Params->AddField("RData", "");
  set.Where->AddField("Desc", desc);
  ASSERT_EQ(text.Execute(&set), 1);
  EXPECT_EQ(set.FieldText("NAME"), "??.txt");  // found by the rest of its name
  EXPECT_EQ(set.FieldText("TXT"), "Chinese name");
}

TEST_F(FilesSourceTest, RowsCarryOnlyTheColumnsAsked) {
  const std::string d = MakeMixedFolder();
  const Answer a = List(".DOC|", d, {"Desc", "Type"});
  EXPECT_EQ(a.rows, (std::vector<std::string>{"-|" + d + "/c.doc|.DOC|-|-", "-|" + d + "/sub|DIRECTORY|-|-"}));
}

TEST_F(FilesSourceTest, TopLevelIsTheDocumentsFolderThenTheMounts) {
  const Answer a = List("ROOT", "");
  EXPECT_EQ(a.status, 1);
  ASSERT_FALSE(a.fields.empty());
  EXPECT_EQ(a.fields[0], (std::vector<std::string>{"-", "Документы", "DIRECTORY", Shell32IconLocation(20), "-"}));
  bool root = false;
  for (size_t i = 1; i < a.fields.size(); ++i) {
    const std::string& desc = a.fields[i][1];
    SCOPED_TRACE(desc);
    ASSERT_GE(desc.size(), 3u);
    EXPECT_EQ(desc.front(), '(');
    EXPECT_EQ(desc.back(), ')');
    struct stat st;
    EXPECT_EQ(stat(desc.substr(1, desc.size() - 2).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(a.fields[i][2], "DIRECTORY");
    EXPECT_NE(a.fields[i][3], "-");
    root = root || desc == "(/)";
  }
  EXPECT_TRUE(root);
}

TEST_F(FilesSourceTest, PlacesBelowTheDocumentsFolder) {
  env_.WriteFile("home/Документы/notes.txt", "n");
  env_.MakeDir("home/Документы/Проекты/old");
  env_.WriteFile("home/Другое/x.txt", "x");
  const std::string base = env_.Home() + "/Документы";
  struct Case {
    const char* name;
    const char* type;
    int status;
    std::vector<std::string> descs;
  } cases[] = {
      {"Документы", "DIRECTORY", 1, {"Проекты"}},
      {"Документы", ".TXT|", 1, {base + "/notes.txt", base + "/Проекты"}},
      {"Документы/Проекты", "DIRECTORY", 1, {"old"}},
      // Only the documents folder's own name starts a relative place.
      {"ДокументыX", "DIRECTORY", QR_EXECUTE_FAILED, {}},
      {"Другое", ".TXT|", QR_EXECUTE_FAILED, {}},
      {"Документы/missing", ".TXT|", QR_EXECUTE_FAILED, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = List(c.type, c.name);
    EXPECT_EQ(a.status, c.status);
    std::vector<std::string> descs;
    for (const auto& f : a.fields) descs.push_back(f[1]);
    std::sort(descs.begin(), descs.end());
    EXPECT_EQ(descs, c.descs);
  }
}

// A place that cannot be listed answers a failure, never an empty success,
// so that a walk takes it as unreachable and deletes nothing of it.
TEST_F(FilesSourceTest, PlacesThatCannotBeListed) {
  const std::string file = env_.WriteFile("plain.txt", "x");
  const std::string locked = env_.MakeDir("locked");
  env_.WriteFile("locked/a.txt", "a");
  chmod(locked.c_str(), 0);
  const std::string fifo = env_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    const char* type;
    int status;
  } cases[] = {
      {env_.Path("missing"), ".TXT|", QR_EXECUTE_FAILED},
      {file, ".TXT|", QR_EXECUTE_FAILED},
      {fifo, "DIRECTORY", QR_EXECUTE_FAILED},
      {env_.MakeDir("empty"), ".TXT|", 1},  // an empty folder is listed: no rows
      {env_.Root(), "", 0},                 // not a request it serves
      {"", ".TXT|", 0},
      {"", "DIRECTORY", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type);
    const Answer a = List(c.type, c.name);
    EXPECT_EQ(a.status, c.status);
    EXPECT_TRUE(a.rows.empty());
  }
  if (geteuid() != 0) {
    EXPECT_EQ(List(".TXT|", locked).status, QR_EXECUTE_FAILED);
  }
  chmod(locked.c_str(), 0700);
}

TEST_F(FilesSourceTest, SizesAndTimeStamps) {
  // Sizes are 64-bit: a sparse file past 4 GiB keeps its whole size.
  const std::string big = env_.WriteFile("big/big.txt", "");
  ASSERT_EQ(truncate(big.c_str(), 5000000000LL), 0);
  // One minute apart on the same day: different stamps.
  const std::string a = env_.WriteFile("t/a.txt", "same"), b = env_.WriteFile("t/b.txt", "same");
  SetPathTime(a, 2024, 5, 1, 12, 0, 0);
  SetPathTime(b, 2024, 5, 1, 12, 1, 0);
  // Before 1980 (which a DOS date cannot hold) as any other time.
  const std::string old = env_.WriteFile("t/old.txt", "old");
  SetPathTime(old, 1975, 1, 1, 0, 0, 0);
  const Answer large = List(".TXT|", env_.Path("big"));
  ASSERT_EQ(large.fields.size(), 1u);
  EXPECT_EQ(large.fields[0][3], "5000000000");
  const Answer t = List(".TXT|", env_.Path("t"));
  ASSERT_EQ(t.rows.size(), 3u);
  std::vector<std::string> stamps;
  for (const auto& f : t.fields) stamps.push_back(f[1] + "=" + f[4]);
  std::sort(stamps.begin(), stamps.end());
  EXPECT_NE(stamps[0].substr(stamps[0].find('=')), stamps[1].substr(stamps[1].find('=')));
  EXPECT_EQ(stamps[2], old + "=" + RowStamp(old));
  EXPECT_EQ(RowStamp(old).size(), 13u);
}

// The stamp tells apart what a file's listing must: each of the five
// values it is made of, down to one nanosecond or one inode, changes it.
TEST(FileChangeStamp, EachValueChangesIt) {
  const std::string base = FileChangeStamp(1700000000, 300000000, 1700000000, 300000000, 4242);
  EXPECT_EQ(base.size(), 13u);
  EXPECT_EQ(base.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(FileChangeStamp(1700000000, 300000000, 1700000000, 300000000, 4242), base);
  for (const std::string& other :
       {FileChangeStamp(1700000001, 300000000, 1700000000, 300000000, 4242),
        FileChangeStamp(1700000000, 300000001, 1700000000, 300000000, 4242),
        FileChangeStamp(1700000000, 300000000, 1700000001, 300000000, 4242),
        FileChangeStamp(1700000000, 300000000, 1700000000, 300000001, 4242),
        FileChangeStamp(1700000000, 300000000, 1700000000, 300000000, 4243)})
    EXPECT_NE(other, base);
}

TEST(DosDateTime, Bounds) {
  uint16_t date, time;
  UnixToDosDateTime(-1000000000LL, date, time);
  EXPECT_EQ(DosDateTimeHex(date, time), "210000");
  UnixToDosDateTime(10000000000LL, date, time);  // in the year 2286
  EXPECT_EQ(DosDateTimeHex(date, time), "ff9fbf7d");
  EXPECT_EQ(DosDateTimeHex(0x3067, 0x48A2), "306748a2");
  EXPECT_EQ(DosDateTimeHex(0, 5), "5");
}

}  // namespace
