// The zone list shared by every process of a user: each change (create,
// drop) is read, made and written back under the registry file's lock, and a
// process that ends writes nothing back, so changes made by other processes
// meanwhile stay. A folder that holds a zone is adopted or refused, never
// emptied.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

int RunFwtool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{fwtest::Fwtool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  return fwtest::RunProgram(argv, out ? out : &o, "", err ? err : &e);
}

// The zone names "fwtool zone list" prints, in its order (an empty name
// too, should one be listed).
std::vector<std::string> ListedZones() {
  std::string out, err;
  EXPECT_EQ(RunFwtool({"zone", "list"}, &out, &err), 0) << err;
  std::vector<std::string> names;
  for (size_t at = 0; (at = out.find("Name=", at)) != std::string::npos;) {
    const size_t end = out.find('\n', at);
    names.push_back(out.substr(at + 5, end - at - 5));
    at = end;
  }
  return names;
}

// The total a search in the zone answers, or -1 when it failed.
int Total(const std::string& zone, const std::string& query) {
  std::string out, err;
  if (RunFwtool({"search", zone, query}, &out, &err) != 0) return -1;
  const size_t at = out.find("total ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

class ZoneList : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    for (int i = 0; i < 6; ++i)
      PutDocument(docs_ + "/n" + std::to_string(i) + ".txt", "heron marsh note " + std::to_string(i) + "\n",
                  1000000000 + i);
    zones_ = env_.Home() + "/.local/share/fernwhistle/zones";
  }
  void Create(const std::string& name) {
    std::string err;
    ASSERT_EQ(RunFwtool({"zone", "create", name, "--place", docs_}, nullptr, &err), 0) << name << err;
  }
  void Index(const std::string& name) {
    std::string out, err;
    ASSERT_EQ(RunFwtool({"zone", "index", name}, &out, &err), 0) << name << err;
  }
  fwtest::TestEnv env_;
  std::string docs_, zones_;
};

}  // namespace

TEST_F(ZoneList, ChangesOfProcessesThatOverlapAreAllKept) {
  Create("Keep");
  Create("Gone");
  Index("Keep");
  std::vector<std::string> listed;
  {
    // This process keeps a kernel open (as the program does for hours) ...
    auto dm = NewModule();
    ASSERT_NE(dm->Zones->Find("Gone"), nullptr);
    // ... while other processes, started together behind a barrier (a pipe
    // whose writing end closes), create three zones and drop another, and
    // this one makes a change of its own meanwhile.
    const std::vector<std::vector<std::string>> changes = {{"zone", "create", "Theirs1", "--place", docs_},
                                                           {"zone", "create", "Theirs2", "--place", docs_},
                                                           {"zone", "create", "Theirs3", "--place", docs_},
                                                           {"zone", "drop", "Gone"}};
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> pids;
    for (const auto& args : changes) {
      std::vector<std::string> argv{fwtest::Fwtool()};
      argv.insert(argv.end(), args.begin(), args.end());
      fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        close(barrier[1]);
        char c;
        if (read(barrier[0], &c, 1) != 0) _exit(120);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> v;
        for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
      }
      pids.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // all of them go at once
    ASSERT_TRUE(MakeZone(*dm, "Mine", "", docs_));
    for (size_t i = 0; i < pids.size(); ++i) {
      int st = 0;
      waitpid(pids[i], &st, 0);
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << changes[i][1] << " " << changes[i][2] << ": " << st;
    }
    listed = ListedZones();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              (std::set<std::string>{"Keep", "Mine", "Theirs1", "Theirs2", "Theirs3"}));
    EXPECT_EQ(listed.size(), 5u);
    // The list keeps its order: the zone that was there stays first, the
    // new ones follow in the order they came (which the processes decided
    // among themselves).
    EXPECT_EQ(listed.front(), "Keep");
    dm.reset();
    TheDataModule = nullptr;
  }
  // The kernel that ended wrote back neither its old list nor an entry of
  // the dropped zone, nor the list in another order.
  EXPECT_EQ(ListedZones(), listed);
  EXPECT_TRUE(fs::exists(zones_ + "/Keep/index"));
  EXPECT_FALSE(fs::exists(zones_ + "/Gone"));
  EXPECT_EQ(Total("Keep", "heron"), 6);
  // A zone made later comes last, whatever its name.
  Create("After");
  listed.push_back("After");
  EXPECT_EQ(ListedZones(), listed);
}

