// The document commands of a result frame over records stored in the test
// and a source that answers its open command: the open table (what the
// source gave x how -> the desktop call), the open-with chooser, commands of
// a source that must not run, go to document, Delete (plain documents, mail
// whose shown folder and name are another file, read-only zones, files that
// cannot be deleted), the menus' states, and a file with shell characters
// opened through the session's desktop (a fake xdg-open).
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/Desktopcalls.h"
#include "browser/Docframe.h"
#include "browser/Openwith.h"
#include "browser/Savedialog.h"
#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "search/Qxcommands.h"
#include "search/Qxholders.h"
#include "search/Qxtexts.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/browser/RecordingDesktop.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

using fwtest::NoMain;

// What the test source answers for a chain: its open command and temporary
// file (tbDDExtraInfo), and the file and type of the item (tbDescs).
struct Answer {
  std::string open_command, tempory_file, explore_application, desc, type;
};
std::map<std::string, Answer> g_answers;
int g_extra_asked = 0;

class OpenSource : public IQXDataSource {
 public:
  virtual ~OpenSource() = default;
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Connect(const char*) override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) {
      set->Flags = DS_PERSISTENT | DS_COMPLETE;
      set->RData = new QXRecBlock();
      set->FieldCount = 2;
      if (set->Name.empty())
        for (const char* table : {"tbDDExtraInfo", "tbDescs"}) set->RData->AddFieldInfo(table, CMD_INFO | CMD_SELECT);
      return 1;
    }
    set->RData = new QXRecBlock("RData");
    // The open command is asked by the chain, the item by its path.
    const bool extra = set->Table == "tbDDExtraInfo";
    const QXRecString* where = set->Where ? set->Where->Find(extra ? "Desc" : "Name") : nullptr;
    std::string key = where ? where->Value : std::string();
    if (!key.empty() && key.back() == '|') key.pop_back();
    if (!extra) key = "QXOpenTest|" + key;
    const Answer a = g_answers[key];
    if (extra) {
      ++g_extra_asked;
      set->RData->AddField("OpenCommand", a.open_command);
      set->RData->AddField("TemporyFile", a.tempory_file);
      set->RData->AddField("ExploreApplication", a.explore_application);
    } else {
      set->RData->AddField("Desc", a.desc);
      set->RData->AddField("Type", a.type);
    }
    set->FieldCount = 1;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

class FrameCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    main_ = new NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    ASSERT_TRUE(ui_->DataModule()->CreateBase("Docs", "", "", "QXDataServer46", "Documents"));
    RegisterBuiltinSource("QXOpenTest", [] { return static_cast<IQXDataSource*>(new OpenSource()); },
                          [](IQXDataSource* o) { delete static_cast<OpenSource*>(o); });
  }
  static void TearDownTestSuite() {
    RemoveKeptFiles();
    UInterface = nullptr;
    delete ui_;
    delete main_;
    delete env_;
    ResetLanguage();
  }
  void SetUp() override {
    BrowserBusy = false;
    ui_->DataModule()->Zones->Find("Docs")->Flags = 0;
    g_answers.clear();
    g_extra_asked = 0;
    box_ = std::make_unique<QScrollArea>();
    box_->setWidgetResizable(true);
    auto* inner = new QWidget();
    inner->setLayout(new QVBoxLayout());
    box_->setWidget(inner);
    box_->resize(700, 500);
    box_->show();
    desktop_ = std::make_unique<fwtest::RecordingDesktop>();
    desktop_->types = {{".txt", "text/plain"}, {".eml", "message/rfc822"}};
    desktop_->apps["text/plain"] = {{"editor.desktop", "/a/editor.desktop", "Editor", "editor --new %f"},
                                    {"viewer.desktop", "/a/viewer.desktop", "Viewer", "viewer"}};
  }
  void TearDown() override {
    frames_.clear();
    box_.reset();
    desktop_.reset();
  }

  uint32_t Put(const std::string& dd, const Fields& fields) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Docs"));
    TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage RData VALUES( DD:? )", QXStrings{dd});
    const int id = TheKernel->GetConnectionResult(zc.get());
    EXPECT_GT(id, 0);
    for (const auto& [name, value] : fields)
      TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage IDD,RData VALUES( ?," + name + ":? )",
                         QXStrings{std::to_string(id), value});
    return static_cast<uint32_t>(id);
  }
  // Whether the zone still holds the document as an active one.
  static bool Exists(uint32_t id) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Docs"));
    const QXKernelAnswer a = TheDataModule->KernelCommand(kKindIsActive, zc.get(), std::to_string(id));
    const QXSetHolder set(*TheDataModule, a.Set);
    return set && set->IDs && set->IDs->Count() > 0;
  }
  TQXDocFrame& Load(uint32_t id) {
    auto frame = std::make_unique<TQXDocFrame>(box_->widget());
    box_->widget()->layout()->addWidget(frame.get());
    frame->Arrange(0);
    frame->show();
    frame->LoadDocument("Docs", id, nullptr, 200);
    frames_.push_back(std::move(frame));
    return *frames_.back();
  }
  // Opens with how where the chooser shows: its rows, and the row pick
  // (-1: Cancel) is started.
  std::vector<std::string> OpenAndChoose(TQXDocFrame& f, int how, int pick) {
    std::vector<std::string> rows;
    fwtest::WhenShown("FOpenWith", [&rows, pick](QWidget* w) {
      auto* list = w->findChild<QListWidget*>("lvPrograms");
      for (int i = 0; i < list->count(); ++i) rows.push_back(FromQString(list->item(i)->text()));
      if (pick < 0) {
        w->findChild<QPushButton*>("btCancel")->click();
        return;
      }
      list->setCurrentRow(pick);
      w->findChild<QPushButton*>("btOK")->click();
    });
    f.OpenDocument(how);
    return rows;
  }
  std::string File(const std::string& rel, const std::string& text = "x\n") { return env_->WriteFile(rel, text); }
  // The viewer beside the program: an executable of the program's folder.
  std::string Viewer() {
    const std::string v = env_->WriteFile("program/Mailpane", "#!/bin/sh\nexit 0\n");
    chmod(v.c_str(), 0755);
    return v;
  }

  static fwtest::TestEnv* env_;
  static NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<QScrollArea> box_;
  std::unique_ptr<fwtest::RecordingDesktop> desktop_;
  std::vector<std::unique_ptr<TQXDocFrame>> frames_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* FrameCommands::env_ = nullptr;
