/*
 * Tests the desktop helpers: launching URLs and folders, checking MIME names and URL schemes,
 * looking up types, icons and applications in XDG data files, and splitting Exec lines into
 * argument lists. FakeOpener puts a script named xdg-open first on PATH and records what each
 * launch received, so Open and Explore are judged by what they pass on rather than by what opens.
 * The lookup tests point XDG_DATA_DIRS (and XDG_CONFIG_HOME) at files written into the TestEnv
 * folder before calling the lookups, and put the saved XDG_DATA_DIRS back at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "tests/support/TestEnv.h"

namespace {

// Replaces xdg-open on PATH with a script that writes each argument on a
// line, then "end", to a file of its own run (runs may overlap).
class FakeOpener {
 public:
  // runs_ will hold one file per finished launch, in a folder made inside the test's environment.
  explicit FakeOpener(const fwtest::TestEnv& env) : runs_(env.MakeDir("runs")) {
    // Each run writes to a mktemp name plus .part and renames it only when done, so WaitFor never
    // reads a half-written run, and overlapping runs still get distinct files.
    const std::string script = env.WriteFile(
        "bin/xdg-open", "#!/bin/sh\nf=$(mktemp '" + runs_ + "/run.XXXXXX')\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f.part\"\n"
                        "echo end >> \"$f.part\"\nmv \"$f.part\" \"$f\"\n");
    // Without the execute bit the PATH lookup would pass the script by and could reach the
    // system's own opener.
    chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    // Prepending the bin folder makes the fake the first xdg-open found; the old value is kept for
    // the destructor.
    setenv("PATH", (env.Path("bin") + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
  // The runs' lines once n runs have finished (waits for the detached openers).
  std::string WaitFor(int runs) const {
    std::string text;
    // Polls up to 1000 times, 10 ms apart (about ten seconds), rebuilding text from scratch on
    // each pass; if the runs never all finish it returns what it has, so the caller's finds fail
    // instead of the test hanging.
    for (int i = 0; i < 1000; ++i) {
      text.clear();
      int ends = 0;
      for (const auto& e : std::filesystem::directory_iterator(runs_)) {
        if (e.path().extension() == ".part") continue;  // still being written
        const std::string run = fwtest::TestEnv::ReadFile(e.path().string());
        // A run counts only once its file ends with the end line that the script appends last.
        if (run.size() >= 4 && run.compare(run.size() - 4, 4, "end\n") == 0) {
          text += run;
          ++ends;
        }
      }
      if (ends >= runs) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

 private:
  std::string runs_, old_path_;
};

}  // namespace

// Open must refuse empty text and the javascript and file schemes, and Explore must refuse a
// folder that does not exist; the strings Open accepts carry spaces, shell syntax and an
// option-like name, and each must reach the opener as one unchanged argument.
TEST(Desktop, OpenPassesOneArgumentAndOnlySafeUrls) {
  fwtest::TestEnv env(false);
  FakeOpener opener(env);
  EXPECT_FALSE(plat::desktop::Open(""));
  EXPECT_FALSE(plat::desktop::Open("javascript:alert(1)"));
  EXPECT_FALSE(plat::desktop::Open("file:///etc/passwd"));
  EXPECT_FALSE(plat::desktop::Explore(env.Path("none")));
  ASSERT_TRUE(plat::desktop::Open("https://example.org/a b?x=1&y=$(id)"));
  ASSERT_TRUE(plat::desktop::Open("/tmp/x; rm -rf ~"));
  // A bare name starting with a dash is expected to arrive as ./-n, so the opener reads it as a
  // path and not as an option of its own.
  ASSERT_TRUE(plat::desktop::Open("-n"));
  // The scheme check is expected to ignore case: MailTo is accepted like mailto.
  ASSERT_TRUE(plat::desktop::Open("MailTo:bob@example.org"));
  ASSERT_TRUE(plat::desktop::Explore(env.MakeDir("folder")));
  // Runs may finish in any order; each run's argument is one line.
  const std::string log = opener.WaitFor(5);
  // The argument followed at once by the end line shows it was the run's last argument and reached
  // the opener on a single line.
  for (const std::string& arg : std::vector<std::string>{"https://example.org/a b?x=1&y=$(id)", "/tmp/x; rm -rf ~", "./-n",
                                 "MailTo:bob@example.org", env.Path("folder")})
    EXPECT_NE(log.find(arg + "\nend\n"), std::string::npos) << arg;
}

// By these cases a MIME name is exactly two non-empty parts around one slash, with no space, no
// dot-dot part and no subtype that starts with a dot.
TEST(Desktop, NamesAndSchemes) {
  EXPECT_TRUE(plat::desktop::IsMimeTypeName("text/plain"));
  EXPECT_TRUE(plat::desktop::IsMimeTypeName("application/vnd.ms-excel"));
  EXPECT_TRUE(plat::desktop::IsMimeTypeName("x-scheme-handler/mailto"));
  for (const char* bad : {"../../etc/passwd", "text/../x", "text", "/plain", "text/", "a/b/c", "text/.hidden", "a b/c"})
    EXPECT_FALSE(plat::desktop::IsMimeTypeName(bad)) << bad;
  EXPECT_TRUE(plat::desktop::HasUrlScheme("http://x"));
  EXPECT_TRUE(plat::desktop::HasUrlScheme("mailto:x"));
  // A one-letter scheme such as c: is not taken as a URL scheme, and neither is text that starts
  // with a slash.
  EXPECT_FALSE(plat::desktop::HasUrlScheme("c:x"));
  EXPECT_FALSE(plat::desktop::HasUrlScheme("/a:b"));
  EXPECT_FALSE(plat::desktop::HasUrlScheme("plain"));
}

// Two data folders are searched in XDG_DATA_DIRS order; each globs2 line is weight:type:pattern,
// with an optional cs flag for a case-sensitive match.
TEST(Desktop, TypesAndApplicationsFromTheXdgFiles) {
  fwtest::TestEnv env(false);
  const char* old_data = std::getenv("XDG_DATA_DIRS");
  const std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_DIRS", (env.MakeDir("share1") + ":" + env.MakeDir("share2")).c_str(), 1);
  env.WriteFile("share1/mime/globs2", "# comment\n50:text/x-c:*.c:cs\n50:text/x-c++:*.C:cs\n40:text/plain:*.txt\n");
  env.WriteFile("share2/mime/globs2", "80:text/other:*.txt\n60:text/x-readme:README*\n");
  env.WriteFile("share1/mime/generic-icons", "text/x-c:text-x-script\n");
  env.WriteFile("program/mime.types", "# types\napplication/x-fw\tfwx fwy\n");
  using namespace plat::desktop;
  EXPECT_EQ(MimeTypeForFileName("/a/b/x.txt"), "text/plain");  // the first folder with a match wins
  EXPECT_EQ(MimeTypeForFileName("x.c"), "text/x-c");
  // x.C matches only the case-sensitive *.C line of text/x-c++, while x.c matches *.c.
  EXPECT_EQ(MimeTypeForFileName("x.C"), "text/x-c++");
  EXPECT_EQ(MimeTypeForFileName("README"), "text/x-readme");
  // FWY matches fwy from the program's own mime.types, so those extensions are compared without
  // regard to case.
  EXPECT_EQ(MimeTypeForFileName("data.FWY"), "application/x-fw");
  EXPECT_EQ(MimeTypeForFileName(""), "");
  EXPECT_EQ(MimeTypeGenericIconName("text/x-c"), "text-x-script");
  // The specific icon name comes from the type with its slash turned into a dash: text/x-c gives
  // text-x-c.
  EXPECT_EQ(MimeTypeIconName("text/x-c"), "text-x-c");
  // Names that would climb out of the data folders give empty results, and a desktop entry name
  // needs its .desktop ending.
  EXPECT_EQ(MimeTypeComment("../../../escape"), "");
  EXPECT_EQ(FindDesktopEntry("../x.desktop"), "");
  EXPECT_EQ(FindDesktopEntry("x"), "");

  // An entry in the vendor subfolder gets the id vendor-app.desktop, which the defaults.list in
  // the other data folder refers to; the \s escape in Exec reads as a space.
  env.WriteFile("share2/applications/vendor/app.desktop", "[Desktop Entry]\nExec=app\\sname %f\nName=A\n");
  env.WriteFile("share1/applications/defaults.list", "[Default Applications]\ntext/plain=vendor-app.desktop\n");
  EXPECT_EQ(DefaultApplication("text/plain"), "vendor-app.desktop");
  EXPECT_EQ(DefaultApplicationExec("text/plain"), "app name %f");
  EXPECT_EQ(DefaultApplication("text/html"), "");
  // XDG_DATA_DIRS is put back, and removed again if it was unset before.
  setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  if (!old_data) unsetenv("XDG_DATA_DIRS");
}

TEST(Desktop, SplitExecByTheDesktopEntryRules) {
  using plat::desktop::ExecFields;
  using plat::desktop::SplitExec;
  // One file name full of shell and quote characters; the fields are, in order, what %f, %i, %c
  // and %k stand for, as the later case with all four shows.
  const ExecFields file{"/home/u/a b;$(id)'\".txt", "", "", ""};
  struct Case {
    const char* exec;
    std::vector<std::string> argv;
  } cases[] = {
      {"gedit %U", {"gedit", "/home/u/a b;$(id)'\".txt"}},
      {"  app   --new-window %f  ", {"app", "--new-window", "/home/u/a b;$(id)'\".txt"}},
      {"\"/opt/my app/bin\" \"a \\\"q\\\" \\$HOME \\\\ \\`x\\`\" %F", {"/opt/my app/bin", "a \"q\" $HOME \\ `x`", file.File}},
      {"app 100%% --file=%u", {"app", "100%", "--file=" + file.File}},
      {"app \"50%%\"", {"app", "50%"}},
      {"app %d %D %n %N %v %m %z", {"app"}},
      {"app \"\"", {"app", ""}},
      {"app $(id) `id` ;rm", {"app", "$(id)", "`id`", ";rm"}},
      {"app \"open", {}},
      {"", {}},
      {"%f", {file.File}},
  };
  // By these cases the file goes in for %f, %F, %u and %U as one argument, %% gives a percent sign
  // even inside quotes, the other listed codes are dropped, an empty quoted word stays as an empty
  // argument, shell syntax stays literal, and an unclosed quote or an empty line gives no
  // arguments at all.
  for (const Case& c : cases) EXPECT_EQ(SplitExec(c.exec, file), c.argv) << c.exec;
  // Without a file the code gives no argument; %i, %c and %k by their values.
  EXPECT_EQ(SplitExec("app %f"), std::vector<std::string>{"app"});
  // %i expands to two arguments, --icon and the icon, while %c expands inside a word.
  const ExecFields all{"x", "accessories-text-editor", "Text Editor", "/usr/share/applications/t.desktop"};
  EXPECT_EQ(SplitExec("app %i --name=%c %k %f", all),
            (std::vector<std::string>{"app", "--icon", "accessories-text-editor", "--name=Text Editor",
                                      "/usr/share/applications/t.desktop", "x"}));
  // With no icon, %i leaves out both --icon and its value.
  EXPECT_EQ(SplitExec("app %i", {}), std::vector<std::string>{"app"});
}

TEST(Desktop, ApplicationsForAType) {
  fwtest::TestEnv env(false);
  const char* old_data = std::getenv("XDG_DATA_DIRS");
  const std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_DIRS", env.MakeDir("share").c_str(), 1);
  // Six entries, each with one flaw: gone has no file, hidden is marked hidden, noexec has no Exec
  // line, other is removed for text/plain, and viewer needs a terminal.
  for (const char* app : {"editor", "viewer", "gone", "hidden", "noexec", "other"}) {
    std::string entry = std::string("[Desktop Entry]\nName=") + app + "\n";
    if (std::string(app) != "noexec") entry += std::string("Exec=") + app + " %f\n";
    if (std::string(app) == "hidden") entry += "Hidden=true\n";
    if (std::string(app) == "viewer") entry += "Terminal=true\n";
    if (std::string(app) != "gone") env.WriteFile(std::string("share/applications/") + app + ".desktop", entry);
  }
  // The user's list makes viewer the default, adds editor and gone, and removes other, all for
  // text/plain only.
  env.WriteFile("config/mimeapps.list",
                "[Default Applications]\ntext/plain=viewer.desktop\n[Added Associations]\ntext/plain=editor.desktop;"
                "gone.desktop;\n[Removed Associations]\ntext/plain=other.desktop\n");
  env.WriteFile("share/applications/mimeinfo.cache",
                "[MIME Cache]\ntext/plain=editor.desktop;hidden.desktop;noexec.desktop;other.desktop;\n"
                "image/png=other.desktop;\n");
  // Set before the lookups, so the mimeapps.list written above is the one they read.
  setenv("XDG_CONFIG_HOME", env.Path("config").c_str(), 1);
  std::vector<std::string> names;
  for (const auto& a : plat::desktop::ApplicationsForMimeType("text/plain"))
    names.push_back(a.Name + "=" + a.Exec + (a.Terminal ? " (terminal)" : ""));
  // The default comes first, then editor once, though it is both added and cached; gone, hidden,
  // noexec and other are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"viewer=viewer %f (terminal)", "editor=editor %f"}));
  EXPECT_TRUE(plat::desktop::DefaultApplicationTerminal("text/plain"));
  EXPECT_FALSE(plat::desktop::DefaultApplicationTerminal("image/png"));
  // other is removed only for text/plain, so image/png still lists it from the cache.
  EXPECT_EQ(plat::desktop::ApplicationsForMimeType("image/png").size(), 1u);
  EXPECT_TRUE(plat::desktop::ApplicationsForMimeType("text/html").empty());
  // A type name that could climb out of the folders gives no applications.
  EXPECT_TRUE(plat::desktop::ApplicationsForMimeType("../x").empty());
  setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  if (!old_data) unsetenv("XDG_DATA_DIRS");
}