TEST_F(ZoneList, ASearchRunningDuringZoneCreateKeepsTheNewZone) {
  Create("Old");
  Index("Old");
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A search: its kernel loaded the list before the zone below was made,
    // and ends after it.
    int rc = 1;
    {
      auto dm = NewModule();
      const Answers a = Ask(*dm, "Old");
      rc = a.count("zone") == 0 && a.at("*active*").size() == 6 ? 0 : 1;
      const char c = 'r';
      if (write(ready[1], &c, 1) != 1) rc = 2;
      char g = 0;
      if (read(go[0], &g, 1) != 1) rc = 3;
    }
    fflush(nullptr);
    _exit(rc);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  Create("New");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  EXPECT_EQ(ListedZones(), (std::vector<std::string>{"Old", "New"}));
  Index("New");
  EXPECT_EQ(Total("New", "heron"), 6);
}

TEST_F(ZoneList, CreateOverAFolderThatHoldsAZoneAdoptsItOrRefuses) {
  Create("Lost");
  Index("Lost");
  const std::string folder = zones_ + "/Lost";
  {
    // The list loses the zone (as a process that wrote back an old list
    // once made it do); its folder stays as it was.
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
  ASSERT_EQ(ListedZones(), std::vector<std::string>{});
  const auto index_size = fs::file_size(folder + "/index");
  // Created again by its name: the zone is adopted with its index.
  std::string out, err;
  ASSERT_EQ(RunFwtool({"zone", "create", "Lost", "--place", docs_}, &out, &err), 0) << err;
  EXPECT_NE(err.find("holds that zone's index; the zone is listed again as it was"), std::string::npos) << err;
  EXPECT_EQ(fs::file_size(folder + "/index"), index_size);
  EXPECT_EQ(Total("Lost", "heron"), 6);
  ASSERT_EQ(RunFwtool({"zone", "index", "Lost"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("added 0, changed 0, deleted 0, failed 0, unchanged 6"), std::string::npos) << out;

  // A folder whose database.ini names another zone is refused and kept.
  const std::string other = zones_ + "/Other";
  fs::create_directories(other);
  for (const char* f : {"database.ini", "index", "Stor_0.CNK"}) fs::copy_file(folder + "/" + f, other + "/" + f);
  const std::string ini = fwtest::TestEnv::ReadFile(other + "/database.ini");
  EXPECT_NE(RunFwtool({"zone", "create", "Other", "--place", docs_}, &out, &err), 0);
  EXPECT_NE(err.find("holds a zone of its own"), std::string::npos) << err;
  EXPECT_NE(err.find("--replace"), std::string::npos) << err;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(other + "/database.ini"), ini);
  EXPECT_EQ(fs::file_size(other + "/index"), index_size);
  EXPECT_EQ(ListedZones(), std::vector<std::string>{"Lost"});
  // Asked to, it is replaced by a new zone.
  ASSERT_EQ(RunFwtool({"zone", "create", "Other", "--place", docs_, "--replace"}, &out, &err), 0) << err;
  Index("Other");
  EXPECT_EQ(Total("Other", "heron"), 6);
  EXPECT_EQ(ListedZones(), (std::vector<std::string>{"Lost", "Other"}));
}

TEST_F(ZoneList, ADatabaseIniThatCannotBeReadIsAReadErrorNotAMissingZone) {
  Create("Z");
  Index("Z");
  const std::string ini = zones_ + "/Z/database.ini";
  // Something that is there but cannot be read as a file.
  fs::remove(ini);
  fs::create_directory(ini);
  std::string out, err;
  EXPECT_EQ(RunFwtool({"search", "Z", "heron"}, &out, &err), 1);
  EXPECT_NE(err.find("zone 'Z' could not be opened: " + ini + " cannot be read ("), std::string::npos)
      << err;
  EXPECT_EQ(err.find("no zone"), std::string::npos) << err;
  EXPECT_EQ(RunFwtool({"zone", "index", "Z"}, &out, &err), 1);
  EXPECT_NE(err.find(ini + " cannot be read ("), std::string::npos) << err;
  // Nothing was rebuilt over it, nor taken off the list.
  EXPECT_TRUE(fs::is_directory(ini));
  EXPECT_TRUE(fs::exists(zones_ + "/Z/index"));
  EXPECT_EQ(ListedZones(), std::vector<std::string>{"Z"});
}
