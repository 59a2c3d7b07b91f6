// The message viewer Mailpane: its usage and its silent ends, the argument
// and window rules, its window over an in-memory store (headers, plain and
// HTML bodies with no outside content, attachments saved privately, opened
// and kept for the program that opens them, links that only web and mail
// addresses follow), a real message of enron.pst offscreen, and a second run
// that closes the first run's window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/TestEnv.h"
#include "viewer/Mailpane.h"
#include "viewer/MailpaneInstance.h"
#include "viewer/TFMailpane.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace mapi;

namespace {

// One QApplication for the whole program, offscreen.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[16] = "mailpane_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string Viewer() { return fwtest::BuildDir() + "/Mailpane"; }

std::string Id(const std::string& tail) { return std::string(4, '\0') + tail; }
std::string Text(const std::string& id) { return QXMapiEntry(id.size(), id.data()).Text; }

QString Field(QWidget& w, const char* name) {
  auto* e = w.findChild<QLineEdit*>(name);
  return e ? e->text() : QString("<missing>");
}
QString Body(QWidget& w) {
  auto* b = w.findChild<QTextBrowser*>("tbBody");
  return b ? b->toPlainText() : QString("<missing>");
}

// A started viewer, ended when the test is done with it.
class Child {
 public:
  explicit Child(const std::string& arg) {
    std::vector<std::string> args{Viewer(), arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the end; the exit status, or -1 when it did not end in time.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  bool Running() {
    int status = 0;
    return !ended_ && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

bool WaitForServer(int seconds) {
  const std::string path = MailpaneInstance::ServerName().toStdString();
  for (int i = 0; i < seconds * 20; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The entry text of the message of enron.pst with that subject.
std::string EnronEntry(QXMapi& store, const std::string& subject) {
  std::vector<std::unique_ptr<Folder>> pending;
  pending.push_back(store.Store->OpenFolder(store.Root->Identifier));
  while (!pending.empty()) {
    auto f = std::move(pending.back());
    pending.pop_back();
    if (!f) continue;
    std::vector<mapi::Row> rows;
    if (f->ContentsTable(rows))
      for (const auto& r : rows)
        for (const auto& v : r)
          if (v.Tag == PR_DISPLAY_NAME && v.Bytes == subject) return Text(r[0].Bytes);
    if (f->HierarchyTable(rows))
      for (const auto& r : rows) pending.push_back(store.Store->OpenFolder(r[0].Bytes));
  }
  return std::string();
}

class MailpaneTest : public ::testing::Test {
 protected:
  fwtest::TestEnv env_;
};

}  // namespace

TEST_F(MailpaneTest, UsageAndNothingToShowEndWithZero) {
  std::string out;
  EXPECT_EQ(fwtest::RunProgram({Viewer()}, &out), 0);
  EXPECT_EQ(out, "Fernwhistle Outlook Message Viewer.\r\nUse: Mailpane MessageID\r\n");
  // No mail store, an unknown store, an argument without "\": nothing is
  // shown, the program ends at once.
  for (const char* arg : {"Personal\\0_4142434400000000", "no separator", "\\"}) {
    EXPECT_EQ(fwtest::RunProgram({Viewer(), arg}, &out), 0) << arg;
    EXPECT_EQ(out, "") << arg;
  }
}

TEST_F(MailpaneTest, ArgumentAndWindowRules) {
  struct Case {
    std::string arg, store, entry;
  } cases[] = {
      {"Personal\\0_41", "Personal", "0_41"},
      {"a\\b\\c", "a", "b\\c"},
      {"only", "only", ""},
      {"Почта\\0_41", plat::Utf8ToCp1251("Почта"), "0_41"},  // typed UTF-8
      {"\xCF\xEE\xF7\xF2\xE0\\0_41", "\xCF\xEE\xF7\xF2\xE0", "0_41"},  // not UTF-8: taken as it is
  };
  for (const auto& c : cases) {
    const mailpane::Argument a = mailpane::SplitArgument(c.arg);
    EXPECT_EQ(a.Store, c.store) << c.arg;
    EXPECT_EQ(a.Entry, c.entry) << c.arg;
  }
  using R = mailpane::Rect;
  const R screen{0, 0, 1200, 900};
  EXPECT_EQ(mailpane::PlaceWindow(screen, {100, 100, 640, 480}), (R{0, 0, 800, 600}));
  EXPECT_EQ(mailpane::PlaceWindow(screen, {0, 0, 800, 600}), (R{0, 0, 800, 600}));   // already that wide
  EXPECT_EQ(mailpane::PlaceWindow(screen, {300, 50, 600, 300}), (R{300, 50, 600, 300}));  // its right edge is
  EXPECT_EQ(mailpane::PlaceWindow({10, 20, 1001, 700}, {10, 20, 100, 100}), (R{10, 20, 668, 467}));
}

TEST_F(MailpaneTest, WindowOverAnInMemoryStore) {
  fake::MailStore provider;
  fake::Installed installed(&provider);
  fake::Store& st = provider.AddStore("Personal");
  fake::Message& plain = st.messages[Id("PLAIN")];
  plain.props[PR_SUBJECT] = fake::Text(PR_SUBJECT, "Quarterly figures");
  plain.props[PR_SENT_REPRESENTING_NAME] = fake::Text(PR_SENT_REPRESENTING_NAME, plat::Utf8ToCp1251("Иван Петров"));
  plain.props[PR_DISPLAY_TO] = fake::Text(PR_DISPLAY_TO, "Ann; Bob");
  plain.props[PR_CLIENT_SUBMIT_TIME] = fake::Time(PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(1078650303));
  plain.props[PR_BODY] = fake::Text(PR_BODY, "The figures are attached.\r\nRegards");
  fake::Attachment evil;
  evil.props[PR_ATTACH_NUM] = fake::Long(PR_ATTACH_NUM, 0);
  evil.props[PR_ATTACH_METHOD] = fake::Long(PR_ATTACH_METHOD, 1);
  evil.props[PR_ATTACH_SIZE] = fake::Long(PR_ATTACH_SIZE, 4);
  evil.props[PR_ATTACH_LONG_FILENAME] = fake::Text(PR_ATTACH_LONG_FILENAME, "../../evil");
  evil.data = "EVIL";
  plain.attachments.push_back(evil);
  fake::Message& html = st.messages[Id("HTML")];
  html.streams[PR_BODY_HTML] =
      "<html><head><meta charset=\"windows-1251\"></head><body><p>Hello <b>\xEC\xE8\xF0</b></p>"
      "<img src=\"http://example.com/track.png\"><img src=\"file:///etc/hostname\"></body></html>";

  mailpane::Opened opened;
  ASSERT_TRUE(mailpane::OpenMessage(mailpane::SplitArgument("Personal\\" + Text(Id("PLAIN"))), opened));
  TFMailpane w(opened.Store, opened.Entry, std::move(opened.Message));
  EXPECT_EQ(w.objectName(), "FMailpane");
  EXPECT_EQ(Field(w, "edSubject"), "Quarterly figures");
  EXPECT_EQ(Field(w, "edFrom"), QString::fromUtf8("Иван Петров"));
  EXPECT_EQ(Field(w, "edTo"), "Ann; Bob");
  EXPECT_EQ(Field(w, "edCC"), "");  // missing, not a placeholder text
  EXPECT_FALSE(Field(w, "edDate").isEmpty());
  EXPECT_EQ(fwtest::MnemonicReport(&w), "") << "each header's label takes the focus to its field";
  EXPECT_EQ(Body(w), "The figures are attached.\nRegards");
  auto* list = w.findChild<QListWidget*>("lvAttachments");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);

  // An attachment opens from a private folder of its own, under a name that
  // cannot reach outside it. The program that opens it may read it after
  // the viewer ended: it stays until it is older than the opened copies'
  // age, and goes when a later save finds it that old.
  std::string opened_path;
  w.OpenFile = [&](const std::string& p) {
    opened_path = p;
    return true;
  };
  const std::string saved = w.OpenAttachment(0);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(opened_path, saved);
  const std::string opened_root = plat::path::Join(plat::path::PrivateTempDir(), "opened");
  EXPECT_EQ(plat::path::Parent(plat::path::Parent(saved)), opened_root);
  EXPECT_EQ(plat::path::FileName(saved).find('/'), std::string::npos);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(saved), "EVIL");
  struct stat st_dir {};
  ASSERT_EQ(stat(plat::path::Parent(saved).c_str(), &st_dir), 0);
  EXPECT_EQ(st_dir.st_mode & 077, 0u);
  const std::string second = w.OpenAttachment(0);
  EXPECT_NE(second, saved);
  EXPECT_TRUE(fs::exists(saved)) << "a saved attachment outlives the next save";
  const struct timespec day_and_more[2] = {{time(nullptr) - plat::fileio::kOpenedCopyAge - 60, 0},
                                           {time(nullptr) - plat::fileio::kOpenedCopyAge - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, plat::path::Parent(saved).c_str(), day_and_more, 0), 0);
  EXPECT_FALSE(w.OpenAttachment(0).empty());
  EXPECT_FALSE(fs::exists(saved)) << "a copy older than the age goes at the next save";
  EXPECT_TRUE(fs::exists(second));

  // Links: only web and mail links reach the desktop; anything else is
  // refused and the status bar says so.
  auto* text = w.findChild<TMailBody*>("tbBody");
  ASSERT_NE(text, nullptr);
  std::vector<std::string> followed;
  text->OpenLink = [&](const std::string& url) {
    followed.push_back(url);
    return true;
  };
  auto* status = w.findChild<QStatusBar*>("StatusBar");
  ASSERT_NE(status, nullptr);
  struct Link {
    const char* url;
    bool opens;
  } links[] = {
      {"https://example.com/a?b=1", true},
      {"HTTP://example.com/", true},
      {"mailto:ann@example.com", true},
      {"mailto:ann@example.com?Subject=Hi&body=x&cc=b@example.com", true},
      {"mailto:ann@example.com?attach=/home/user/.ssh/id_rsa", false},
      {"mailto:ann@example.com?subject=Hi&X-Attachment=~/.gnupg", false},
      {"/home/user/Downloads/run.desktop", false},
      {"run.desktop", false},
      {"../../bin/sh", false},
      {"file:///etc/passwd", false},
      {"smb://host/share/x.exe", false},
      {"javascript:alert(1)", false},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.url);
    followed.clear();
    status->clearMessage();
    EXPECT_EQ(text->FollowLink(QUrl(QString::fromUtf8(l.url))), l.opens);
    EXPECT_EQ(followed.size(), l.opens ? 1u : 0u);
    EXPECT_EQ(status->currentMessage().isEmpty(), l.opens) << status->currentMessage().toStdString();
  }

  // An HTML body in its own character set; nothing outside is fetched.
  mailpane::Opened h;
  ASSERT_TRUE(mailpane::OpenMessage(mailpane::SplitArgument("Personal\\" + Text(Id("HTML"))), h));
  TFMailpane hw(h.Store, h.Entry, std::move(h.Message));
  EXPECT_TRUE(Body(hw).contains(QString::fromUtf8("Hello мир"))) << Body(hw).toStdString();
  auto* browser = hw.findChild<TMailBody*>("tbBody");
  ASSERT_NE(browser, nullptr);
  EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl("http://example.com/track.png")).isValid());
  EXPECT_FALSE(browser->loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());
  EXPECT_FALSE(browser->openLinks());