NoMain* FrameCommands::main_ = nullptr;
QXUInterface* FrameCommands::ui_ = nullptr;

TEST_F(FrameCommands, OpenTable) {
  const std::string viewer = Viewer();
  const std::string command = "\"" + viewer + "\" \"Personal\\\\00AB\"";
  const std::string plain = File("docs/plain doc.txt");
  const std::string item = File("docs/item.txt");
  const std::string temp = File("tmp-parts/part.txt");
  // Source kind 0 (a converter): never asked; the file's association.
  const uint32_t converter = Put("QXText|" + plain + "|", {{"NAME", "plain doc.txt"}});
  // The source's command and temporary file.
  g_answers["QXOpenTest|box"] = {command, temp, "", "", ""};
  const uint32_t both = Put("QXOpenTest|box|", {{"NAME", "message"}});
  // The source's command only, and an item the source names by a path that
  // is no file (as a mail-store source does): the command opens it; there
  // is no file to open with another program.
  const std::string store_item = "Microsoft Outlook\\Personal\\Inbox\\0_00AB.MAPIMSG";
  g_answers["QXOpenTest|" + store_item] = {command, "", "", store_item, ".MAPIMSG"};
  const uint32_t only = Put("QXOpenTest|" + store_item + "|", {{"NAME", "message"}});
  // The source's command, and a file resolved through the source.
  g_answers["QXOpenTest|" + item] = {command, "", "", item, ".TXT"};
  const uint32_t with_file = Put("QXOpenTest|" + item + "|", {{"NAME", "item.txt"}});
  const std::string run_viewer = "start " + viewer + "|Personal\\00AB";

  struct Case {
    uint32_t id;
    int how;
    std::string call;  // the one desktop call; "chooser X" when the chooser offered X
  } cases[] = {
      {converter, TQXDocFrame::kOpen, "open " + plain},
      {converter, TQXDocFrame::kOpenNewWindow, "start editor|--new|" + plain},
      {converter, TQXDocFrame::kOpenWith, "start editor|--new|" + plain},
      {both, TQXDocFrame::kOpen, run_viewer},
      {both, TQXDocFrame::kOpenNewWindow, run_viewer},
      {both, TQXDocFrame::kOpenWith, "start editor|--new|<kept part.txt>"},
      {only, TQXDocFrame::kOpen, run_viewer},
      {only, TQXDocFrame::kOpenNewWindow, run_viewer},
      {only, TQXDocFrame::kOpenWith, ""},
      {with_file, TQXDocFrame::kOpen, run_viewer},
      {with_file, TQXDocFrame::kOpenNewWindow, run_viewer},
      {with_file, TQXDocFrame::kOpenWith, "start editor|--new|" + item},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " how " + std::to_string(c.how));
    desktop_->calls.clear();
    TQXDocFrame& f = Load(c.id);
    ASSERT_EQ(f.Loaded(), 1);
    boxes_.boxes.clear();
    if (c.call.empty()) {
      // No file: no chooser, nothing started, and the user is told.
      f.OpenDocument(c.how);
      EXPECT_EQ(desktop_->calls, std::vector<std::string>{});
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      EXPECT_EQ(boxes_.boxes[0].text, "The file of this document cannot be found.");
      continue;
    }
    if (c.how == TQXDocFrame::kOpenWith) {
      EXPECT_EQ(OpenAndChoose(f, c.how, 0), (std::vector<std::string>{"Editor", "Viewer", "Other program..."}));
    } else {
      f.OpenDocument(c.how);
    }
    ASSERT_EQ(desktop_->calls.size(), 1u);
    if (const size_t kept = c.call.find("<kept "); kept != std::string::npos) {
      // A file the source gave goes to the program as a private copy of
      // its own.
      const std::string prefix = c.call.substr(0, kept);
      const std::string name = c.call.substr(kept + 6, c.call.size() - kept - 7);
      ASSERT_EQ(desktop_->calls[0].compare(0, prefix.size(), prefix), 0) << desktop_->calls[0];
      const std::string copy = desktop_->calls[0].substr(prefix.size());
      EXPECT_NE(copy, temp);
      EXPECT_EQ(std::filesystem::path(copy).filename(), name);
      EXPECT_TRUE(std::filesystem::is_regular_file(copy));
    } else {
      EXPECT_EQ(desktop_->calls[0], c.call);
    }
  }
  // The converter's documents never asked the source; Save As copies the
  // temporary file of the source that gave one.
  Load(converter);
  const int asked = g_extra_asked;
  frames_.back()->OpenDocument(TQXDocFrame::kOpen);
  EXPECT_EQ(g_extra_asked, asked);
  const QXSaveDialog before = SaveDialog();
  std::string proposed;
  SaveDialog() = [&](QWidget*, const QString&, const std::string& p, const std::vector<std::string>&, int) {
    proposed = p;
    return QXSaveChoice{env_->Path("saved.txt"), 0};
  };
  File("tmp-parts/part.txt", "the part\n");
  Load(both).SaveAsClick();
  EXPECT_EQ(proposed, "part.txt");
  EXPECT_EQ(fwtest::TestEnv::ReadFile(env_->Path("saved.txt")), "the part\n");
  // An item that is no file is never offered as one.
  proposed.clear();
  boxes_.boxes.clear();
  Load(only).SaveAsClick();
  EXPECT_EQ(proposed, "");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "The file of this document cannot be found.");
  SaveDialog() = before;
}

