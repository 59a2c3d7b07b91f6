// The whole program end to end, as a user runs it: the installed tree (the
// install fixture) started by an unprivileged user on a real X server
// without a window manager, driven only by keys, the pointer, the
// clipboard, the command line and a log-out. The tests run in their order
// over one session (one HOME): the tree, the first start with its wizard,
// searches, opening a document, the hot key, the options, the end, and a
// second start. Every step leaves a picture of the screen in
// <build>/Testing/e2e/out, beside the program's output; a failed step says
// which window or step was missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/E2eDocuments.h"
#include "tests/e2e/E2eSession.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using e2e::Session;

namespace {

// Time-outs: generous for a loaded machine, short where a window that
// exists shows at once.
constexpr int kWindowMs = 30000;
constexpr int kIndexMs = 240000;
constexpr int kExitMs = 30000;

Session& S() { return Session::Get(); }

#define REQUIRE_SESSION() \
  if (!S().Broken().empty()) GTEST_FAIL() << "no session: " << S().Broken()

std::string Read(const std::string& path) { return fwtest::TestEnv::ReadFile(path); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The document paths of a saved search report (XML), sorted.
std::vector<std::string> ReportPaths(const std::string& xml) {
  std::vector<std::string> paths;
  static const std::regex tag("<FulFileName>(?:<!\\[CDATA\\[)?([^<\\]]*)");
  for (auto i = std::sregex_iterator(xml.begin(), xml.end(), tag); i != std::sregex_iterator(); ++i)
    paths.push_back((*i)[1]);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Window captions, from the installed language file where the design
// takes them from it.
std::string MainCaption() { return S().Text("MAIN_Fcaption"); }
const char* kBrowserCaption = "Result Browser";
const char* kSaveResultsCaption = "Save Fernwhistle search results as ...";
std::vector<std::string> WizardCaptions() {
  std::vector<std::string> r;
  for (const char* key : {"FormPSZ_Caption", "WIZS_Fcaption", "WIZF_Fcaption", "WIZT_Fcaption", "WIZSTAT_Fcaption",
                          "WIZCREATE_Fcaption", "WIZCREATE_FcaptionDone"})
    if (const std::string c = S().Text(key); !c.empty()) r.push_back(c);
  return r;
}

// The first letter after "&" of a menu text (its keyboard accelerator).
std::string Accelerator(const std::string& text) {
  const size_t amp = text.find('&');
  if (amp == std::string::npos || amp + 1 >= text.size()) return std::string();
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1]))));
}

// The main window, focused for typing; empty (and the step failed) when it
// is not shown.
std::string FocusMainWindow(const std::string& step) {
  const std::string w = S().FindWindow(MainCaption(), kWindowMs);
  if (w.empty()) {
    S().Fail(step, "the main window \"" + MainCaption() + "\" is not shown");
    return w;
  }
  S().Focus(w);
  return w;
}

// A search from the main window's query box: the text replaces what the
// box holds (ASCII typed, anything else pasted), Enter runs it; answers the
// browser window (empty, and the step failed, when it did not show).
std::string SearchFromMainWindow(const std::string& step, const std::string& query) {
  if (FocusMainWindow(step).empty()) return std::string();
  S().Key({"End", "shift+Home", "BackSpace"});
  const bool ascii = std::all_of(query.begin(), query.end(), [](char c) { return c > 0 && c < 127; });
  if (ascii) S().Type(query);
  else S().Paste(query);
  S().Key({"Return"});
  const std::string browser = S().FindWindow(kBrowserCaption, kWindowMs);
  if (browser.empty())
    S().Fail(step, "no results browser (\"" + std::string(kBrowserCaption) + "\") after a search for " + query +
                       " from the main window's query box");
  return browser;
}

