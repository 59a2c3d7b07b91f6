// "QXNetwork": its levels over a scripted network (providers, domains or
// workgroups with the fallback for a name that is no provider, servers,
// shares), failures for places that cannot be listed now, share folders
// listed as the file-system source lists them but for files without an
// extension and the time stamp, and the plug-in's class through the host.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/QXNetwork.h"
#include "DataSources/QXComDS4/Qxconvert.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiletypes.h"
#include "platform/netbrowse.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace {

// A network whose levels and reachable places the test sets; a level not set
// cannot be listed.
class ScriptedNetwork final : public plat::netbrowse::Browser {
 public:
  void Set(const std::string& name, bool as_provider, std::vector<std::string> names) {
    levels[{name, as_provider}] = std::move(names);
  }
  bool Enumerate(const std::string& name, bool as_provider, std::vector<std::string>& names) override {
    names.clear();
    const auto it = levels.find({name, as_provider});
    if (it == levels.end()) return false;
    names = it->second;
    return true;
  }
  bool IsOnShare(const std::string& path) override {
    for (const std::string& s : shares)
      if (plat::path::IsInside(path, s)) return true;
    return false;
  }
  std::map<std::pair<std::string, bool>, std::vector<std::string>> levels;
  std::vector<std::string> shares;
};

struct Answer {
  int status = 0;
  bool has_block = false;
  std::vector<std::string> rows;  // "Name|Desc|Type|Data1|Data2", "-" for a field not written
};

Answer Select(IQXDataSource& source, const std::string& type, const std::string& name) {
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  set.Table = "tbDescs";
  set.Params->AddField("*", "");
  set.Where->AddField("Type", type);
  set.Where->AddField("Name", name);
  Answer a;
  a.status = source.Execute(&set);
  a.has_block = set.RData != nullptr;
  if (!set.RData) return a;
  for (; !set.Eof(); set.Next()) {
    std::string row;
    for (const char* f : {"Name", "Desc", "Type", "Data1", "Data2"})
      row += (row.empty() ? "" : "|") + (set.FieldByName(f) ? set.FieldText(f) : std::string("-"));
    a.rows.push_back(row);
  }
  source.ReleaseData(&set);
  return a;
}

std::string Icon(int n) { return Shell32IconLocation(n); }

class NetworkSourceTest : public ::testing::Test {
 protected:
  NetworkSourceTest() : source_(new QXNetworkImpl(net_)) {}
  ~NetworkSourceTest() override { source_->Release(); }

  Answer List(const std::string& type, const std::string& name) { return Select(*source_, type, name); }

  fwtest::TestEnv env_{false};
  ScriptedNetwork net_;
  QXNetworkImpl* source_;
};

TEST_F(NetworkSourceTest, LevelsListAsTheNetworkGivesThemSorted) {
  net_.Set("", true, {"SMB", "NFS"});
  net_.Set("SMB", true, {"WORKGROUP", "CORP"});
  net_.Set("CORP", false, {"//fs2", "//fs1"});           // a domain: no provider answers for it
  net_.Set("NFS", true, {});                              // a provider without domains
  net_.Set("NFS", false, {"//nas"});                      // ... answers its servers
  net_.Set("//fs1", false, {"/mnt/fs1/pub", "/mnt/fs1/Docs"});
  net_.Set("Empty", false, {});
  const std::string provider = Icon(13), domain = Icon(15), server = Icon(18), share = Icon(3);
  struct Case {
    const char* type;
    const char* name;
    std::vector<std::string> rows;
  } cases[] = {
      {"ROOT", "", {"-|NFS|ROOT|" + provider + "|-", "-|SMB|ROOT|" + provider + "|-"}},
      {"ROOT", "SMB", {"-|CORP|ROOT|" + domain + "|-", "-|WORKGROUP|ROOT|" + domain + "|-"}},
      {"ROOT", "CORP", {"-|//fs1|ROOT|" + server + "|-", "-|//fs2|ROOT|" + server + "|-"}},
      {"ROOT", "NFS", {"-|//nas|ROOT|" + server + "|-"}},
      // A share row names the share by its mount point, whole.
      {"ROOT", "//fs1", {"-|/mnt/fs1/Docs|DIRECTORY|" + share + "|-", "-|/mnt/fs1/pub|DIRECTORY|" + share + "|-"}},
      // The levels do not depend on the request's Type.
      {".TXT|", "//fs1", {"-|/mnt/fs1/Docs|DIRECTORY|" + share + "|-", "-|/mnt/fs1/pub|DIRECTORY|" + share + "|-"}},
      {"DIRECTORY", "Empty", {}},
      {"ROOT", "a/b", {}},  // a single separator names no server
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name);
    const Answer a = List(c.type, c.name);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.rows, c.rows);
  }
}