TEST_F(FrameCommands, ChooserAndCommandsThatDoNotRun) {
  // No application for the type: the chooser offers only the other program.
  const std::string odd = File("docs/data.xyz");
  TQXDocFrame& f = Load(Put("QXText|" + odd + "|", {}));
  TFOpenWith::OtherProgram = [](QWidget*) { return std::string("/usr/bin/od"); };
  EXPECT_EQ(OpenAndChoose(f, TQXDocFrame::kOpen, 0), std::vector<std::string>{"Other program..."});
  EXPECT_EQ(desktop_->calls, std::vector<std::string>{"start /usr/bin/od|" + odd});
  desktop_->calls.clear();
  OpenAndChoose(f, TQXDocFrame::kOpenWith, -1);
  EXPECT_TRUE(desktop_->calls.empty());

  // Commands from a source run only as a program of the program's folder,
  // split without a shell; an explore program only as an executable file.
  Viewer();
  const std::string outside = File("bin/tool", "#!/bin/sh\n");
  chmod(outside.c_str(), 0755);
  for (const std::string& command : {std::string("/bin/sh -c 'touch /tmp/x'"), "\"" + outside + "\" a",
                                     std::string("Mailpane x"), std::string("rm -rf \"$HOME\"")}) {
    SCOPED_TRACE(command);
    desktop_->calls.clear();
    g_answers["QXOpenTest|cmd"] = {command, "tmp", "", "", ""};
    Load(Put("QXOpenTest|cmd|", {})).OpenDocument(TQXDocFrame::kOpen);
    EXPECT_TRUE(desktop_->calls.empty());
  }
  desktop_->calls.clear();
  g_answers["QXOpenTest|ex1"] = {"", "", outside, "", ""};
  Load(Put("QXOpenTest|ex1|", {})).GoToDocument();
  g_answers["QXOpenTest|ex2"] = {"", "", "explorer.exe /e,c:\\", "", ""};
  Load(Put("QXOpenTest|ex2|", {})).GoToDocument();
  EXPECT_EQ(desktop_->calls, std::vector<std::string>{"start " + outside});
}

