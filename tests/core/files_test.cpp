/*
 * Checks the file helpers against scratch trees built through TestEnv. It covers mask matching,
 * recursive size totals and deletion with ProcessFiles, listing a folder by extension, small text
 * parsers, and desktop lookups of folders, file types and default programs. It also covers
 * registrations read back from the registry, shortcuts, the temporary folder, the application log,
 * and shortening a path until it fits a label. Tests that set XDG variables go through EnvVars,
 * which puts the old values back when it is destroyed. Several tests assign the global AppVendor,
 * AppName, AppVersion or AppPath before calls that build paths from them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxfiletypes.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"

namespace {

// lstat looks at a symlink itself, so a link whose target is gone still counts as existing, and a
// removed link counts as gone even while its target remains.
bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Sets environment variables for one test and restores them afterwards.
class EnvVars {
 public:
  // Records the earlier value and whether the variable was set before overwriting it. Setting one
  // name twice pushes two records; the destructor walks them newest first, so the first record,
  // holding the real original, is restored last and wins.
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // The fallback to "" avoids building a std::string from a null pointer when the variable was
    // unset.
    saved_.push_back({name, old ? old : "", old != nullptr});
    setenv(name, value.c_str(), 1);
  }
  ~EnvVars() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }

 private:
  // had tells an unset variable from one set to the empty string, so the destructor can unset the
  // first instead of leaving it set to "".
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

}  // namespace

// The table fixes what MatchMask returns: case is ignored, "ABC?" accepts ABC, ABCD and ABCDE but
// not ABCD.TXT, "*.TX" accepts notes.txt, an empty name never matches, and an empty mask matches
// any non-empty name.
TEST(Files, MatchMaskTable) {
  struct Case {
    const char* name;
    const char* mask;
    int want;
  };
  const Case cases[] = {
      {"report.txt", "*", 1},        {"report", "*", 1},           {"report.txt", "report*", 1},
      {"old.txt", "OLD*", 1},        {"older.txt", "OLD*", 1},     {"bold.txt", "OLD*", 0},
      {"notes.txt", "*.TXT", 1},     {"notes.doc", "*.TXT", 0},    {"A.B.TXT", "*.TXT", 1},
      {"ABC", "*.*", 0},             {"a.b", "*.*", 1},            {"ABCD", "ABC?", 1},
      {"ABC", "ABC?", 1},            {"ABCDE", "ABC?", 1},         {"ABCD.TXT", "ABC?", 0},
      {"X.TXT", "*.T?", 1},          {"X.TXT.BAK", "*.T?", 0},     {"notes.txt", "*.TX", 1},
      {"abc", "ABC", 1},             {"abcd", "ABC", 0},           {"ab", "ABC", 0},
      {"", "*", 0},                  {"", "", 0},                  {"x", "", 1},
      {"a", "?", 1},                 {"ab", "?", 1},               {"a.b", "?", 0},
      {"a.txt", "*A*", 1},           {"data.tmp", "*.BAK", 0},     {"TMP", "TMP*.BAK", 0},
      // Windows-1251 letters compare without regard to case.
      {"\xcf\xf0\xe8\xe2\xe5\xf2.txt", "\xef\xf0\xe8\xe2\xe5\xf2*", 1},
      // A mask that backtracks a lot still answers.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*c", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchMask(c.name, c.mask), c.want) << c.name << " / " << c.mask;
}

// The tree has 10+20+30+7 = 67 bytes in ordinary files, plus a 5-byte dot file, links to "/", to
// an outside file and to an outside folder, and a fifo.
TEST(Files, ProcessFilesWalksOnlyRealFilesInsideTheTree) {
  fwtest::TestEnv env(false);
  const std::string root = env.MakeDir("tree");
  env.WriteFile("tree/a.txt", std::string(10, 'a'));
  env.WriteFile("tree/.config", std::string(5, 'c'));
  env.WriteFile("tree/sub/b.dat", std::string(20, 'b'));
  env.WriteFile("tree/sub/deep/c", std::string(30, 'c'));
  env.WriteFile("tree/noext/d.txt", std::string(7, 'd'));
  const std::string outside = env.WriteFile("outside/keep.txt", "keep");
  // These links and the fifo must add nothing to the totals and must not lead deletion outside the
  // tree; the 4 bytes of outside/keep.txt are not part of 67.
  ASSERT_EQ(symlink("/", (root + "/link_root").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/link_file").c_str()), 0);
  ASSERT_EQ(symlink(env.Path("outside").c_str(), (root + "/sub/link_dir").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/sub/fifo").c_str(), 0600), 0);

  struct Case {
    const char* mask;
    int flags;
    int64_t want;
  };
  // "*.*" without recursion counts only a.txt (10), and recursion adds sub, sub/deep and noext,
  // giving 67; the dot file, the link targets and the fifo are left out. With neither the size nor
  // the delete flag, the call returns 1.
  const Case cases[] = {
      {"*.*", kPfSize, 10},
      {"*.*", kPfSize | kPfRecurse, 67},
      {"*", kPfSize | kPfRecurse, 67},
      {"*.txt", kPfSize | kPfRecurse, 10},  // sub-folders are entered only when their name matches
      {"*.dat", kPfSize | kPfRecurse, 0},
      {"*.*", kPfRecurse, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessFiles(root, c.mask, c.flags), c.want) << c.mask << " " << c.flags;

  // A successful delete returns 1. The links themselves are removed, while their targets,
  // outside/keep.txt and /bin, must still be there afterwards.
  EXPECT_EQ(ProcessFiles(root, "*.*", kPfDelete | kPfRecurse), 1);
  EXPECT_TRUE(Exists(root + "/.config"));  // names with a leading dot stay
  for (const char* gone : {"a.txt", "sub", "noext", "link_root", "link_file"}) EXPECT_FALSE(Exists(root + "/" + gone)) << gone;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(outside), "keep");
  EXPECT_TRUE(Exists("/bin"));
}

// An empty or missing folder totals 0. Deleting with an empty root path returns -1, while asking
// for its size returns 0.
TEST(Files, ProcessFilesEdgeCases) {
  fwtest::TestEnv env(false);
  const std::string empty = env.MakeDir("empty");
  EXPECT_EQ(ProcessFiles(empty, "*.*", kPfSize), 0);
  EXPECT_EQ(ProcessFiles(empty, "*.*", kPfDelete), 1);
  EXPECT_EQ(ProcessFiles(env.Path("missing"), "*.*", kPfSize), 0);
  EXPECT_EQ(ProcessFiles("", "*.*", kPfDelete | kPfRecurse), -1);
  EXPECT_EQ(ProcessFiles("", "*.*", kPfSize), 0);

  // A link given as the folder is not followed for deleting.
  env.WriteFile("real/x.txt", "x");
  ASSERT_EQ(symlink(env.Path("real").c_str(), env.Path("alias").c_str()), 0);
  // A symlink passed as the root is refused with -1, so real/x.txt behind it stays.
  EXPECT_EQ(ProcessFiles(env.Path("alias"), "*.*", kPfDelete | kPfRecurse), -1);
  EXPECT_TRUE(Exists(env.Path("real/x.txt")));

  // Only the entries matching the mask go.
  env.WriteFile("zone/Stor_1.CNK", "1");
  env.WriteFile("zone/Stor", "2");
  env.WriteFile("zone/index", "3");
  // "Stor*.*" also removes the dotless "Stor", but "index" does not match and stays.
  EXPECT_EQ(ProcessFiles(env.Path("zone"), "Stor*.*", kPfDelete), 1);
  EXPECT_FALSE(Exists(env.Path("zone/Stor_1.CNK")));
  EXPECT_FALSE(Exists(env.Path("zone/Stor")));
  EXPECT_TRUE(Exists(env.Path("zone/index")));

  // A folder that keeps a dot file cannot be removed: -1, the rest partly gone.
  env.WriteFile("fav/a/.keep", "");
  env.WriteFile("fav/b.txt", "b");
  EXPECT_EQ(ProcessFiles(env.Path("fav"), "*.*", kPfDelete | kPfRecurse), -1);
  EXPECT_TRUE(Exists(env.Path("fav/a/.keep")));

  // Sizes add up in 64 bits.
  const std::string big = env.Path("big");
  env.MakeDir("big");
  // truncate makes a sparse 5 GiB file without writing data. 5LL << 30 is 5368709120, plus the
  // 2-byte file gives 5368709122, which must not wrap in 32 bits. Divided by 1048576 that is about
  // 5120.000002, shown as "5120.0 Mb".
  ASSERT_EQ(truncate(env.WriteFile("big/huge.bin", "").c_str(), 5LL << 30), 0);
  env.WriteFile("big/small.txt", "12");
  EXPECT_EQ(ProcessFiles(big, "*.*", kPfSize), (5LL << 30) + 2);
  EXPECT_EQ(SizeToMbText(static_cast<uint64_t>(ProcessFiles(big, "*.*", kPfSize))), "5120.0 Mb");

  // Only for a non-root user: root ignores the 0555 mode, so f.txt would be deletable and the call
  // would not fail. Write permission is restored afterwards so the scratch tree can be removed
  // again.
  if (geteuid() != 0) {
    env.WriteFile("ro/locked/f.txt", "f");
    ASSERT_EQ(chmod(env.Path("ro/locked").c_str(), 0555), 0);
    EXPECT_EQ(ProcessFiles(env.Path("ro"), "*.*", kPfDelete | kPfRecurse), -1);
    chmod(env.Path("ro/locked").c_str(), 0755);
  }
}

// The filter is a list of extensions, each ending in "|", matched without regard to case. Names
// come back without their last extension, in the expected order shown, after whatever the list
// already held. Dot files, fifos, "a.XT" against ".TXT" and folders are skipped; "DIRECTORY" lists
// only sub, not .git or the link to sub.
TEST(Files, ListFolderAndUniqueNames) {
  fwtest::TestEnv env(false);
  const std::string dir = env.MakeDir("lang");
  for (const char* f : {"Russian.LNG", "English.lng", "notes.txt", "a.XT", ".hidden.lng", "x.tar.gz", "favorite.QXF"})
    env.WriteFile(std::string("lang/") + f, "");
  env.MakeDir("lang/sub");
  env.MakeDir("lang/.git");
  ASSERT_EQ(symlink(env.Path("lang/sub").c_str(), env.Path("lang/link").c_str()), 0);
  ASSERT_EQ(mkfifo(env.Path("lang/pipe.lng").c_str(), 0600), 0);

  QXStrings l{"kept"};
  ListFolder(dir, ".LNG|", l);
  EXPECT_EQ(l, (QXStrings{"kept", "English", "Russian"}));
  l.clear();
  ListFolder(dir + "/", ".QXF|.TXT|", l);
  EXPECT_EQ(l, (QXStrings{"favorite", "notes"}));
  l.clear();
  ListFolder(dir, ".GZ|", l);
  EXPECT_EQ(l, QXStrings{"x.tar"});
  l.clear();
  ListFolder(dir, "DIRECTORY", l);
  EXPECT_EQ(l, QXStrings{"sub"});

  // "zones" blocks "Zones" without regard to case and "Zones 1" is taken, so the next free suffix
  // is 2; a name not in use comes back unchanged.
  EXPECT_EQ(MakeUniqueName({"zones", "Zones 1"}, "Zones"), "Zones 2");
  EXPECT_EQ(MakeUniqueName({"zones"}, "Other"), "Other");
}

TEST(Files, SmallTextRoutines) {
  EnvVars vars;
  vars.Set("FW_T_ROOT", "/opt/fw");
  vars.Set("FW_T_LONG", std::string(300, 'x'));
  unsetenv("FW_T_NONE");
  // The cases show a known variable replaced, and unset variables, "%%" and a stray "%" dropped. A
  // 300-character value also expands to nothing.
  EXPECT_EQ(ExpandEnvVars("%FW_T_ROOT%/bin"), "/opt/fw/bin");
  EXPECT_EQ(ExpandEnvVars("100%"), "100");
  EXPECT_EQ(ExpandEnvVars("a%FW_T_NONE%b"), "ab");
  EXPECT_EQ(ExpandEnvVars("[%FW_T_LONG%]"), "[]");
  EXPECT_EQ(ExpandEnvVars("a%%b"), "ab");

  // At 1 Mb or more the text has one decimal, and below it three: 500000 / 1048576 is 0.4768,
  // shown as "0.477".
  EXPECT_EQ(SizeToMbText(1048576), "1.0 Mb");
  EXPECT_EQ(SizeToMbText(500000), "0.477 Mb");
  EXPECT_EQ(SizeToMbText(0), "0.000 Mb");

  // A quoted command gives the text inside the quotes, spaces included. An unquoted one gives the
  // text up to the first blank. An unclosed quote gives "".
  EXPECT_EQ(ExtractCommandFile("\"/opt/My App/run\" %1"), "/opt/My App/run");
  EXPECT_EQ(ExtractCommandFile("notepad.exe %1"), "notepad.exe");
  EXPECT_EQ(ExtractCommandFile("\"unclosed"), "");
  EXPECT_EQ(ExtractCommandFile("vi"), "vi");
  EXPECT_EQ(ExtractCommandFile(""), "");

  EXPECT_EQ(QuoteIfSpaced("a b"), "\"a b\"");
  EXPECT_EQ(QuoteIfSpaced("ab"), "ab");
  // Leading blanks are accepted, but any trailing non-digit makes the whole text invalid.
  EXPECT_EQ(TextToIntOrMinusOne(" 42"), 42);
  EXPECT_EQ(TextToIntOrMinusOne("4x"), -1);

  struct UrlCase {
    const char* text;
    bool want;
  };
  const UrlCase urls[] = {{"http://a", true},    {"https://a", true}, {"mailto:bob@example.org", true},
                          {"mailto://x", true},  {"news:comp", true}, {"prospero://x", true},
                          {"HTTP://a", false},   {"MAILTO:x", false}, {"/home/x", false},
                          {"javascript:x", false}};
  for (const UrlCase& u : urls) EXPECT_EQ(IsUrl(u.text), u.want) << u.text;

  std::string file;
  int index = -1;
  // Quotes are stripped and, with no index, the index is 0. The index is split off at the last
  // comma, so "/opt/a,b/icons.so,-152" keeps its inner comma and gives -152. A non-numeric index
  // also gives 0.
  SplitIconLocation("\"/opt/app/app.png\"", file, index);
  EXPECT_EQ(file, "/opt/app/app.png");
  EXPECT_EQ(index, 0);
  SplitIconLocation("/opt/a,b/icons.so,-152", file, index);
  EXPECT_EQ(file, "/opt/a,b/icons.so");
  EXPECT_EQ(index, -152);
  SplitIconLocation("a,3", file, index);  // a comma in the first two characters is not taken
  EXPECT_EQ(file, "a,3");
  EXPECT_EQ(index, 0);
  SplitIconLocation("folder,x", file, index);
  EXPECT_EQ(index, 0);
}

// Pointing both XDG search lists into the scratch tree means only the files written below are
// seen. In user-dirs.dirs, $HOME expands to the test's home folder.
TEST(Files, FoldersProgramsAndRegistrations) {
  fwtest::TestEnv env(false);
  EnvVars vars;
  vars.Set("XDG_DATA_DIRS", env.MakeDir("share"));
  vars.Set("XDG_CONFIG_DIRS", env.MakeDir("etcxdg"));

  env.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
  // CSIDL names are looked up by exact spelling; the lowercase form gives -1.
  EXPECT_EQ(CsidlFromName("CSIDL_PERSONAL"), 5);
  EXPECT_EQ(CsidlFromName("CSIDL_TEMPLATES"), 21);
  EXPECT_EQ(CsidlFromName("csidl_personal"), -1);
  EXPECT_EQ(GetSpecialFolder("CSIDL_PERSONAL"), env.Home() + "/Docs");
  EXPECT_EQ(GetSpecialFolder("CSIDL_MYMUSIC"), "/srv/music");
  EXPECT_EQ(GetSpecialFolder("CSIDL_DESKTOP"), "");  // unset, and no ~/Desktop: none, not the home folder
  EXPECT_EQ(GetSpecialFolder("CSIDL_FAVORITES"), "");
  EXPECT_EQ(GetSpecialFolder("CSIDL_WINDOWS"), "");

  // File types and default programs through the desktop's own files.
  env.WriteFile("share/mime/globs2", "50:text/plain:*.txt\n50:text/html:*.htm\n50:text/html:*.html\n");
  env.WriteFile("share/mime/icons", "text/html:html-page\n");
  env.WriteFile("share/mime/text/plain.xml",
                "<?xml version=\"1.0\"?>\n<mime-type type=\"text/plain\">\n"
                "  <comment>Plain text &amp; notes</comment>\n  <comment xml:lang=\"de\">Text</comment>\n</mime-type>\n");
  env.WriteFile("home/.config/mimeapps.list",
                "[Default Applications]\ntext/plain=missing.desktop;editor.desktop;\n"
                "x-scheme-handler/mailto=mail.desktop\n");
  env.WriteFile("home/.local/share/applications/editor.desktop",
                "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"/opt/My Editor/edit\" %F\n");
  env.WriteFile("share/applications/mail.desktop", "[Desktop Entry]\nType=Application\nExec=mutt %u\n");
  // mimeapps.list names missing.desktop first, so the lookup moves on to editor.desktop in the
  // user's applications folder and returns only the program path from Exec, without %F. No default
  // is given for .htm and no web browser is registered, so both come back as "". The mailto
  // handler is found in the system data folder.
  EXPECT_EQ(GetOpenCommand(".txt"), "/opt/My Editor/edit");
  EXPECT_EQ(GetOpenCommand(".htm"), "");
  EXPECT_EQ(GetMailClient(), "mutt");
  EXPECT_EQ(GetWebBrowser(), "");
  EXPECT_EQ(GetFileTypeName(".txt"), "Plain text & notes");
  EXPECT_EQ(GetFileTypeName(".TXT"), "Plain text & notes");
  // An unknown extension gets the generic type name "Document", and a file with no extension gets
  // the icon of Shell32IconLocation(1).
  EXPECT_EQ(GetFileTypeName(".zzq"), "Document");
  EXPECT_EQ(GetFileIconLocation("/x/a.txt"), "text-plain");
  // A chain hop is accepted in place of a path, and the extension lookup ignores case.
  EXPECT_EQ(GetFileIconLocation("QXFiles|/x/page.HTML|"), "html-page");
  EXPECT_EQ(GetFileIconLocation("noext"), Shell32IconLocation(1));
  EXPECT_EQ(Shell32IconLocation(3), "folder");
  // An index with no entry of its own falls back to the icon for index 1.
  EXPECT_EQ(Shell32IconLocation(999), Shell32IconLocation(1));

  // Registrations in the registry stand-in.
  ASSERT_EQ(RegWriteString(kHKCR, "QXTest\\CLSID", "", "{11111111-2222-3333-4444-555555555555}"), 1);
  ASSERT_EQ(RegWriteString(kHKCR, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "",
                           "/p/QXTest.so"),
            1);
  ASSERT_EQ(RegWriteString(kHKCR, "QXTest\\DefaultIcon", "", "/p/qxtest.png,0"), 1);
  EXPECT_EQ(GetInprocServerFile("QXTest"), "/p/QXTest.so");
  EXPECT_EQ(GetInprocServerFile("Nope"), "");
  // A ProgID containing ".." is refused rather than followed.
  EXPECT_EQ(GetInprocServerFile("QXTest\\..\\x"), "");
  EXPECT_EQ(GetProgIdIconLocation("QXTest"), "/p/qxtest.png,0");
  ASSERT_EQ(RegWriteString(kHKCR, "CLSID\\{11111111-2222-3333-4444-555555555555}\\ToolboxBitmap32", "",
                           "/p/tool.png"),
            1);
  // Once ToolboxBitmap32 is present under the CLSID, it is chosen over the ProgID's DefaultIcon.
  EXPECT_EQ(GetProgIdIconLocation("QXTest"), "/p/tool.png");
  EXPECT_EQ(GetProgIdIconLocation("Nope"), "");

  AppVendor = "V";
  AppName = "P";
  AppVersion = "1";
  SetAppRootKey("");
  // Each entry is a name, optionally followed by comma-separated data. The listing replaces the
  // earlier contents ("old") and keeps only the name before the first comma.
  RegWriteList(AppRootKey, AppRegistryPath() + "\\DataSources", {"QXHtml,0,Web pages", "QXText"});
  QXStrings sources{"old"};
  ListRegisteredDataSources(sources);
  EXPECT_EQ(sources, (QXStrings{"QXHtml", "QXText"}));

  // Shortcuts.
  env.WriteFile("t/target.txt", "");
  env.MakeDir("links");
  ASSERT_EQ(symlink("../t/target.txt", env.Path("links/ln").c_str()), 0);
  // A relative link target is resolved against the link's own folder, not the working folder.
  EXPECT_EQ(ResolveShortcut(env.Path("links/ln")), env.Path("t/target.txt"));
  env.WriteFile("links/doc.desktop", "[Desktop Entry]\nType=Link\nURL=file:///srv/a%20b.txt\n");
  EXPECT_EQ(ResolveShortcut(env.Path("links/doc.desktop")), "/srv/a b.txt");
  env.WriteFile("links/app.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
  EXPECT_EQ(ResolveShortcut(env.Path("links/app.desktop")), "");
  EXPECT_EQ(ResolveShortcut(env.Path("t/target.txt")), "");
  EXPECT_EQ(ResolveShortcut(env.Path("none")), "");
}

// The temporary folder ends with '/', has mode 0700 and belongs to the effective user.
TEST(Files, TempFolderAndAppLog) {
  fwtest::TestEnv env(false);
  const std::string t = GetTempFolder();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), '/');
  struct stat st;
  ASSERT_EQ(stat(t.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // The log is in the user's state folder, never beside the program (whose
  // folder may be read-only).
  AppPath = env.MakeDir("app");
  AppName = "Fw";
  env.WriteFile("app/Fw.log", "x");
  env.WriteFile("home/.local/state/fernwhistle/Fw.log", "x");
  // Only AppName + ".log" in the state folder is removed; the copy in AppPath must stay.
  DeleteAppLog();
  EXPECT_FALSE(Exists(env.StateDir() + "/Fw.log"));
  EXPECT_TRUE(Exists(env.Path("app/Fw.log")));
  DeleteAppLog();  // a missing log is no error
}

namespace {
// A label that is 7 pixels per character and one 15-pixel line high; with a
// blank in its text it wraps there and grows a line.
class FakeLabel : public QXPathLabel {
 public:
  // Auto-size defaults to on and refits at once when turned on again; SetText refits only while it
  // is on.
  void SetAutoSize(bool on) override {
    auto_ = on;
    if (on) Fit();
  }
  void SetWidth(int w) override { width_ = w; }
  void SetHeight(int h) override { height_ = h; }
  void SetText(const std::string& t) override {
    text = t;
    // shown keeps every text set, so the test can check each shortening step in order.
    shown.push_back(t);
    if (auto_) Fit();
  }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int LetterHeight() const override { return 12; }
  int TextWidth(const std::string& t) const override { return static_cast<int>(t.size()) * 7; }
  void Repaint() override {}
  std::string text;
  std::vector<std::string> shown;

 private:
  // Width is 7 pixels per character up to the first blank; height is 15 with no blank and 30 with
  // one, since the text wraps there.
  void Fit() {
    const size_t blank = text.find(' ');
    width_ = TextWidth(blank == std::string::npos ? text : text.substr(0, blank));
    height_ = blank == std::string::npos ? 15 : 30;
  }
  bool auto_ = true;
  int width_ = 0, height_ = 0;
};
}  // namespace

TEST(Files, FitPathToControl) {
  FakeLabel l;
  // The limit is 168 px. The full path has 35 characters (245 px), and replacing "user" with ".."
  // leaves 33 characters (231 px). Replacing "projects" as well gives 24 characters, exactly 168
  // px, so that step stops the shortening.
  FitPathToControl("/home/user/projects/2024/report.txt", l, 7 * 24, 30);
  EXPECT_EQ(l.shown, (std::vector<std::string>{"/home/user/projects/2024/report.txt", "/home/../projects/2024/report.txt",
                                               "/home/../2024/report.txt"}));
  EXPECT_LE(l.Width(), 7 * 24);

  // A name that still does not fit gets a blank where the line may break.
  FakeLabel n;
  const std::string name(60, 'n');
  // "/a/../" plus 60 n's is 66 characters, still too wide. After the blank, the first line is
  // "/a/../" plus 33 n's: 39 characters, 273 px, two lines and 30 px high, which is within 280 by
  // 40.
  FitPathToControl("/a/b/" + name, n, 7 * 40, 40);
  ASSERT_FALSE(n.shown.empty());
  EXPECT_EQ(n.text, "/a/../" + name.substr(0, 33) + " " + name.substr(33));
  EXPECT_LE(n.Width(), 7 * 40);
  EXPECT_LE(n.Height(), 40);
}