// A level that cannot be listed now answers a failure, never success with no
// rows: an indexing run would take such a place for an empty one and delete
// every document it holds.
TEST_F(NetworkSourceTest, LevelsThatCannotBeListedFail) {
  net_.Set("SMB", true, {"CORP"});
  for (const char* name : {"", "//down", "//fs1/share", "Nowhere", "x//down"}) {
    SCOPED_TRACE(name);
    const Answer a = List("ROOT", name);
    EXPECT_EQ(a.status, QR_EXECUTE_FAILED);
    EXPECT_FALSE(a.has_block);
  }
  EXPECT_EQ(List("ROOT", "SMB").status, 1);
}

TEST_F(NetworkSourceTest, ShareFoldersListLikeTheFileSystemSourceButForFilesWithoutExtension) {
  const std::string share = env_.MakeDir("mnt/fs1/Docs");
  net_.shares = {share};
  env_.MakeDir("mnt/fs1/Docs/sub");
  env_.MakeDir("mnt/fs1/Docs/.hidden");
  for (const char* f : {"a.txt", "B.TXT", "noext", "dot.", "c.doc", ".dot.txt"})
    env_.WriteFile(std::string("mnt/fs1/Docs/") + f, f);
  // Data2 is the file's date and time text, to the second.
  const std::string a = share + "/a.txt";
  struct tm tm {};
  tm.tm_year = 104, tm.tm_mon = 2, tm.tm_mday = 7, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_sec = 3, tm.tm_isdst = -1;
  const struct timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  ASSERT_EQ(utimes(a.c_str(), tv), 0);
  EXPECT_EQ(FileDateTimeText(a), "2004.03.07 9:05:03");

  struct Case {
    const char* type;
    std::set<std::string> rows;
  } cases[] = {
      {".TXT|.|",
       {share + "|" + share + "/sub|DIRECTORY||", share + "|" + a + "|.TXT|5|2004.03.07 9:05:03",
        share + "|" + share + "/B.TXT|.TXT|5|" + FileDateTimeText(share + "/B.TXT"),
        share + "|" + share + "/dot.|.|4|" + FileDateTimeText(share + "/dot.")}},
      {".DOC|", {share + "|" + share + "/sub|DIRECTORY||", share + "|" + share + "/c.doc|.DOC|5|" +
                                                              FileDateTimeText(share + "/c.doc")}},
      {"DIRECTORY", {share + "|sub|DIRECTORY|" + Icon(3) + "|-"}},
      {"ROOT", {share + "|sub|DIRECTORY|" + Icon(3) + "|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Answer ans = List(c.type, share);
    EXPECT_EQ(ans.status, 1);
    EXPECT_EQ(std::set<std::string>(ans.rows.begin(), ans.rows.end()), c.rows);
  }
  EXPECT_EQ(List(".TXT|", share + "/sub").rows, std::vector<std::string>{});
  EXPECT_EQ(List(".TXT|", share + "/sub").status, 1);
}

TEST_F(NetworkSourceTest, FoldersThatAreNoReachableShareFail) {
  const std::string share = env_.MakeDir("mnt/share");
  const std::string unmounted = env_.MakeDir("mnt/unmounted");  // an empty mount point
  net_.shares = {share};
  env_.WriteFile("mnt/share/file.txt", "x");
  struct Case {
    std::string name;
    const char* type;
    int status;
  } cases[] = {
      {unmounted, ".TXT|", QR_EXECUTE_FAILED},
      {unmounted, "DIRECTORY", QR_EXECUTE_FAILED},
      {share + "/missing", ".TXT|", QR_EXECUTE_FAILED},
      {share + "/file.txt", ".TXT|", QR_EXECUTE_FAILED},
      {share, "", 0},  // a folder request without Type is not served
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.type);
    const Answer a = List(c.type, c.name);
    EXPECT_EQ(a.status, c.status);
    EXPECT_FALSE(a.has_block);
  }
}

// The class of the plug-in over this machine's mount table, through the
// host: a private data set on the worker thread, statuses passed back.
TEST(NetworkPlugin, AnswersThroughTheHost) {
  fwtest::TestEnv env;
  QXDataSource src("QXNetwork", "Kernel");
  ASSERT_TRUE(src.Discovered);
  EXPECT_EQ(src.Flags & (DS_TREEVIEW | DS_PERSISTENT), DS_TREEVIEW | DS_PERSISTENT);
  auto list = [&](const std::string& type, const std::string& name) {
    QXDataSet set("Kernel");
    set.Command = CMD_SELECT;
    set.Table = "tbDescs";
    set.Params->AddField("*", "");
    set.Where->AddField("Type", type);
    set.Where->AddField("Name", name);
    const int status = src.Execute(&set);
    EXPECT_TRUE(status == 1 || !set.RData) << name;
    return status;
  };
  EXPECT_EQ(list("ROOT", ""), 1);
  EXPECT_EQ(list("ROOT", "//no-such-host.invalid"), QR_EXECUTE_FAILED);
  // A local folder is no network place, however it is asked for.
  EXPECT_EQ(list(".TXT|", env.MakeDir("local")), QR_EXECUTE_FAILED);
}

}  // namespace