// A program that needs a terminal (Terminal=true) starts in the user's
// terminal, never detached where it shows nothing; without a terminal it is
// not offered.
TEST_F(FrameCommands, ProgramsThatNeedATerminal) {
  const std::string file = File("docs/notes.txt");
  const uint32_t id = Put("QXText|" + file + "|", {{"NAME", "notes.txt"}});
  desktop_->apps["text/plain"] = {{"vim.desktop", "/a/vim.desktop", "Vim", "vim %F", true},
                                  {"editor.desktop", "/a/editor.desktop", "Editor", "editor --new %f"}};
  const char* path_before = std::getenv("PATH");
  const std::string saved_path = path_before ? path_before : "";
  const std::string bin = env_->MakeDir("bin-without-terminal");
  setenv("PATH", bin.c_str(), 1);
  // No terminal: the chooser leaves vim out; a new window goes to the
  // desktop's opener.
  TQXDocFrame& f = Load(id);
  EXPECT_EQ(OpenAndChoose(f, TQXDocFrame::kOpenWith, -1), (std::vector<std::string>{"Editor", "Other program..."}));
  f.OpenDocument(TQXDocFrame::kOpenNewWindow);
  EXPECT_EQ(desktop_->calls, std::vector<std::string>{"open " + file});
  EXPECT_EQ(ExecArguments(desktop_->apps["text/plain"][0], file), std::vector<std::string>{});

  // The user's terminal on the PATH runs the program.
  const std::string terminal = env_->WriteFile("bin/x-terminal-emulator", "#!/bin/sh\nexit 0\n");
  chmod(terminal.c_str(), 0755);
  setenv("PATH", (env_->Path("bin") + ":" + saved_path).c_str(), 1);
  desktop_->calls.clear();
  EXPECT_EQ(OpenAndChoose(f, TQXDocFrame::kOpenWith, 0),
            (std::vector<std::string>{"Vim", "Editor", "Other program..."}));
  f.OpenDocument(TQXDocFrame::kOpenNewWindow);
  EXPECT_EQ(desktop_->calls, (std::vector<std::string>{"start " + terminal + "|-e|vim|" + file,
                                                       "start " + terminal + "|-e|vim|" + file}));
  // A name with blanks reaches the program as one argument: "-e" takes the
  // program and its arguments as separate arguments.
  const std::string blanks = File("docs/my notes for may.txt");
  TQXDocFrame& b = Load(Put("QXText|" + blanks + "|", {{"NAME", "my notes for may.txt"}}));
  desktop_->calls.clear();
  b.OpenDocument(TQXDocFrame::kOpenNewWindow);
  EXPECT_EQ(OpenAndChoose(b, TQXDocFrame::kOpenWith, 0), (std::vector<std::string>{"Vim", "Editor", "Other program..."}));
  EXPECT_EQ(desktop_->calls, (std::vector<std::string>{"start " + terminal + "|-e|vim|" + blanks,
                                                       "start " + terminal + "|-e|vim|" + blanks}));
  EXPECT_TRUE(boxes_.boxes.empty());
  // A name whose characters a shell would act on (a quote, a "$") never
  // goes to a terminal: the desktop's opener takes it, and a terminal
  // program chosen for it says it cannot be started.
  const std::string odd = File("docs/it's $HOME now.txt");
  TQXDocFrame& g = Load(Put("QXText|" + odd + "|", {{"NAME", "it's $HOME now.txt"}}));
  desktop_->calls.clear();
  g.OpenDocument(TQXDocFrame::kOpenNewWindow);
  EXPECT_EQ(desktop_->calls, std::vector<std::string>{"open " + odd});
  desktop_->calls.clear();
  EXPECT_EQ(OpenAndChoose(g, TQXDocFrame::kOpenWith, 0), (std::vector<std::string>{"Vim", "Editor", "Other program..."}));
  EXPECT_TRUE(desktop_->calls.empty());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, FormatText(LookupText("OPENWITH_CannotStart"), {"Vim", odd}));
  setenv("PATH", saved_path.c_str(), 1);
}