// Waits up to timeout_ms for one of the files to exist: the browser builds
// and writes the results it saves once their dialog has closed (with a
// progress box of its own), so a busy machine can show the file only a
// while after the dialog is gone. Answers whether one came.
bool WaitForAFile(std::initializer_list<std::string> files, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (const std::string& f : files)
      if (fs::exists(f)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Saves the browser's results through File > Save results as ..., into an
// .xml path typed into the file dialog, and compares the documents with
// fwtool report for the same zone and query.
void SaveResultsAndCompare(const std::string& step, const std::string& browser, const std::string& query,
                           const std::string& name) {
  const std::string saved = S().Out() + "/" + name + ".xml";
  S().Focus(browser);
  S().Key({"alt+" + Accelerator(S().Text("BROWS_Mfile")), "Return"});
  const std::string dialog = S().FindWindow(kSaveResultsCaption, kWindowMs);
  if (dialog.empty()) {
    S().Fail(step, "File > " + S().Text("BROWS_Mfile_saveresults") + " opened no dialog \"" + kSaveResultsCaption +
                       "\" in the results browser");
    return;
  }
  // The name box has the focus; Tab reaches the file-type box, whose first
  // entry is the XML file; Enter saves.
  S().Focus(dialog);
  S().Type(saved);
  S().Key({"Tab", "Home", "Return"});
  S().WaitWindowGone(kSaveResultsCaption, kWindowMs);
  const std::string expected = S().Out() + "/" + name + ".fwtool.xml";
  const e2e::RunResult r = S().Run({S().Bin("fwtool"), "report", S().zone, query, expected}, 60000);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  if (!WaitForAFile({saved, S().Out() + "/" + name + ".html"}, kWindowMs) || !fs::exists(saved)) {
    S().Fail(step, "the browser saved no " + saved + (fs::exists(S().Out() + "/" + name + ".html")
                                                          ? " (it wrote .html: the XML filter was not taken)"
                                                          : ""));
    return;
  }
  const std::vector<std::string> want = ReportPaths(Read(expected));
  EXPECT_FALSE(want.empty()) << query;
  EXPECT_EQ(ReportPaths(Read(saved)), want) << step << ": the saved results of " << query;
}

// The lines "Path=" and "Place=" of a zone in fwtool's zone list.
std::vector<std::string> ZoneListLines(const std::string& zone, const std::string& prefix) {
  const e2e::RunResult list = S().Run({S().Bin("fwtool"), "zone", "list"});
  std::vector<std::string> lines;
  std::istringstream in(list.out);
  bool mine = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Name=", 0) == 0) mine = line == "Name=" + zone;
    else if (mine && line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// A window's place and size on the screen (xdotool's answer); -1 for what
// it did not say.
struct WindowBox {
  int x = -1, y = -1, width = -1, height = -1;
};
WindowBox WindowGeometry(const std::string& window) {
  WindowBox b;
  const std::string out = S().Run({"xdotool", "getwindowgeometry", window}).out;
  if (const size_t p = out.find("Position: "); p != std::string::npos)
    std::sscanf(out.c_str() + p, "Position: %d,%d", &b.x, &b.y);
  if (const size_t g = out.find("Geometry: "); g != std::string::npos)
    std::sscanf(out.c_str() + g, "Geometry: %dx%d", &b.width, &b.height);
  return b;
}
// The screen's width, -1 when xdotool does not say.
int ScreenWidth() {
  int width = -1, height = -1;
  const std::string out = S().Run({"xdotool", "getdisplaygeometry"}).out;
  if (std::sscanf(out.c_str(), "%d %d", &width, &height) != 2) return -1;
  return width;
}

// Whether the first start's zone is there; a step that needs it says so.
bool NeedZone(const std::string& step) {
  if (!S().zone.empty()) return true;
  S().Fail(step, "no zone: the first start made none (step 1)");
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The harness and the installed tree

TEST(E2e, Harness) {
  REQUIRE_SESSION();
  // X answers the user; the screen can be saved.
  const e2e::RunResult geometry = S().Run({"xdotool", "getdisplaygeometry"});
  EXPECT_EQ(geometry.code, 0) << geometry.err;
  EXPECT_TRUE(fs::exists(S().Shot("empty-screen")));
  // The fake opener comes first in the user's PATH and records its
  // argument vector.
  const e2e::RunResult opener = S().Run({"/bin/sh", "-c", "xdg-open 'a b' --x"});
  EXPECT_EQ(opener.code, 0);
  EXPECT_EQ(S().OpenCalls(), (std::vector<std::vector<std::string>>{{"a b", "--x"}}));
  S().ClearOpenCalls();
  // The user may not write the installed tree.
  const e2e::RunResult touch = S().Run({"/bin/sh", "-c", "touch \"$0/probe\"", S().AppDir()});
  EXPECT_NE(touch.code, 0);
  EXPECT_FALSE(fs::exists(S().AppDir() + "/probe"));
}

TEST(E2e, InstalledTree) {
  REQUIRE_SESSION();
  const std::string app = S().AppDir();
  for (const char* program : {"Fernix", "fwtool", "Mailpane", "fwfind"})
    EXPECT_EQ(fs::canonical(S().Bin(program)).string(), app + "/" + program) << program;
  for (const char* file : {"plugins/QXComDS4.so", "plugins/QXEMail4.so", "plugins/QXExcel4.so",
                           "plugins/QXOutlookExpress4.so", "plugins/mime.types", "Language/English.lng",
                           "Language/Russian.lng", "HtmlTemplates/report.html", "SubjectAreas/Documents.ini",
                           "Dictionary/Dict.ini", "registry/HKLM.reg", "registry/HKCR.reg"})
    EXPECT_TRUE(fs::exists(app + "/" + file)) << file;
  // Every plug-in is registered under its installed path, none elsewhere.
  const std::string hkcr = Read(app + "/registry/HKCR.reg");
  for (const char* plugin : {"QXComDS4", "QXEMail4", "QXExcel4", "QXOutlookExpress4"})
    EXPECT_TRUE(Contains(hkcr, "s =" + app + "/plugins/" + plugin + ".so")) << plugin << "\n" << hkcr;
  EXPECT_FALSE(Contains(hkcr, fwtest::BuildDir() + "/plugins/")) << hkcr;
  // The file manager's action finds the program through the installation
  // folder.
  EXPECT_TRUE(Contains(Read(app + "/registry/HKLM.reg"), "s Path=" + app + "\n"));
  // The desktop entries: the program's, valid, starting bin/Fernix.
  const std::string entry = S().Prefix() + "/share/applications/fernwhistle.desktop";
  const std::string text = Read(entry);
  EXPECT_TRUE(Contains(text, "\nType=Application\n")) << text;
  EXPECT_TRUE(Contains(text, "\nExec=\"" + S().Bin("Fernix") + "\"\n")) << text;
  const e2e::RunResult valid = Session::RunHere({"/usr/bin/desktop-file-validate", entry});
  EXPECT_EQ(valid.code, 0) << valid.out << valid.err;
  EXPECT_TRUE(Contains(Read(S().Prefix() + "/share/file-manager/actions/fernwhistle-find.desktop"),
                       "\nExec=\"" + S().Bin("fwfind") + "\"\n"));
  // The programs start from bin/ as the user and find their folder:
  // fwtool loads a plug-in by its ProgID, Mailpane answers its usage.
  const e2e::RunResult text_conv =
      S().Run({S().Bin("fwtool"), "convert", "QXText", S().Documents() + "/notes.txt"});
  EXPECT_EQ(text_conv.code, 0) << text_conv.out << text_conv.err;
  EXPECT_TRUE(Contains(text_conv.out, "quokka")) << text_conv.out << text_conv.err;
  const e2e::RunResult usage = S().Run({S().Bin("Mailpane")});
  EXPECT_EQ(usage.code, 0) << usage.err;
  EXPECT_FALSE(usage.out.empty() && usage.err.empty());
}

// ---------------------------------------------------------------------------
// The first start

// 1. No zone: the simple places wizard opens; Enter makes and indexes a
//    zone over the Documents place.
TEST(E2e, Step1FirstStartWizardMakesTheZone) {
  REQUIRE_SESSION();
  ASSERT_TRUE(S().StartProgram());
  const std::string main = S().FindWindow(MainCaption(), kWindowMs);
  ASSERT_FALSE(main.empty()) << "the main window \"" << MainCaption() << "\" did not show\n" << S().ProgramLog();
  S().Shot("main-window");
  const std::string caption = S().Text("FormPSZ_Caption");
  const std::string wizard = caption.empty() ? std::string() : S().FindWindow(caption, kWindowMs);
  if (wizard.empty()) {
    S().Fail("step 1", caption.empty()
                           ? "the language file has no FormPSZ_Caption: the simple places wizard is not built"
                           : "no simple places wizard (\"" + caption + "\") within 30 s of the first start");
  } else {
    S().Shot("wizard");
    S().Focus(wizard);
    S().Key({"Return"});  // Documents is ticked: Next makes and indexes the zone
    // The run ends on the wizard's end page (what it did, what to do next);
    // Enter closes it.
    const std::string done = S().Text("WIZCREATE_FcaptionDone");
    const std::string end = done.empty() ? std::string() : S().FindWindow(done, kIndexMs);
    if (end.empty()) {
      S().Fail("step 1", "the first start's wizard did not end on its end page \"" + done + "\"");
    } else {
      S().Shot("wizard-end-page");
      // The page read a document two long names deep; it stays inside the
      // screen.
      const WindowBox box = WindowGeometry(end);
      const int screen = ScreenWidth();
      if (box.x < 0 || box.width <= 0 || screen <= 0)
        S().Fail("step 1", "xdotool told no place of the end page or no screen size");
      else if (box.x + box.width > screen)
        S().Fail("step 1", "the end page's right edge (" + std::to_string(box.x + box.width) +
                               ") is off the screen (" + std::to_string(screen) + " pixels wide); the page is " +
                               std::to_string(box.width) + " wide");
      S().Focus(end);
      S().Key({"Return"});
    }
    for (const std::string& c : WizardCaptions())
      if (!S().WaitWindowGone(c, kIndexMs)) S().Fail("step 1", "the wizard window \"" + c + "\" did not end");
  }
  const e2e::RunResult list = S().Run({S().Bin("fwtool"), "zone", "list"});
  const size_t name = list.out.find("Name=");
  const std::string first =
      name == std::string::npos ? std::string() : list.out.substr(name + 5, list.out.find('\n', name) - name - 5);
  if (!wizard.empty() && !first.empty()) {
    S().zone = first;
    S().Shot("main-window-with-zone");
    return;
  }
  if (!wizard.empty()) S().Fail("step 1", "the wizard ended and no zone exists:\n" + list.out + list.err);
}

// 1b. Without user-dirs.dirs the first zone is ~/Documents alone (not the
//     home folder); a saved message in it is one document, found by its
//     subject.
TEST(E2e, Step1bFirstZoneIsTheDocumentsFolderWithItsMessages) {
  REQUIRE_SESSION();
  if (!NeedZone("step 1b")) return;
  EXPECT_EQ(ZoneListLines(S().zone, "Place="), std::vector<std::string>{"QXFiles|" + S().Documents() + "|"});
  const e2e::RunResult subject =
      S().Run({S().Bin("fwtool"), "search", S().zone, std::string("SUBJ:") + e2e::kSubjectWord}, 60000);
  EXPECT_EQ(subject.code, 0) << subject.err;
  EXPECT_TRUE(Contains(subject.out, S().Documents() + "/" + e2e::kSubjectMessage + "\n") ||
              Contains(subject.out, S().Documents() + "/" + e2e::kSubjectMessage + "\t"))
      << subject.out << subject.err;
  EXPECT_FALSE(Contains(subject.out, std::string(e2e::kSubjectMessage) + "//")) << "a part, not the message\n"
                                                                                 << subject.out;
  const e2e::RunResult stray = S().Run({S().Bin("fwtool"), "search", S().zone, e2e::kSubjectWord}, 60000);
  EXPECT_FALSE(Contains(stray.out, e2e::kStrayName)) << "a file of the home folder itself was indexed\n"
                                                     << stray.out;
  // The first zone reads a saved message's attachment: a word only the
  // attachment holds finds it, as a part of the message.
  const e2e::RunResult part = S().Run({S().Bin("fwtool"), "search", S().zone, e2e::kAttachmentWord}, 60000);
  EXPECT_EQ(part.code, 0) << part.err;
  EXPECT_TRUE(Contains(part.out, S().Documents() + "/" + e2e::kAttachmentMessage + "//"))
      << "the first zone did not read the attachment of " << e2e::kAttachmentMessage << "\n"
      << part.out << part.err;
  // The zone's log has no message left unread.
  const std::vector<std::string> path = ZoneListLines(S().zone, "Path=");
  if (path.size() == 1) {
    const std::string log = Read(path[0] + "/database.log");
    EXPECT_FALSE(Contains(log, "[NOT READ]")) << log;
  }
}

// 2. Queries from the main window: the browser's saved results are fwtool's
//    report of the same query, for words, a phrase with NOT, and a pasted
//    Cyrillic word.
TEST(E2e, Step2QueriesShowResultsInTheBrowser) {
  REQUIRE_SESSION();
  if (!NeedZone("step 2")) return;
  const std::pair<const char*, std::string> queries[] = {
      {"words", "quokka"},
      {"phrase-not", "\"quokka ate marmalade\" NOT heliotrope"},
      {"cyrillic", e2e::kCyrillicWord},
  };
  for (const auto& [name, query] : queries) {
    const std::string browser = SearchFromMainWindow("step 2", query);
    if (browser.empty()) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    S().Shot(std::string("browser-") + name);
    SaveResultsAndCompare("step 2", browser, query, std::string("results-") + name);
  }
}

// 2b. Save results with a name typed as .csv while the dialog shows its
//     first filter (HTML): the typed extension decides, a UTF-8 CSV table
//     with its byte order mark is written and no HTML file.
TEST(E2e, Step2bSaveResultsTypedAsCsv) {
  REQUIRE_SESSION();
  if (!NeedZone("step 2b")) return;
  const std::string browser = SearchFromMainWindow("step 2b", "quokka");
  if (browser.empty()) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string csv = S().Out() + "/typed-results.csv";
  S().Focus(browser);
  S().Key({"alt+" + Accelerator(S().Text("BROWS_Mfile")), "Return"});
  const std::string dialog = S().FindWindow(kSaveResultsCaption, kWindowMs);
  if (dialog.empty()) {
    S().Fail("step 2b", "File > " + S().Text("BROWS_Mfile_saveresults") + " opened no dialog");
    return;
  }
  S().Focus(dialog);
  S().Type(csv);
  S().Key({"Return"});
  S().WaitWindowGone(kSaveResultsCaption, kWindowMs);
  if (!WaitForAFile({csv, S().Out() + "/typed-results.html", S().Out() + "/typed-results.csv.html"}, kWindowMs) ||
      !fs::exists(csv)) {
    S().Fail("step 2b", "no " + csv + (fs::exists(S().Out() + "/typed-results.html")
                                           ? " (the HTML filter's extension replaced the typed one)"
                                           : ""));
    return;
  }
  EXPECT_FALSE(fs::exists(S().Out() + "/typed-results.html"));
  EXPECT_FALSE(fs::exists(S().Out() + "/typed-results.csv.html"));
  const std::string table = Read(csv);
  EXPECT_EQ(table.rfind("\xEF\xBB\xBFNum,FileName,", 0), 0u) << table.substr(0, 200);
  EXPECT_TRUE(Contains(table, S().Documents() + "/notes.txt")) << table;
}

// 3. The top result of a plain-file query opens through the keyboard: the
//    fake opener gets exactly that file's path.
TEST(E2e, Step3ResultOpensThroughTheKeyboard) {
  REQUIRE_SESSION();
  if (!NeedZone("step 3")) return;
  S().ClearOpenCalls();
  const std::string browser = SearchFromMainWindow("step 3", "heliotrope");
  if (browser.empty()) return;
  S().Focus(browser);
  S().Key({"Tab", "Menu"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  S().Shot("document-menu");
  S().Key({Accelerator(S().Text("BROWS_Dopen1"))});
  for (int i = 0; i < 50 && S().OpenCalls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto calls = S().OpenCalls();
  if (calls.empty()) {
    S().Fail("step 3", "Tab, the menu key and " + S().Text("BROWS_Dopen1") +
                           " on the first result opened nothing (no xdg-open call)");
    return;
  }
  EXPECT_EQ(calls.front(), std::vector<std::string>{S().Documents() + "/habitat.txt"});
}

// 3b. The query box searches what was typed: a word that begins an earlier
//     query of the history finds what the word alone finds.
TEST(E2e, Step3bQueryBoxSearchesWhatWasTyped) {
  REQUIRE_SESSION();
  if (!NeedZone("step 3b")) return;
  if (SearchFromMainWindow("step 3b", "quokka NOT zebra").empty()) return;
  const std::string browser = SearchFromMainWindow("step 3b", "quokka");
  if (browser.empty()) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  S().Shot("typed-prefix-of-history");
  SaveResultsAndCompare("step 3b", browser, "quokka", "results-typed-prefix");
}

// 4. The hot key (Ctrl+Insert twice) on text another client holds as the
//    primary selection searches for it.
TEST(E2e, Step4HotKeySearchesTheSelection) {
  REQUIRE_SESSION();
  if (!NeedZone("step 4")) return;
  ASSERT_TRUE(S().HoldPrimary("quokka habitat"));
  // The browser of earlier steps goes out of the way first.
  if (const std::string b = S().FindWindow(kBrowserCaption, 500); !b.empty()) {
    S().Focus(b);
    S().Key({"alt+F4"});
  }
  S().Run({"xdotool", "keydown", "ctrl", "key", "--delay", "100", "Insert", "Insert", "keyup", "ctrl"});
  const std::string browser = S().FindWindow(kBrowserCaption, kWindowMs);
  if (browser.empty()) {
    S().Fail("step 4", "the hot key on a selection showed no results browser");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  S().Shot("hot-key-search");
  SaveResultsAndCompare("step 4", browser, "\"quokka habitat\"", "results-hot-key");
}

// 5. The options open by their menu key and close with Escape.
TEST(E2e, Step5OptionsOpenAndCloseWithEscape) {
  REQUIRE_SESSION();
  const std::string caption = S().Text("OPT_FCaption");
  if (caption.empty()) {
    S().Fail("step 5", "the language file has no OPT_FCaption: the options dialog is not built");
    return;
  }
  std::string browser = S().FindWindow(kBrowserCaption, 1000);
  if (browser.empty() && !S().zone.empty()) browser = SearchFromMainWindow("step 5", "quokka");
  if (browser.empty()) return;
  S().Focus(browser);
  S().Key({"alt+" + Accelerator(S().Text("BROWS_Mview")), Accelerator(S().Text("BROWS_Mview_options"))});
  const std::string options = S().FindWindow(caption, kWindowMs);
  if (options.empty()) {
    S().Fail("step 5", "View > " + S().Text("BROWS_Mview_options") + " opened no options dialog \"" + caption + "\"");
    return;
  }
  S().Shot("options");
  S().Focus(options);
  S().Key({"Escape"});
  if (!S().WaitWindowGone(caption, kWindowMs)) S().Fail("step 5", "Escape did not close the options dialog");
}

// 5b. While another process updates the zone (it holds the zone's writer
//     lock), the zone manager's Update says so in a warning box.
TEST(E2e, Step5bLockedZoneUpdateSaysWhy) {
  REQUIRE_SESSION();
  if (!NeedZone("step 5b")) return;
  const std::vector<std::string> path = ZoneListLines(S().zone, "Path=");
  ASSERT_EQ(path.size(), 1u);
  const e2e::RunResult holder = S().Run(
      {"/bin/sh", "-c", "flock -o \"$0\" sleep 120 </dev/null >/dev/null 2>&1 & echo $!", path[0] + "/writer.lock"});
  ASSERT_EQ(holder.code, 0) << holder.err;
  const std::string pid = holder.out.substr(0, holder.out.find('\n'));
  // Held once a lock that does not wait fails.
  const std::string lock = path[0] + "/writer.lock";
  for (int i = 0; i < 200 && S().Run({"flock", "-n", lock, "true"}).code == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string main = FocusMainWindow("step 5b");
  if (!main.empty()) {
    // The zone manager (its link opens it when the window is collapsed),
    // then its Update button.
    const auto height = [&] {
      const e2e::RunResult geometry = S().Run({"xdotool", "getwindowgeometry", main});
      const size_t x = geometry.out.find('x', geometry.out.find("Geometry: "));
      return x == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + x + 1);
    };
    if (const int h = height(); h >= 0 && h < 300) {
      S().ClickAt(main, 249, 49);
      for (int i = 0; i < 200 && height() < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    S().Shot("zone-manager");
    S().ClickAt(main, 215, 291);
    const std::string caption = MainCaption() + " - Warning";
    const std::string box = S().FindWindow(caption, kWindowMs);
    if (box.empty()) {
      S().Fail("step 5b", "Update of a zone another process holds showed no warning \"" + caption + "\"");
    } else {
      S().Shot("zone-locked");
      S().Focus(box);
      S().Key({"Return"});
      if (!S().WaitWindowGone(caption, kWindowMs)) S().Fail("step 5b", "the warning did not close on Enter");
    }
  }
  // The lock holder and the sleep it started.
  S().Run({"/bin/sh", "-c", "pkill -P \"$0\"; kill \"$0\"", pid});
}

// 5c. A mail store registered with fwtool while the program runs: the
//     zone manager's New, the select page's third choice (predefined
//     places), the places page offers the store ("Mail stores"), and the
//     zone made over it finds the store's messages; the wizard ends on its
//     end page.
TEST(E2e, Step5cAStoreRegisteredMeanwhileMakesAZone) {
  REQUIRE_SESSION();
  if (!NeedZone("step 5c")) return;
  const std::string pst = fwtest::EnronPst();
  if (pst.empty()) return;
  // The store in the user's home, then in the profile.
  const std::string mail = S().Home() + "/Mail";
  const e2e::RunResult copy =
      S().Run({"/bin/sh", "-c", "mkdir -p \"$0\" && cat > \"$0/enron.pst\"", mail}, 60000, Read(pst));
  ASSERT_EQ(copy.code, 0) << copy.err;
  const e2e::RunResult add = S().Run({S().Bin("fwtool"), "mail", "add", mail + "/enron.pst"});
  ASSERT_EQ(add.code, 0) << add.out << add.err;
  const std::string main = FocusMainWindow("step 5c");
  if (main.empty()) return;
  const auto height = [&] {
    const e2e::RunResult geometry = S().Run({"xdotool", "getwindowgeometry", main});
    const size_t x = geometry.out.find('x', geometry.out.find("Geometry: "));
    return x == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + x + 1);
  };
  if (const int h = height(); h >= 0 && h < 300) {
    S().ClickAt(main, 249, 49);
    for (int i = 0; i < 200 && height() < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  S().ClickAt(main, 40, 291);  // the zone manager's New (Update is at 215)
  const std::string select = S().FindWindow(S().Text("WIZS_Fcaption"), kWindowMs);
  if (select.empty()) {
    S().Fail("step 5c", "the zone manager's New opened no select page \"" + S().Text("WIZS_Fcaption") + "\"");
    return;
  }
  // The third choice (its radio button, from the name box back), then the
  // name, then Next.
  S().Focus(select);
  S().Key({"shift+Tab", "Down", "Down", "space", "Tab", "ctrl+a"});
  S().Type("Mail");
  S().Shot("select-page-predefined-places");
  S().Key({"alt+n"});
  const std::string places = S().FindWindow(S().Text("FormPSZ_Caption"), kWindowMs);
  if (places.empty()) {
    S().Fail("step 5c", "the select page's third choice opened no places page");
    return;
  }
  // My documents (the first, current place) off; Mail stores stays on.
  S().Focus(places);
  S().Key({"space"});
  S().Shot("places-with-a-mail-store");
  S().Key({"alt+n"});
  const std::string done = S().Text("WIZCREATE_FcaptionDone");
  const std::string end = S().FindWindow(done, kIndexMs);
  if (end.empty()) {
    S().Fail("step 5c", "the wizard over the mail store did not end on its end page \"" + done + "\"");
  } else {
    S().Shot("mail-store-zone-end-page");
    S().Focus(end);
    S().Key({"Return"});
    S().WaitWindowGone(done, kWindowMs);
  }
  const std::vector<std::string> place = ZoneListLines("Mail", "Place=");
  ASSERT_EQ(place.size(), 1u) << "no zone Mail with one place";
  EXPECT_EQ(place[0].rfind("QXOutlookMapi|Microsoft Outlook\\Personal folders", 0), 0u) << place[0];
  const e2e::RunResult found = S().Run({S().Bin("fwtool"), "search", "Mail", "enron"}, 60000);
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_TRUE(Contains(found.out, "Microsoft Outlook\\Personal folders\\")) << found.out << found.err;
  S().Shot("main-window-after-the-mail-zone");
}

// 6. A log-out ends the program (SIGTERM): exit code 0, and the zone opens
//    cleanly from the command line afterwards.
TEST(E2e, Step6TerminationEndsTheProgramCleanly) {
  REQUIRE_SESSION();
  ASSERT_TRUE(S().ProgramRunning()) << "the program of the first start is not running\n" << S().ProgramLog();
  S().Shot("before-log-out");
  S().SignalProgram(SIGTERM);
  const int code = S().WaitProgram(kExitMs);
  if (code == -1) S().KillProgram();
  EXPECT_EQ(code, 0) << "exit code after SIGTERM (-1: still running after 30 s)\n" << S().ProgramLog();
  if (S().zone.empty()) {
    // Step 1 made no zone: one from the command line (the program has
    // ended, so it cannot write its own zone list over it) stands in, so
    // that this step and the second start still run.
    S().zone = "Documents";
    std::printf("[ NOTE     ] no zone from step 1: the zone %s is made with fwtool\n", S().zone.c_str());
    const e2e::RunResult create =
        S().Run({S().Bin("fwtool"), "zone", "create", S().zone, "--place", S().Documents()}, 60000);
    const e2e::RunResult index = S().Run({S().Bin("fwtool"), "zone", "index", S().zone}, kIndexMs);
    ASSERT_EQ(index.code, 0) << create.out << create.err << index.out << index.err;
  }
  const e2e::RunResult r = S().Run({S().Bin("fwtool"), "search", S().zone, "quokka"}, 60000);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, S().Documents() + "/notes.txt")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.err, "damage")) << r.err;
}

// The second start over the same HOME: no wizard, the zone is there, and
// after the end nothing is left to index.
TEST(E2e, SecondStartFindsTheZone) {
  REQUIRE_SESSION();
  ASSERT_FALSE(S().zone.empty());
  ASSERT_TRUE(S().StartProgram());
  const std::string main = S().FindWindow(MainCaption(), kWindowMs);
  ASSERT_FALSE(main.empty()) << S().ProgramLog();
  // The verify timer's first tick (a second after the window shows) opens
  // the wizard only while no zone exists.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  for (const std::string& c : WizardCaptions())
    EXPECT_FALSE(S().WindowShown(c)) << "a wizard window \"" << c << "\" at the second start";
  S().Shot("second-start");
  // The zone is listed: a search from the main window runs in it.
  SearchFromMainWindow("second start (zone " + S().zone + " listed)", "quokka");
  S().SignalProgram(SIGTERM);
  const int code = S().WaitProgram(kExitMs);
  if (code == -1) S().KillProgram();
  EXPECT_EQ(code, 0) << S().ProgramLog();
  const e2e::RunResult r = S().Run({S().Bin("fwtool"), "zone", "index", S().zone}, kIndexMs);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "added 0, changed 0, deleted 0")) << r.out << r.err;
}

// ---------------------------------------------------------------------------
// Opening without an opener, with the system's; quitting without a tray

namespace {

// Opens the top result of a search for heliotrope (habitat.txt) through
// the keyboard.
bool OpenTopResult(const std::string& step) {
  const std::string browser = SearchFromMainWindow(step, "heliotrope");
  if (browser.empty()) return false;
  S().Focus(browser);
  S().Key({"Tab", "Menu"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  S().Key({Accelerator(S().Text("BROWS_Dopen1"))});
  return true;
}

std::string WarningCaption() { return MainCaption() + " - " + S().Text("FWarning_Caption"); }

// Ends the running program with SIGTERM (a log-out) and checks its end.
void EndProgram(const std::string& step) {
  if (!S().ProgramRunning()) return;
  S().SignalProgram(SIGTERM);
  const int code = S().WaitProgram(kExitMs);
  if (code == -1) S().KillProgram();
  EXPECT_EQ(code, 0) << step << "\n" << S().ProgramLog();
}

}  // namespace

// Without any xdg-open on the PATH, opening a document shows a warning that
// names what was tried; the program goes on.
TEST(E2e, OpeningWithoutAnOpenerSaysSo) {
  REQUIRE_SESSION();
  if (!NeedZone("no opener")) return;
  S().UseOpener(Session::Opener::kNone);
  ASSERT_TRUE(S().StartProgram());
  S().UseOpener(Session::Opener::kRecorder);
  S().ClearOpenCalls();
  if (OpenTopResult("no opener")) {
    const std::string box = S().FindWindow(WarningCaption(), kWindowMs);
    if (box.empty()) {
      S().Fail("no opener", "opening a result without xdg-open showed no warning \"" + WarningCaption() + "\"");
    } else {
      S().Shot("no-opener-warning");
      EXPECT_TRUE(S().OpenCalls().empty());
      EXPECT_TRUE(Contains(S().ProgramLog(), "xdg-open")) << S().ProgramLog();
      EXPECT_TRUE(Contains(S().ProgramLog(), S().Documents() + "/habitat.txt")) << S().ProgramLog();
      S().Focus(box);
      S().Key({"Return"});
      EXPECT_TRUE(S().WaitWindowGone(WarningCaption(), kWindowMs));
    }
  }
  EndProgram("no opener");
}

// With the system's xdg-open (xdg-utils), the document reaches the user's
// program for plain text.
TEST(E2e, OpeningWithTheSystemsOpener) {
  REQUIRE_SESSION();
  if (!NeedZone("system opener")) return;
  if (!fs::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "no xdg-utils (tools/setup-deps.sh installs it)";
  S().UseOpener(Session::Opener::kSystem);
  ASSERT_TRUE(S().StartProgram());
  S().UseOpener(Session::Opener::kRecorder);
  S().ClearOpenCalls();
  if (OpenTopResult("system opener")) {
    for (int i = 0; i < 100 && S().OpenCalls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    S().Shot("system-opener");
    const auto calls = S().OpenCalls();
    if (calls.empty()) S().Fail("system opener", "xdg-open handed the document to no program");
    else EXPECT_EQ(calls.front(), std::vector<std::string>{S().Documents() + "/habitat.txt"});
    EXPECT_FALSE(S().WindowShown(WarningCaption())) << S().ProgramLog();
  }
  EndProgram("system opener");
}

// Without a tray, File > Exit of the main window ends the program.
TEST(E2e, FileExitEndsTheProgram) {
  REQUIRE_SESSION();
  ASSERT_TRUE(S().StartProgram());
  const std::string main = FocusMainWindow("File > Exit");
  if (main.empty()) {
    EndProgram("File > Exit");
    return;
  }
  S().Key({"alt+" + Accelerator(S().Text("MAIN_Mfile"))});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  S().Shot("file-menu");
  S().Key({"Up", "Return"});  // Exit is the menu's last item
  const int code = S().WaitProgram(kExitMs);
  if (code == -1) {
    S().Fail("File > Exit", "the program still runs 30 s after File > Exit");
    S().KillProgram();
  }
  EXPECT_EQ(code, 0) << S().ProgramLog();
}

// Under a window manager and without a tray, the close box ends the
// program (a window that only minimized could not be found again).
TEST(E2e, CloseBoxWithoutATrayEndsTheProgram) {
  REQUIRE_SESSION();
  const e2e::RunResult probe = Session::RunHere({"/bin/sh", "-c", "command -v openbox"});
  if (probe.code != 0) GTEST_SKIP() << "no openbox for a window manager";
  ASSERT_TRUE(S().StartProgram());
  const std::string main = S().FindWindow(MainCaption(), kWindowMs);
  ASSERT_FALSE(main.empty()) << S().ProgramLog();
  // The window manager comes after the window: the steps before it run
  // without one.
  const e2e::RunResult wm = S().Run({"/bin/sh", "-c", "openbox >/dev/null 2>&1 & echo $!; sleep 2"});
  const std::string wm_pid = wm.out.substr(0, wm.out.find('\n'));
  S().Focus(main);
  S().Shot("under-a-window-manager");
  S().Key({"alt+F4"});  // the window manager's close
  const int code = S().WaitProgram(kExitMs);
  if (code == -1) {
    S().Shot("close-box-left-it-running");
    S().Fail("close box", "the program still runs 30 s after the close box");
    S().KillProgram();
  }
  EXPECT_EQ(code, 0) << S().ProgramLog();
  if (!wm_pid.empty()) S().Run({"/bin/kill", wm_pid});
}

// ---------------------------------------------------------------------------
// A search during a first index, under a window manager

namespace {

constexpr int kBulkDocs = 4000;
constexpr const char* kBulkZone = "Bulk";
constexpr const char* kBulkWord = "wombat";

// The size of a file as the user sees it; -1 when it is not there.
long long FileBytes(const std::string& path) {
  const e2e::RunResult r = S().Run({"stat", "-c", "%s", path}, 10000);
  return r.code == 0 ? std::atoll(r.out.c_str()) : -1;
}

// Whether some process holds the zone's writer's lock (an index run).
bool WriterLockHeld(const std::string& folder) {
  return S().Run({"flock", "-n", folder + "/writer.lock", "true"}, 10000).code != 0;
}

// The main window alone, as the X server holds it, into Out().
std::string WindowShot(const std::string& window, const std::string& name) {
  const std::string file = S().Out() + "/" + name + ".png";
  S().Run({"import", "-window", window, file}, 30000);
  return file;
}

}  // namespace

// A first index of a few thousand documents runs in the program (the zone
// manager's Update of a zone made from the command line) under a window
// manager; a query typed into the main window and Enter, while the run goes
// on: the browser shows results within seconds, the run still going, and the
// main window repaints meanwhile (its gauge moves between two pictures).
TEST(E2e, SearchDuringAFirstIndexAnswersWhileTheWindowRepaints) {
  REQUIRE_SESSION();
  const std::string step = "search during a first index";
  if (Session::RunHere({"/bin/sh", "-c", "command -v openbox"}).code != 0) GTEST_SKIP() << "no openbox";
  EndProgram(step);
  // The documents: kBulkDocs texts of ~8 KB in 40 folders, each holding the
  // query word, written as the user.
  const std::string bulk = S().Home() + "/Bulk";
  const e2e::RunResult made = S().Run(
      {"/bin/sh", "-c",
       "for d in $(seq 0 39); do mkdir -p \"$0/d$d\"; done; "
       "awk -v dir=\"$0\" -v n=\"$1\" -v word=\"$2\" 'BEGIN { srand(7); "
       "split(\"koala emu dingo wallaby platypus echidna quokka bilby numbat possum\", w, \" \"); "
       "for (i = 0; i < n; i++) { f = sprintf(\"%s/d%d/doc%04d.txt\", dir, i % 40, i); t = word \" \" i; "
       "for (j = 0; j < 1200; j++) t = t \" \" w[int(rand() * 10) + 1] int(rand() * 5000); "
       "print t > f; close(f) } }'",
       bulk, std::to_string(kBulkDocs), kBulkWord},
      120000);
  ASSERT_EQ(made.code, 0) << made.err;
  const e2e::RunResult create = S().Run({S().Bin("fwtool"), "zone", "create", kBulkZone, "--place", bulk}, 60000);
  ASSERT_EQ(create.code, 0) << create.out << create.err;
  const std::vector<std::string> path = ZoneListLines(kBulkZone, "Path=");
  ASSERT_EQ(path.size(), 1u);
  // The zone manager works on it.
  S().Run({S().Bin("fwtool"), "reg", "set", "HKCU", "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0\\Config\\Common",
           "CurrentBase", "sz", kBulkZone});

  const e2e::RunResult wm = S().Run({"/bin/sh", "-c", "openbox >/dev/null 2>&1 & echo $!"});
  const std::string wm_pid = wm.out.substr(0, wm.out.find('\n'));
  ASSERT_TRUE(S().StartProgram());
  const std::string main = FocusMainWindow(step);
  if (main.empty()) {
    EndProgram(step);
    S().Run({"/bin/kill", wm_pid});
    return;
  }
  // The zone manager (Ctrl+M opens it while the window is collapsed), its
  // Update button: the first index starts.
  const auto height = [&] {
    const e2e::RunResult geometry = S().Run({"xdotool", "getwindowgeometry", main});
    const size_t x = geometry.out.find('x', geometry.out.find("Geometry: "));
    return x == std::string::npos ? -1 : std::atoi(geometry.out.c_str() + x + 1);
  };
  if (const int h = height(); h >= 0 && h < 300) {
    S().Key({"ctrl+m"});
    for (int i = 0; i < 200 && height() < 300; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The window grows in steps as the panel opens: the buttons are where
  // the click goes only once its height has held for half a second.
  for (int i = 0, last = -1, same = 0; i < 200 && same < 10; ++i) {
    const int h = height();
    same = h == last ? same + 1 : 0;
    last = h;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  S().Shot("first-index-zone-manager");
  const long long empty_store = FileBytes(path[0] + "/Stor_0.CNK");
  S().ClickAt(main, 215, 291);
  // Until documents are being stored: the store grows while the writer's
  // lock is held.
  bool storing = false;
  for (int i = 0; i < 600 && !storing; ++i) {
    storing = WriterLockHeld(path[0]) && FileBytes(path[0] + "/Stor_0.CNK") > std::max(empty_store, 0LL) + 65536;
    if (!storing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!storing) {
    S().Fail(step, "the zone manager's Update of " + std::string(kBulkZone) + " stored nothing within 60 s");
    EndProgram(step);
    S().Run({"/bin/kill", wm_pid});
    return;
  }
  // The main window is painted again while the run goes on: its gauge moves
  // between two pictures a second apart.
  const std::string running = WindowShot(main, "first-index-main-1");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string before = WindowShot(main, "first-index-main-2");
  EXPECT_NE(Read(running), Read(before)) << "the main window did not repaint during the index run";
  S().Shot("first-index-running");

  // The query, typed and Enter.
  S().Focus(main);
  S().Key({"End", "shift+Home", "BackSpace"});
  S().Type(kBulkWord);
  const auto asked = std::chrono::steady_clock::now();
  S().Key({"Return"});
  const std::string browser = S().FindWindow(kBrowserCaption, kWindowMs);
  if (browser.empty()) {
    S().Fail(step, "Enter in the main window during the index run showed no results browser");
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The results on show: saved through File > Save results as ... (the
    // keys wait in the queue until the search has answered).
    const std::string saved = S().Out() + "/results-during-first-index.xml";
    S().Focus(browser);
    S().Key({"alt+" + Accelerator(S().Text("BROWS_Mfile")), "Return"});
    const std::string dialog = S().FindWindow(kSaveResultsCaption, kWindowMs);
    if (dialog.empty()) {
      S().Fail(step, "File > " + S().Text("BROWS_Mfile_saveresults") + " opened no dialog during the index run");
    } else {
      S().Focus(dialog);
      S().Type(saved);
      S().Key({"Tab", "Home", "Return"});
      for (int i = 0; i < 300 && !fs::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      const bool still_running = WriterLockHeld(path[0]);
      S().Shot("first-index-results");
      const std::string after = WindowShot(main, "first-index-main-3");
      if (!fs::exists(saved)) {
        S().Fail(step, "the browser saved no results during the index run");
      } else {
        const size_t found = ReportPaths(Read(saved)).size();
        // Some documents, not all: the search read a commit of the run, not
        // the zone after it.
        EXPECT_GT(found, 0u) << "no result during the index run";
        EXPECT_LT(found, static_cast<size_t>(kBulkDocs)) << "the search answered only after the run";
        // The search, the menu, the dialog and the typed path within seconds
        // (a search that waited for the run's end would take the whole run).
        EXPECT_LT(took, 20.0) << "from Enter to the saved results";
        std::printf("[ NOTE     ] %zu results %.1f s after Enter, the run %s\n", found, took,
                    still_running ? "still going" : "over");
      }
      // And meanwhile: the gauge moved on while the search ran.
      EXPECT_NE(Read(before), Read(after)) << "the main window did not repaint while the search ran";
    }
  }
  // The run ends, with every document.
  for (int i = 0; i < kIndexMs / 200 && WriterLockHeld(path[0]); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EndProgram(step);
  S().Run({"/bin/kill", wm_pid});
  const e2e::RunResult all = S().Run({S().Bin("fwtool"), "search", kBulkZone, kBulkWord, "--limit", "1"}, 60000);
  EXPECT_TRUE(Contains(all.out, "total " + std::to_string(kBulkDocs) + "\n")) << all.out << all.err;
}

// ---------------------------------------------------------------------------
// A search beside another process's update that stands still

namespace {

constexpr int kHeldDocs = 2000;
constexpr const char* kHeldZone = "Held";
constexpr const char* kHeldWord = "bandicoot";

// Writes kHeldDocs texts holding the word into folder as the user, each
// with "round" in it, so that a second round changes every one.
bool WriteHeldTexts(const std::string& folder, const std::string& round) {
  const e2e::RunResult r = S().Run(
      {"/bin/sh", "-c",
       "for d in $(seq 0 19); do mkdir -p \"$0/d$d\"; done; "
       "awk -v dir=\"$0\" -v n=\"$1\" -v word=\"$2\" -v round=\"$3\" 'BEGIN { "
       "for (i = 0; i < n; i++) { f = sprintf(\"%s/d%d/doc%04d.txt\", dir, i % 20, i); "
       "print word \" \" round \" doc\" i > f; close(f) } }'",
       folder, std::to_string(kHeldDocs), kHeldWord, round},
      120000);
  return r.code == 0;
}

// Whether process pid holds the zone's readers' lock alone (a writer in the
// middle of a transaction), as /proc/locks shows it.
bool HoldsReadersLock(const std::string& folder, const std::string& pid) {
  struct stat st {};
  if (stat((folder + "/reader.lock").c_str(), &st) != 0) return false;
  const std::string locks = Read("/proc/locks");
  const std::string held = "FLOCK  ADVISORY  WRITE " + pid + " ";
  for (size_t at = locks.find(held); at != std::string::npos; at = locks.find(held, at + 1)) {
    const std::string line = locks.substr(at, locks.find('\n', at) - at);
    if (Contains(line, ":" + std::to_string(st.st_ino) + " ")) return true;
  }
  return false;
}

// The results browser's statistics band as the user reads it: its top is
// the first row of the band's colour (#99CCEE) down the window's left part;
// its second line (the counts, or what a search says instead) is selected
// with three clicks and read back from the primary selection.
std::string BandLine(const std::string& browser, const std::string& name) {
  const std::string shot = WindowShot(browser, name);
  const e2e::RunResult column = Session::RunHere({"convert", shot, "-crop", "1x600+20+0", "+repage", "txt:-"});
  int top = -1;
  std::istringstream rows(column.out);
  for (std::string row; std::getline(rows, row) && top < 0;)
    if (Contains(row, "#99CCEE")) top = std::atoi(row.c_str() + row.find(',') + 1);
  if (top < 0) return "(no statistics band in " + shot + ")";
  S().Run({"xdotool", "mousemove", "--window", browser, "20", std::to_string(top + 28), "click", "--repeat", "3",
           "--delay", "80", "1"},
          10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const e2e::RunResult said = S().Run({"xclip", "-o", "-selection", "primary"}, 10000);
  return said.code == 0 ? said.out : "(nothing selected)";
}

// The band's second line once it begins with words, read again and again
// until timeout_ms; what it said last when it never did.
std::string WaitForBandLine(const std::string& browser, const std::string& name, const std::string& words,
                            int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string line = BandLine(browser, name);
    if (line.rfind(words, 0) == 0 || std::chrono::steady_clock::now() >= until) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

// Another process's update of a zone (fwtool zone index, one transaction)
// stopped with SIGSTOP while it holds the zone; a query typed into the main
// window: the results browser says, where the results come, that the zone
// is being updated and the search waits for its next commit; View > Stop
// ends the search, and the band says it was stopped (no "Found: 0"). The
// writer then goes on to its end.
TEST(E2e, SearchBesideAStoppedUpdateSaysSoAndStops) {
  REQUIRE_SESSION();
  const std::string step = "search beside a stopped update";
  if (Session::RunHere({"/bin/sh", "-c", "command -v openbox"}).code != 0) GTEST_SKIP() << "no openbox";
  EndProgram(step);
  const std::string held = S().Home() + "/Held";
  ASSERT_TRUE(WriteHeldTexts(held, "first"));
  const e2e::RunResult create = S().Run({S().Bin("fwtool"), "zone", "create", kHeldZone, "--place", held}, 60000);
  ASSERT_EQ(create.code, 0) << create.out << create.err;
  const e2e::RunResult index = S().Run({S().Bin("fwtool"), "zone", "index", kHeldZone}, 120000);
  ASSERT_EQ(index.code, 0) << index.out << index.err;
  const std::vector<std::string> path = ZoneListLines(kHeldZone, "Path=");
  ASSERT_EQ(path.size(), 1u);
  S().Run({S().Bin("fwtool"), "reg", "set", "HKCU", "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0\\Config\\Common",
           "CurrentBase", "sz", kHeldZone});
  // Every text changes; the update stores them again in one transaction,
  // and stands still once it holds the readers' lock.
  ASSERT_TRUE(WriteHeldTexts(held, "second"));
  const e2e::RunResult started = S().Run(
      {"/bin/sh", "-c", "FW_COMMIT_EVERY=1000000 setsid \"$0\" zone index \"$1\" >/dev/null 2>&1 & echo $!",
       S().Bin("fwtool"), kHeldZone});
  const std::string writer = started.out.substr(0, started.out.find('\n'));
  ASSERT_FALSE(writer.empty()) << started.err;
  bool holds = false;
  for (int i = 0; i < 60000 && !holds; ++i) {
    holds = HoldsReadersLock(path[0], writer);
    if (!holds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(holds) << "fwtool zone index never held the readers' lock";
  ASSERT_EQ(kill(std::atoi(writer.c_str()), SIGSTOP), 0);

  const e2e::RunResult wm = S().Run({"/bin/sh", "-c", "openbox >/dev/null 2>&1 & echo $!"});
  const std::string wm_pid = wm.out.substr(0, wm.out.find('\n'));
  const auto finish = [&] {
    kill(std::atoi(writer.c_str()), SIGCONT);
    for (int i = 0; i < kIndexMs / 200 && WriterLockHeld(path[0]); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EndProgram(step);
    S().Run({"/bin/kill", wm_pid});
  };
  ASSERT_TRUE(S().StartProgram());
  const std::string browser = SearchFromMainWindow(step, kHeldWord);
  if (browser.empty()) {
    finish();
    return;
  }
  // The words come after a second of waiting (the search waits up to a
  // minute for the zone).
  const std::string wait_text = S().Text("BROWS_SearchWaitZone");
  const std::string wait_words = wait_text.substr(0, wait_text.find('%'));
  const std::string waiting = WaitForBandLine(browser, "stopped-update-browser-wait", wait_words, 30000);
  S().Shot("stopped-update-wait");
  EXPECT_EQ(waiting.rfind(wait_words, 0), 0u)
      << "the browser did not say that the zone is being updated: its band says \"" << waiting << "\"";
  EXPECT_TRUE(WriterLockHeld(path[0]));
  // View > Stop, by its keys.
  S().Focus(browser);
  S().Key({"alt+" + Accelerator(S().Text("BROWS_Mview")), Accelerator(S().Text("BROWS_Mview_stop"))});
  const std::string stopped_text = S().Text("BROWS_SearchStopped");
  const std::string stopped = WaitForBandLine(browser, "stopped-update-browser-stopped", stopped_text, kWindowMs);
  S().Shot("stopped-update-stopped");
  EXPECT_EQ(stopped, stopped_text) << "after Stop the band says \"" << stopped << "\"";
  finish();
  // The update went on to its end: the texts of the second round are found.
  const e2e::RunResult all =
      S().Run({S().Bin("fwtool"), "search", kHeldZone, "second", "--limit", "1"}, 60000);
  EXPECT_TRUE(Contains(all.out, "total " + std::to_string(kHeldDocs) + "\n")) << all.out << all.err;
}
