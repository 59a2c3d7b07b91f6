// The document frame over a zone of a real mail store (enron.pst), made and
// indexed with fwtool: each kind of result (a message, an attachment) with
// each command, and what the desktop is asked to do (recorded by the desktop
// seam). A message opens in the viewer, is written out as a file that a mail
// reader parses for Open with and Save as, and shows its subject; an
// attachment opens as its own file and shows and opens its message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "winbase/Browserflags.h"
#include "browser/Desktopcalls.h"
#include "browser/Docframe.h"
#include "browser/Savedialog.h"
#include "core/Qxkernel.h"
#include "search/Qxcommands.h"
#include "search/Qxholders.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/browser/RecordingDesktop.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace {

constexpr const char* kSubject = "Sending customer information from ENVISION";
constexpr const char* kAttachment = "envision_printing.doc";

int RunFwtool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out, err;
  const int rc = fwtest::RunProgram(argv, &out, "", &err);
  if (rc != 0) std::fprintf(stderr, "%s%s", out.c_str(), err.c_str());
  return rc;
}

// What Python's email package reads from a message file: the subject, then
// one line per attachment, its file name and decoded size.
std::string ParsedByPython(const std::string& file) {
  std::string out, err;
  const int rc = fwtest::RunProgram(
      {"/usr/bin/python3", "-c",
       "import email, sys\n"
       "from email import policy\n"
       "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
       "print(m['Subject'])\n"
       "for p in m.walk():\n"
       "    if p.get_filename(): print(p.get_filename(), len(p.get_payload(decode=True)))\n",
       file},
      &out, "", &err);
  return rc == 0 ? out : "python3 failed: " + err;
}

class MailResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    const std::string pst = fwtest::EnronPst();
    if (pst.empty()) return;
    const std::string store = env_->Path("enron.pst");
    std::filesystem::copy_file(pst, store);
    if (RunFwtool({"mail", "add", store}) != 0 ||
        RunFwtool({"zone", "create", "Mail", "--mail-place", "Microsoft Outlook\\Personal folders"}) != 0 ||
        RunFwtool({"zone", "index", "Mail"}) != 0)
      return;
    InitProgramValues();
    ResetLanguage();
    main_ = new fwtest::NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    // The viewer beside the program: an executable of the program's folder.
    viewer_ = env_->WriteFile("program/Mailpane", "#!/bin/sh\nexit 0\n");
    chmod(viewer_.c_str(), 0755);
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Mail"));
    for (const auto& [id, chain] : fwtest::ActiveDocuments(*ui_->DataModule(), "Mail")) {
      if (chain.ends_with(".MAPIMSG|") &&
          fwtest::FirstValue(*ui_->DataModule(), zc.get(), kKindDocumentField, id, "SUBJ") == kSubject) {
        message_ = id;
        entry_ = chain.substr(chain.rfind('\\') + 1, chain.size() - chain.rfind('\\') - 10);
      }
      if (chain.ends_with(std::string("|QXMime|//") + kAttachment + "|")) attachment_ = id;
    }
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
    if (!ui_ || !message_ || !attachment_) GTEST_FAIL() << "the mail zone could not be made";
    BrowserBusy = false;
    box_ = std::make_unique<QScrollArea>();
    box_->setWidgetResizable(true);
    auto* inner = new QWidget();
    inner->setLayout(new QVBoxLayout());
    box_->setWidget(inner);
    box_->resize(700, 500);
    box_->show();
    desktop_ = std::make_unique<fwtest::RecordingDesktop>();
    desktop_->types = {{".eml", "message/rfc822"}, {".doc", "application/msword"}};
    desktop_->apps["message/rfc822"] = {{"reader.desktop", "/a/reader.desktop", "Reader", "reader %f"}};
    desktop_->apps["application/msword"] = {{"writer.desktop", "/a/writer.desktop", "Writer", "writer %f"}};
  }
  void TearDown() override {
    frames_.clear();
    box_.reset();
    desktop_.reset();
  }

  TQXDocFrame& Load(uint32_t id) {
    auto frame = std::make_unique<TQXDocFrame>(box_->widget());
    box_->widget()->layout()->addWidget(frame.get());
    frame->Arrange(0);
    frame->show();
    frame->LoadDocument("Mail", id, nullptr, 200);
    frames_.push_back(std::move(frame));
    return *frames_.back();
  }
  // The one file the last call hands a program ("start reader|FILE",
  // "open FILE").
  std::string HandedFile() const {
    if (desktop_->calls.size() != 1) return "calls: " + std::to_string(desktop_->calls.size());
    const std::string& c = desktop_->calls[0];
    const size_t bar = c.rfind('|');
    return bar != std::string::npos ? c.substr(bar + 1) : c.substr(c.find(' ') + 1);
  }

  static fwtest::TestEnv* env_;
  static fwtest::NoMain* main_;
  static QXUInterface* ui_;
  static std::string viewer_, entry_;
  static uint32_t message_, attachment_;
  std::unique_ptr<QScrollArea> box_;
  std::unique_ptr<fwtest::RecordingDesktop> desktop_;
  std::vector<std::unique_ptr<TQXDocFrame>> frames_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* MailResults::env_ = nullptr;