// A result whose file was deleted after the zone was updated: Open (the
// title, the menu, a new window, open with) says so in a warning and in the
// status bar, and starts nothing.
TEST_F(FrameCommands, AResultWhoseFileIsGoneSaysSo) {
  const std::string file = File("docs/gone soon.txt");
  TQXDocFrame& f = Load(Put("QXText|" + file + "|", {{"NAME", "gone soon.txt"}}));
  ASSERT_EQ(f.Loaded(), 1);
  std::remove(file.c_str());
  QString status;
  QObject::connect(&f, &TQXDocFrame::StatusText, [&](const QString& t) { status = t; });
  const std::string said = FormatText(LookupText("BROWS_FileGone"), {file});
  for (int how : {TQXDocFrame::kOpen, TQXDocFrame::kOpenNewWindow, TQXDocFrame::kOpenWith}) {
    SCOPED_TRACE(how);
    boxes_.boxes.clear();
    status.clear();
    desktop_->calls.clear();
    f.OpenDocument(how);
    EXPECT_TRUE(desktop_->calls.empty());
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].kind, fwtest::RecordingMessages::Box::kWarning);
    EXPECT_EQ(boxes_.boxes[0].text, said);
    EXPECT_EQ(FromQString(status), said);
  }
}

TEST_F(FrameCommands, GoToDocumentUsesTheChain) {
  const std::string box = File("mail/box.eml");
  // A part inside a container: the container's folder, whatever FOLDER shows.
  TQXDocFrame& part = Load(Put("QXOpenTest|" + box + "|QXText|part 1.txt|",
                               {{"FOLDER", env_->Path("elsewhere")}, {"NAME", "part 1.txt"}, {"SCHEMA", "FOLDER/L|NAME/B"}}));
  part.GoToDocument();
  // A left click on the link cell does the same; a right click on the NAME
  // row opens the file menu, not the folder menu.
  const QRect cell = part.FieldGrid()->visualItemRect(part.FieldGrid()->item(0, TQXDocFrame::kValueColumn));
  part.sgMouseDown(0, TQXDocFrame::kValueColumn, Qt::LeftButton, cell.center());
  EXPECT_EQ(desktop_->calls, (std::vector<std::string>{"explore " + env_->Path("mail"), "explore " + env_->Path("mail")}));
  part.sgMouseDown(1, TQXDocFrame::kValueColumn, Qt::RightButton, QPoint(10, 10));
  EXPECT_TRUE(part.FileMenu()->isVisible());
  part.FileMenu()->hide();
  part.sgMouseDown(0, TQXDocFrame::kValueColumn, Qt::RightButton, QPoint(10, 10));
  EXPECT_TRUE(part.FolderMenu()->isVisible());
  part.FolderMenu()->hide();
}

