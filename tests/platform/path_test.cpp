/*
 * Tests the path helpers: splitting and joining names, normalizing and containment, cleaning file
 * names, telling local devices apart by the mount table, and choosing the private temp, runtime,
 * state and user folders. The folder tests set XDG variables or a user-dirs.dirs file inside a
 * fresh TestEnv, then check the path chosen and, where the code makes the folder, that it is a
 * real directory closed to group and others. Several cases change a variable between calls and
 * expect the next call to follow it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

using namespace plat::path;

TEST(Path, ComponentsTable) {
  struct Case {
    const char* p;
    const char* parent;
    const char* name;
    const char* ext;
    const char* base;
  } cases[] = {
      {"/a/b/c.txt", "/a/b", "c.txt", ".txt", "c"},
      {"/a", "/", "a", "", "a"},
      {"/", "", "", "", ""},
      {"rel/x.tar.gz", "rel", "x.tar.gz", ".gz", "x.tar"},
      {"/a/.hidden", "/a", ".hidden", "", ".hidden"},
      {"/a/b/", "/a", "b", "", "b"},
      {"a", "", "a", "", "a"},
  };
  // By the table, a trailing slash is ignored, only the last dot starts the extension, a name
  // starting with a dot has none, and both the root and a bare name have an empty parent.
  for (const auto& c : cases) {
    EXPECT_EQ(Parent(c.p), c.parent) << c.p;
    EXPECT_EQ(FileName(c.p), c.name) << c.p;
    EXPECT_EQ(Extension(c.p), c.ext) << c.p;
    EXPECT_EQ(BaseName(c.p), c.base) << c.p;
  }
  EXPECT_EQ(Join("/a/", "b"), "/a/b");
  // An absolute second part replaces the first instead of being joined to it.
  EXPECT_EQ(Join("/a", "/b"), "/b");
  EXPECT_EQ(ChangeExtension("/a/b.txt", ".bak"), "/a/b.bak");
}

TEST(Path, NormalizeAndInside) {
  // Empty and . parts are dropped and .. removes the part before it; at the root it removes
  // nothing, so /../.. stays /.
  EXPECT_EQ(Normalize("/a//b/./c/../d"), "/a/b/d");
  EXPECT_EQ(Normalize("/../.."), "/");
  EXPECT_TRUE(IsInside("/a/b/c", "/a/b"));
  EXPECT_TRUE(IsInside("/a/b", "/a/b/"));
  // Containment compares whole parts: /a/bc shares the text /a/b but is not below it.
  EXPECT_FALSE(IsInside("/a/bc", "/a/b"));
  // Paths are normalized before the check, so a .. that climbs out is caught.
  EXPECT_FALSE(IsInside("/a/b/../../etc", "/a/b"));
  EXPECT_TRUE(IsInside("/x", "/"));
}

TEST(Path, CleanFileNameNeverEscapes) {
  // Kept as they are, these would be empty, hidden, a path or hold unusual characters; the cleaned
  // name must still be a plain name with no slash and no leading dot.
  for (const char* bad : {"../../evil", "..", ".", "", "a/b", "con:x*?", "\n\r", "   ", "..."}) {
    const std::string c = CleanFileName(bad);
    EXPECT_TRUE(IsPlainName(c)) << bad << " -> " << c;
    EXPECT_EQ(c.find('/'), std::string::npos);
    EXPECT_NE(c[0], '.');
  }
  EXPECT_EQ(CleanFileName("report.txt"), "report.txt");
  // A long name is cut to 200 bytes at a character's start, its extension
  // kept: two-byte letters at an odd or even cut stay whole.
  for (const std::string& head : {std::string(), std::string("a")}) {
    std::string long_name = head;
    for (int i = 0; i < 150; ++i) long_name += "\xd0\x96";  // Cyrillic Zhe
    const std::string c = CleanFileName(long_name + ".eml");
    EXPECT_LE(c.size(), 200u);
    EXPECT_TRUE(plat::IsValidUtf8(c)) << head.size();
    EXPECT_EQ(c.substr(c.size() - 4), ".eml");
  }
}

TEST(Path, LocalDevicesAreThoseOfDiskAndMemoryFileSystems) {
  fwtest::TestEnv env(false);
  // A failed stat gives all ones, a value no mounted device is expected to have.
  const auto device = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : ~uint64_t{0};
  };
  struct {
    std::string what;
    uint64_t dev;
    bool local;
  } cases[] = {
      {"a folder of the user's", device(PrivateTempDir()), true},
      {"/proc (mounted, but no disk or memory file system)", device("/proc"), false},
      {"a device no mount names", makedev(4000, 123456), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLocalDevice(c.dev), c.local) << c.what;
    // Asking twice checks that the kept table gives the same answer as the first lookup.
    EXPECT_EQ(IsLocalDevice(c.dev), c.local) << c.what << " (from the kept table)";
  }
  // The table's devices are those a stat gives.
  const auto mounts = MountTable();
  // The table's device numbers are compared with st_dev directly, so /proc must appear with the
  // number stat gives.
  EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.device == device("/proc"); }));
}

TEST(Path, PrivateTempDirIsPrivate) {
  fwtest::TestEnv env(false);
  const std::string d = PrivateTempDir();
  ASSERT_FALSE(d.empty());
  struct stat st;
  // lstat rather than stat, so a symbolic link at that path would fail the directory check.
  ASSERT_EQ(lstat(d.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // No permission bits for group or others.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Two temp files with the same prefix must get distinct names inside the private folder.
  const std::string f1 = plat::fileio::CreateTempFile("x"), f2 = plat::fileio::CreateTempFile("x");
  EXPECT_NE(f1, f2);
  EXPECT_TRUE(IsInside(f1, d));
}

TEST(Path, RuntimeDirOnlyWhenClosedToOthers) {
  fwtest::TestEnv env(false);
  const std::string runtime = env.MakeDir("runtime");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  struct Case {
    mode_t mode;
    bool taken;
  } cases[] = {{0700, true}, {0755, false}, {0770, false}};
  // Only 0700 is taken; a folder that group members can enter or list falls back to the private
  // temp folder. The chmod before each call expects RuntimeDir to check the mode anew each time.
  for (const Case& c : cases) {
    chmod(runtime.c_str(), c.mode);
    const std::string d = RuntimeDir();
    if (c.taken) {
      EXPECT_EQ(d, runtime) << std::oct << c.mode;
    } else {
      EXPECT_NE(d, runtime) << std::oct << c.mode;
      EXPECT_EQ(d, PrivateTempDir()) << std::oct << c.mode;
    }
  }
  // A relative value falls back the same way.
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(RuntimeDir(), PrivateTempDir());
}

TEST(Path, StateDirFollowsXdgStateHomeAndIsMadePrivate) {
  fwtest::TestEnv env(false);
  struct Case {
    const char* state_home;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {nullptr, env.Home() + "/.local/state/fernwhistle"},
      {"relative/state", env.Home() + "/.local/state/fernwhistle"},
      {"", env.Home() + "/.local/state/fernwhistle"},
      {"/set/below", ""},  // replaced below by a folder of the test
  };
  // own must outlive the loop, since cases[3].state_home points into its buffer; its doubled
  // trailing slash must not show in the result.
  const std::string own = env.Path("xdg/state//");
  cases[3].state_home = own.c_str();
  cases[3].expected = env.Path("xdg/state/fernwhistle");
  // Unset, relative and empty values all fall back to the state folder below the home folder.
  for (const Case& c : cases) {
    if (c.state_home) setenv("XDG_STATE_HOME", c.state_home, 1);
    else unsetenv("XDG_STATE_HOME");
    const std::string d = StateDir();
    EXPECT_EQ(d, c.expected) << (c.state_home ? c.state_home : "(unset)");
    struct stat st;
    ASSERT_EQ(lstat(d.c_str(), &st), 0) << d;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Whichever folder StateDir makes is closed to group and others.
    EXPECT_EQ(st.st_mode & 077, 0u) << d;
  }
  // A folder that exists keeps its mode.
  chmod(cases[3].expected.c_str(), 0750);
  EXPECT_EQ(StateDir(), cases[3].expected);
  struct stat st;
  ASSERT_EQ(lstat(cases[3].expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// The user folders: as the settings name them; unset, the usual folder of
// the home folder when it exists and none when it does not; set to the home
// folder itself, none. Never the whole home folder.
TEST(Path, UserFoldersNeverFallBackToTheHomeFolder) {
  struct Case {
    const char* settings;  // user-dirs.dirs, or null for no file
    const char* made;      // folders of the home folder that exist, ';'-separated
    const char* which;
    const char* want;  // below the home folder ("~/..."), absolute, or "" for none
  } cases[] = {
      {nullptr, "", "DOCUMENTS", ""},
      {nullptr, "Documents;Music", "DOCUMENTS", "~/Documents"},
      {nullptr, "Documents;Music", "MUSIC", "~/Music"},
      {nullptr, "Documents;Music", "DESKTOP", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Documents", "DOCUMENTS", "~/Papers"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Desktop", "DESKTOP", "~/Desktop"},
      {"XDG_MUSIC_DIR=\"/srv/music/\"\n", "", "MUSIC", "/srv/music"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", "Desktop", "DESKTOP", ""},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", "", "DESKTOP", ""},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "Documents", "DOCUMENTS", "~/Documents"},
      {nullptr, "Documents", "FAVORITES", ""},
  };
  // A fresh TestEnv per case, so folders made for one case do not exist in the next.
  for (const Case& c : cases) {
    fwtest::TestEnv env(false);
    if (c.settings) env.WriteFile("home/.config/user-dirs.dirs", c.settings);
    std::string made = c.made;
    // Splits at semicolons: for Documents;Music, at 0 finds end 9 and makes Documents, then at 10
    // finds no semicolon, so end is the size 15 and it makes Music; an empty list makes nothing.
    for (size_t at = 0; at < made.size();) {
      const size_t end = std::min(made.find(';', at), made.size());
      env.MakeDir("home/" + made.substr(at, end - at));
      at = end + 1;
    }
    std::string want = c.want;
    // A leading ~ is swapped for this case's home folder.
    if (want.compare(0, 1, "~") == 0) want = env.Home() + want.substr(1);
    // By the cases, a setting naming the home folder itself, with or without a slash, gives none;
    // a relative setting is ignored in favour of the usual folder; an absolute one is used as
    // given, its trailing slash dropped; an unknown name gives none.
    EXPECT_EQ(UserDir(c.which), want) << (c.settings ? c.settings : "(no settings)") << " " << c.made << " "
                                      << c.which;
  }
}