fwtest::NoMain* MailResults::main_ = nullptr;
QXUInterface* MailResults::ui_ = nullptr;
std::string MailResults::viewer_, MailResults::entry_;
uint32_t MailResults::message_ = 0, MailResults::attachment_ = 0;

}  // namespace

TEST_F(MailResults, EachKindOfResultWithEachCommand) {
  const std::string viewer = "start " + viewer_ + "|Personal folders\\" + entry_;
  const std::string message_file = "<a message file>";
  const std::string attachment_file = "<the attachment's file>";
  enum Command { kOpen, kOpenNewWindow, kOpenWith, kSaveAs, kGoTo, kTitle };
  struct Case {
    const char* what;
    uint32_t id;
    Command command;
    std::string call;  // the one desktop call; a file it names is checked by kind
  } cases[] = {
      {"message, title click", message_, kTitle, viewer},
      {"message, Open", message_, kOpen, viewer},
      {"message, Open in new window", message_, kOpenNewWindow, viewer},
      {"message, Open with", message_, kOpenWith, "start reader|" + message_file},
      {"message, Save as", message_, kSaveAs, ""},
      {"message, Go to document", message_, kGoTo, ""},
      {"attachment, Open", attachment_, kOpen, "open " + attachment_file},
      {"attachment, Open with", attachment_, kOpenWith, "start writer|" + attachment_file},
      {"attachment, its folder's link", attachment_, kGoTo, viewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_->calls.clear();
    TQXDocFrame& f = Load(c.id);
    ASSERT_EQ(f.Loaded(), 1);
    std::string saved;
    switch (c.command) {
      case kTitle:
        emit f.TitleClicked(&f);
        break;
      case kOpen:
        f.OpenDocument(TQXDocFrame::kOpen);
        break;
      case kOpenNewWindow:
        f.OpenDocument(TQXDocFrame::kOpenNewWindow);
        break;
      case kOpenWith:
        fwtest::WhenShown("FOpenWith", [](QWidget* w) {
          w->findChild<QListWidget*>("lvPrograms")->setCurrentRow(0);
          w->findChild<QPushButton*>("btOK")->click();
        });
        f.OpenDocument(TQXDocFrame::kOpenWith);
        break;
      case kSaveAs: {
        const QXSaveDialog before = SaveDialog();
        std::string proposed;
        SaveDialog() = [&](QWidget*, const QString&, const std::string& p, const std::vector<std::string>&, int) {
          proposed = p;
          return QXSaveChoice{env_->Path("saved.eml"), 0};
        };
        f.SaveAsClick();
        SaveDialog() = before;
        EXPECT_EQ(proposed, std::string(kSubject) + ".eml");
        saved = env_->Path("saved.eml");
        break;
      }
      case kGoTo:
        f.GoToDocument();
        break;
    }
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text;
    boxes_.boxes.clear();
    if (c.call.empty()) {
      EXPECT_EQ(desktop_->calls, std::vector<std::string>{});
    } else if (c.call.ends_with(message_file) || c.call.ends_with(attachment_file)) {
      ASSERT_EQ(desktop_->calls.size(), 1u) << ::testing::PrintToString(desktop_->calls);
      const std::string prefix = c.call.substr(0, c.call.find('<'));
      EXPECT_TRUE(desktop_->calls[0].starts_with(prefix)) << desktop_->calls[0];
      const std::string file = HandedFile();
      if (c.call.ends_with(message_file)) {
        EXPECT_TRUE(file.ends_with(std::string("/") + kSubject + ".eml")) << file;
        saved = file;
      } else {
        EXPECT_EQ(std::filesystem::path(file).filename(), kAttachment);
        // The Word document itself: a compound file of its full size.
        EXPECT_EQ(fwtest::TestEnv::ReadFile(file).substr(0, 4), "\xD0\xCF\x11\xE0");
        EXPECT_EQ(std::filesystem::file_size(file), 20992u);
      }
    } else {
      EXPECT_EQ(desktop_->calls, std::vector<std::string>{c.call});
    }
    // A written-out message is a real message file: a mail reader finds its
    // subject and its attachment.
    if (!saved.empty()) {
      if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed (tools/setup-deps.sh)";
      EXPECT_EQ(ParsedByPython(saved), std::string(kSubject) + "\n" + kAttachment + " 20992\n");
    }
  }
}

TEST_F(MailResults, WhatAResultShows) {
  // A message is titled by its subject, not by its text's first line.
  TQXDocFrame& m = Load(message_);
  EXPECT_EQ(FromQString(m.findChild<QLabel*>("lbHead")->text()), kSubject);
  // An attachment's folder is its message (its folders and subject), not the
  // folder it was extracted into.
  TQXDocFrame& a = Load(attachment_);
  EXPECT_EQ(a.Field("FOLDER"),
            std::string("Top of Personal Folders\\lokay-m\\MLOKAY (Non-Privileged)\\Systems\\") + kSubject);
}