TEST_F(FrameCommands, DeleteAndMenuStates) {
  // A plain document: record and file gone, the frame marked.
  const std::string plain = File("del/a.txt");
  const uint32_t a = Put("QXText|" + plain + "|", {{"NAME", "a.txt"}, {"FOLDER", env_->Path("del")}, {"TXT", "t"}});
  TQXDocFrame& fa = Load(a);
  fa.pmFilePopup();
  EXPECT_TRUE(fa.DeleteAction()->isVisible());
  EXPECT_TRUE(fa.DeleteAction()->isEnabled());
  for (QAction* item :
       {fa.OpenAction(), fa.OpenNewWindowAction(), fa.OpenWithAction(), fa.GoToDocumentAction(), fa.SaveAsAction()})
    EXPECT_TRUE(item->isEnabled());
  fa.DeleteClick();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].kind, fwtest::RecordingMessages::Box::kConfirm);
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_EQ(fa.Title()->text(), "DELETED.");
  EXPECT_TRUE(fa.Deleted());
  EXPECT_TRUE(fa.TextBox()->isHidden());

  // Mail whose shown folder and name are another existing file: only the
  // message's own file goes.
  const std::string message = File("mail/m.eml");
  const std::string other = File("other/keep.txt");
  const uint32_t m = Put("QXText|" + message + "|", {{"NAME", "keep.txt"}, {"FOLDER", env_->Path("other")}});
  Load(m).DeleteClick();
  EXPECT_FALSE(Exists(m));
  EXPECT_FALSE(std::filesystem::exists(message));
  EXPECT_TRUE(std::filesystem::exists(other));

  // Cancelled: nothing happens.
  boxes_.confirm_reply = false;
  const std::string kept = File("del/b.txt");
  const uint32_t b = Put("QXText|" + kept + "|", {});
  Load(b).DeleteClick();
  EXPECT_TRUE(Exists(b));
  EXPECT_TRUE(std::filesystem::exists(kept));
  boxes_.confirm_reply = true;

  // A file that cannot be deleted: a warning, and no "DELETED.".
  boxes_.boxes.clear();
  TQXDocFrame& fu = Load(Put("QXText|/proc/version|", {{"NAME", "version"}}));
  fu.DeleteClick();
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].kind, fwtest::RecordingMessages::Box::kWarning);
  EXPECT_NE(fu.Title()->text(), "DELETED.");
  EXPECT_TRUE(std::filesystem::exists("/proc/version"));

  // Read-only zone: no Delete item, and the command does nothing.
  ui_->DataModule()->Zones->Find("Docs")->Flags = kZoneReadOnly;
  const std::string ro = File("del/c.txt");
  const uint32_t c = Put("QXText|" + ro + "|", {});
  TQXDocFrame& fc = Load(c);
  fc.pmFilePopup();
  EXPECT_FALSE(fc.DeleteAction()->isVisible());
  fc.DeleteClick();
  EXPECT_TRUE(Exists(c));
  ui_->DataModule()->Zones->Find("Docs")->Flags = 0;

  // Not loaded (no such record): only Save As, which finds no file.
  TQXDocFrame& none = Load(999999);
  EXPECT_EQ(none.Loaded(), 0);
  none.pmFilePopup();
  for (QAction* item : {none.OpenAction(), none.OpenNewWindowAction(), none.OpenWithAction(), none.GoToDocumentAction(),
                        none.DeleteAction()})
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  EXPECT_TRUE(none.SaveAsAction()->isEnabled());
  boxes_.boxes.clear();
  none.SaveAsClick();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, LookupText("MSG"));

  // Copy and select all in the text area.
  TQXDocFrame& ft = Load(Put("QXText|" + kept + "|", {{"TXT", "Some words to copy."}}));
  ft.pmEditPopup();
  EXPECT_FALSE(ft.CopyAction()->isEnabled());
  ft.SelectAllClick();
  ft.pmEditPopup();
  EXPECT_TRUE(ft.CopyAction()->isEnabled());
  ft.CopyClick();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Some words"));
}

TEST_F(FrameCommands, ShellCharactersReachTheOpenerAsOneArgument) {
  desktop_.reset();  // the session's desktop, with a fake xdg-open
  const std::string runs = env_->MakeDir("runs");
  const std::string script = env_->WriteFile(
      "bin/xdg-open", "#!/bin/sh\nf=$(mktemp '" + runs +
                          "/run.XXXXXX')\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f.part\"\n"
                          "echo end >> \"$f.part\"\nmv \"$f.part\" \"$f\"\n");
  chmod(script.c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (env_->Path("bin") + ":" + old_path).c_str(), 1);
  const char* old_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string saved_dirs = old_dirs ? old_dirs : "";
  setenv("XDG_DATA_DIRS", env_->MakeDir("nodata").c_str(), 1);
  // The session knows text files and an editor for them.
  env_->WriteFile("home/.local/share/mime/globs2", "50:text/plain:*.txt\n");
  env_->WriteFile("home/.local/share/applications/editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %f\n");
  env_->WriteFile("home/.config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n");

  const std::string nasty = File("docs/a b;$(id)'\".txt");
  TQXDocFrame& f = Load(Put("QXText|" + nasty + "|", {}));
  f.OpenDocument(TQXDocFrame::kOpen);
  std::string log;
  for (int i = 0; i < 500 && log.empty(); ++i) {
    for (const auto& e : std::filesystem::directory_iterator(runs)) {
      if (e.path().extension() == ".part") continue;
      const std::string run = fwtest::TestEnv::ReadFile(e.path().string());
      if (run.size() >= 4 && run.compare(run.size() - 4, 4, "end\n") == 0) log = run;
    }
    if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(log, nasty + "\nend\n");
  setenv("PATH", old_path.c_str(), 1);
  setenv("XDG_DATA_DIRS", saved_dirs.c_str(), 1);
  if (!old_dirs) unsetenv("XDG_DATA_DIRS");
}

}  // namespace