  // Not a message of the store: nothing to show.
  mailpane::Opened none;
  EXPECT_FALSE(mailpane::OpenMessage(mailpane::SplitArgument("Personal\\" + Text(Id("NONE"))), none));
  EXPECT_FALSE(mailpane::OpenMessage(mailpane::SplitArgument("Other\\" + Text(Id("PLAIN"))), none));
}

TEST_F(MailpaneTest, RealMessageOffscreenAndASecondRunClosesTheFirst) {
  const std::string pst = fwtest::EnronPst();
  ASSERT_FALSE(pst.empty());
  ASSERT_EQ(mapi::profile::Add(pst), 1);
  std::string entry;
  {
    QXMapiStores stores;
    ASSERT_EQ(stores.Count(), 1);
    entry = EnronEntry(*stores.Items(0), "Sending customer information from ENVISION");
  }
  ASSERT_FALSE(entry.empty());
  const std::string arg = "Personal folders\\" + entry;

  mailpane::Opened opened;
  ASSERT_TRUE(mailpane::OpenMessage(mailpane::SplitArgument(arg), opened));
  TFMailpane w(opened.Store, opened.Entry, std::move(opened.Message));
  w.show();
  w.PlaceOnScreen();
  EXPECT_EQ(Field(w, "edSubject"), "Sending customer information from ENVISION");
  EXPECT_TRUE(Body(w).startsWith("During our Envision training session")) << Body(w).toStdString();
  EXPECT_EQ(w.findChild<QListWidget*>("lvAttachments")->item(0)->text(), "envision_printing.doc  (21 KB)");
  if (const char* png = std::getenv("FW_MAILPANE_PNG")) w.grab().save(QString::fromLocal8Bit(png));
  w.close();

  // Two runs of the program: the second closes the first's window, and so
  // the first ends.
  Child first(arg);
  ASSERT_TRUE(WaitForServer(20));
  EXPECT_TRUE(first.Running());
  Child second(arg);
  EXPECT_EQ(first.Wait(20), 0);
  // The second listens in its place; asked the same, it ends too.
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = MailpaneInstance::CloseEarlierWindow(500);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(second.Wait(20), 0);
}
