// The built-in provider over a real personal-folder file (enron.pst): the
// mail profile through fwtool, the stores it opens, every message with an
// ASCII body read as pffexport (pff-tools, the independent reader) exports
// it, an attachment's bytes, and files that are damaged, vanish or change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "DataSources/QXEMail/mapi/PffProvider.h"
#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStore = "Personal folders";

std::string Fwtool() { return fwtest::BuildDir() + "/fwtool"; }

int Fw(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{Fwtool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, &o, "", &e);
  if (out) *out = o;
  if (err) *err = e;
  return rc;
}

std::string TrimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The value of "Subject:" in pffexport's OutlookHeaders.txt.
std::string ExportedSubject(const std::string& message_dir) {
  std::ifstream in(message_dir + "/OutlookHeaders.txt");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("Subject:")) {
      size_t at = line.find_first_not_of('\t', 8);
      return TrimEnd(at == std::string::npos ? std::string() : line.substr(at));
    }
  return std::string();
}

// Every message of a store's folders, depth first in table order, with its
// folder path below the top folder ("lokay-m/MLOKAY (Non-Privileged)").
struct Listed {
  std::string folder;
  int number;  // 1, 2, ... within the folder
  std::string entry;
};
void Walk(mapi::MsgStore& store, mapi::Folder& folder, const std::string& path, std::vector<Listed>& out, int depth = 0) {
  ASSERT_LT(depth, 32);
  std::vector<mapi::Row> rows;
  ASSERT_TRUE(folder.ContentsTable(rows));
  int n = 0;
  for (const auto& r : rows) out.push_back({path, ++n, r[0].Bytes});
  ASSERT_TRUE(folder.HierarchyTable(rows));
  for (const auto& r : rows) {
    std::string name;
    for (const auto& v : r)
      if (v.Tag == mapi::PR_DISPLAY_NAME) name = plat::Cp1251ToUtf8(v.Bytes);
    auto sub = store.OpenFolder(r[0].Bytes);
    ASSERT_NE(sub, nullptr) << name;
    Walk(store, *sub, path.empty() ? name : path + "/" + name, out, depth + 1);
  }
}

// Flips 200 bytes spread evenly over the file from 4096 + shift on.
void FlipSpread(std::string& d, size_t shift) {
  const size_t step = (d.size() - 4096) / 200;
  for (size_t i = 0; i < 200; ++i) d[4096 + i * step + shift] = static_cast<char>(d[4096 + i * step + shift] ^ 0xFF);
}

class PstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pst_ = fwtest::EnronPst();
    if (pst_.empty()) GTEST_FAIL();
  }
  // A copy of the store that a test may change.
  std::string Copy(const std::string& name) {
    const std::string path = env_.Path(name);
    fs::copy_file(pst_, path);
    return path;
  }
  fwtest::TestEnv env_;
  std::string pst_;
};

}  // namespace

TEST_F(PstTest, ProfileAndStoresThroughFwtool) {
  std::string out, err;
  ASSERT_EQ(Fw({"mail", "stores"}, &out, &err), 1);
  EXPECT_NE(err.find("no mail store is available"), std::string::npos);

  ASSERT_EQ(Fw({"mail", "add", pst_}, &out), 0);
  EXPECT_EQ(Fw({"mail", "add", pst_}, &out, &err), 0);
  EXPECT_NE(err.find("in the profile already"), std::string::npos);
  EXPECT_EQ(Fw({"mail", "add", env_.Path("nothing.pst")}, &out, &err), 1);
  ASSERT_EQ(Fw({"mail", "list"}, &out), 0);
  EXPECT_EQ(out, "1\t" + pst_ + "\n");
  ASSERT_EQ(Fw({"mail", "stores"}, &out), 0);
  EXPECT_EQ(out, std::string(kStore) + "\n");

  // The same file twice: two stores, the second by its unique name.
  const std::string copy = Copy("copy.pst");
  ASSERT_EQ(Fw({"mail", "add", copy}, &out), 0);
  ASSERT_EQ(Fw({"mail", "stores"}, &out), 0);
  EXPECT_EQ(out, std::string(kStore) + "\n" + kStore + " [1]\n");

  ASSERT_EQ(Fw({"mail", "remove", "1"}), 0);
  ASSERT_EQ(Fw({"mail", "list"}, &out), 0);
  EXPECT_EQ(out, "1\t" + copy + "\n");
  EXPECT_EQ(Fw({"mail", "remove", "2"}, &out, &err), 1);
  EXPECT_EQ(Fw({"mail", "remove", "x"}, &out, &err), 1);

  // The only store of the profile is gone: the command fails and names it.
  fs::remove(copy);
  EXPECT_EQ(Fw({"mail", "stores"}, &out, &err), 1);
  EXPECT_NE(err.find("no mail store is available: " + copy), std::string::npos) << err;
}

// The personal-folder library is loaded when the first store is opened:
// where it cannot be loaded, opening a store says so in words, and a zone
// is still created, indexed and searched without it.
TEST_F(PstTest, TheReaderIsLoadedWhenTheFirstStoreIsOpened) {
  std::string out, err;
  ASSERT_EQ(Fw({"mail", "add", pst_}, &out), 0);
  env_.WriteFile("docs/a.txt", "alpha beta");
  // A file of the library's name that is no library, found first.
  env_.WriteFile("lib/libpff.so.1", "not a shared library\n");
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string saved = old ? old : "";
  setenv("LD_LIBRARY_PATH", (env_.Path("lib") + (old ? ":" + saved : std::string())).c_str(), 1);
  const int stores_rc = Fw({"mail", "stores"}, &out, &err);
  const std::string stores_err = err;
  const int create_rc = Fw({"zone", "create", "Z", "--place", env_.Path("docs")}, &out, &err);
  const int index_rc = Fw({"zone", "index", "Z"}, &out, &err);
  const int search_rc = Fw({"search", "Z", "alpha", "--excerpts"}, &out, &err);
  const std::string search_out = out;
  if (old) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else unsetenv("LD_LIBRARY_PATH");

  EXPECT_EQ(stores_rc, 1);
  EXPECT_NE(stores_err.find("fwtool mail: store 1 cannot be opened: " + pst_ +
                            ": the personal-folder file reader (libpff.so.1) cannot be loaded: "),
            std::string::npos)
      << stores_err;
  EXPECT_EQ(create_rc, 0);
  EXPECT_EQ(index_rc, 0);
  EXPECT_EQ(search_rc, 0);
  EXPECT_NE(search_out.find("total 1\n"), std::string::npos) << search_out;
  EXPECT_NE(search_out.find("[[alpha]] beta"), std::string::npos) << search_out;

  // With the library where the system keeps it, the same store opens.
  ASSERT_EQ(Fw({"mail", "stores"}, &out, &err), 0) << err;
  EXPECT_EQ(out, std::string(kStore) + "\n");
}

TEST_F(PstTest, MessagesReadAsPffexportReadsThem) {
  ASSERT_EQ(mapi::profile::Add(pst_), 1);
  const std::string exported = env_.Path("export");
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({"/usr/bin/pffexport", "-q", "-t", exported, pst_}, &out), 0);
  const std::string top = exported + ".export/Top of Personal Folders";

  QXMapiStores stores;
  ASSERT_TRUE(stores.Ok);
  ASSERT_EQ(stores.Count(), 1);
  QXMapi* s = stores.Items(0);
  EXPECT_EQ(s->Name, kStore);
  EXPECT_EQ(s->ReceiveFolderPath(), std::string(kStore) + "\\Top of Personal Folders");
  ASSERT_NE(s->Root, nullptr);
  // The store's own top-folder identifier reads back from its entry text.
  EXPECT_EQ(QXMapiEntry(s->Root->Text).Identifier, s->Root->Identifier);
  auto root = s->Store->OpenFolder(s->Root->Identifier);
  ASSERT_NE(root, nullptr);
  std::vector<Listed> messages;
  Walk(*s->Store, *root, "", messages);
  ASSERT_EQ(messages.size(), 71u);

  int compared = 0;
  for (const Listed& m : messages) {
    char number[16];
    std::snprintf(number, sizeof number, "Message%05d", m.number);
    const std::string dir = top + (m.folder.empty() ? "" : "/" + m.folder) + "/" + number;
    SCOPED_TRACE(dir);
    ASSERT_TRUE(fs::exists(dir + "/Message.txt"));
    const std::string body = fwtest::TestEnv::ReadFile(dir + "/Message.txt");
    const std::string subject = ExportedSubject(dir);
    const QXMapiEntry entry(m.entry.size(), m.entry.data());
    ASSERT_EQ(QXMapiEntry(entry.Text).Identifier, m.entry);
    auto msg = s->ReadMessage(QXMapiEntry(entry.Text));
    ASSERT_NE(msg, nullptr);
    if (!IsAscii(body) || !IsAscii(subject)) continue;
    EXPECT_EQ(msg->Subject, subject);
    EXPECT_EQ(TrimEnd(msg->Body), TrimEnd(body));
    ++compared;
  }
  EXPECT_GE(compared, 60);
}

TEST_F(PstTest, DumpAndAttachmentOfTheMessageWithAWordDocument) {
  ASSERT_EQ(Fw({"mail", "add", pst_}), 0);
  const std::string exported = env_.Path("export");
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({"/usr/bin/pffexport", "-q", "-t", exported, pst_}, &out), 0);
  const std::string dir =
      exported + ".export/Top of Personal Folders/lokay-m/MLOKAY (Non-Privileged)/Systems/Message00005";

  // The message, found by its attachment's name among the folder's items.
  QXMapiStores stores;
  ASSERT_EQ(stores.Count(), 1);
  QXMapi* s = stores.Items(0);
  std::vector<Listed> messages;
  Walk(*s->Store, *s->Store->OpenFolder(s->Root->Identifier), "", messages);
  std::string text;
  for (const Listed& m : messages)
    if (m.folder.ends_with("/Systems") && m.number == 5) text = QXMapiEntry(m.entry.size(), m.entry.data()).Text;
  ASSERT_FALSE(text.empty());

  ASSERT_EQ(Fw({"mail", "dump", std::string(kStore) + "\\" + text}, &out), 0);
  EXPECT_NE(out.find("Subj : " + ExportedSubject(dir) + "\r\n"), std::string::npos);
  EXPECT_NE(out.find("\n---- Body ------------------\r\n" + fwtest::TestEnv::ReadFile(dir + "/Message.txt")),
            std::string::npos);
  EXPECT_NE(out.find("ATTACH_BY_VALUE   FileName : envision_printing.doc\r\n"), std::string::npos);
  EXPECT_NE(out.find("From: Lee  Dennis\r\n"), std::string::npos);

  auto msg = s->ReadMessage(QXMapiEntry(text));
  ASSERT_NE(msg, nullptr);
  ASSERT_EQ(msg->Attachments.Count(), 1);
  const std::string saved = env_.Path("saved.doc");
  ASSERT_TRUE(s->SaveAttachment(QXMapiEntry(text), msg->Attachments.Items(0)->ID, saved));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(saved), fwtest::TestEnv::ReadFile(dir + "/Attachments/1_envision_printing.doc"));

  // Bad arguments.
  EXPECT_EQ(Fw({"mail", "dump", "Nobody\\" + text}, &out), 1);
  EXPECT_EQ(Fw({"mail", "dump", std::string(kStore) + "\\0_00"}, &out), 1);
  EXPECT_EQ(Fw({"mail", "dump", kStore}, &out), 1);
}

TEST_F(PstTest, FilesThatVanishChangeOrAreDamaged) {
  const std::string copy = Copy("mail.pst");
  ASSERT_EQ(mapi::profile::Add(copy), 1);
  {
    QXMapiStores stores;
    ASSERT_EQ(stores.Count(), 1);
    QXMapi* s = stores.Items(0);
    ASSERT_TRUE(s->Available());
    // Changed since it was opened: not available, nothing is read from it.
    std::ofstream(copy, std::ios::app) << "x";
    EXPECT_FALSE(s->Available());
    EXPECT_EQ(s->Store->OpenFolder(s->Root->Identifier), nullptr);
    // The cached list is opened anew for the next item.
    std::unique_ptr<QXMapiStores> cached = std::make_unique<QXMapiStores>();
    std::ofstream(copy, std::ios::app) << "y";
    QXMapi* again = FindStore(cached, kStore);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Available());
    // Gone: the store cannot be found.
    unlink(copy.c_str());
    EXPECT_EQ(FindStore(cached, kStore), nullptr);
  }

  // Damaged copies: every read ends and none crashes; a table or message
  // that cannot be read whole fails with the file's name and the reader's
  // reason, never answers fewer rows; what does read is every message.
  const std::string original = fwtest::TestEnv::ReadFile(pst_);
  enum Outcome { kNotOpened, kFailsWithAReason, kReadsEveryMessage };
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    Outcome outcome;
  } damages[] = {
      {"cut in half", [](std::string& d) { d.resize(d.size() / 2); }, kNotOpened},
      {"header only", [](std::string& d) { d.resize(600); }, kNotOpened},
      {"zeroed middle", [](std::string& d) { std::fill(d.begin() + d.size() / 4, d.begin() + d.size() / 2, '\0'); },
       kNotOpened},
      {"one byte of the sent items' table", [](std::string& d) { d[1424427] = static_cast<char>(d[1424427] ^ 0xFF); },
       kFailsWithAReason},
      {"scribbled", [](std::string& d) {
         for (size_t i = 4096; i < d.size(); i += 7919) d[i] = static_cast<char>(d[i] ^ 0x5A);
       }, kNotOpened},
      // 200 bytes spread evenly: one hits an attachment, another a message
      // of a folder's table.
      {"200 bytes from 4096", [](std::string& d) { FlipSpread(d, 0); }, kFailsWithAReason},
      {"200 bytes from 8096", [](std::string& d) { FlipSpread(d, 4000); }, kFailsWithAReason},
      {"not a store", [](std::string& d) { d = "!BDN but nothing else"; }, kNotOpened},
      {"unchanged", [](std::string&) {}, kReadsEveryMessage},
  };
  for (const auto& dmg : damages) {
    SCOPED_TRACE(dmg.what);
    std::string data = original;
    dmg.apply(data);
    const std::string path = env_.WriteFile(std::string("damaged-") + dmg.what, data);
    std::string error;
    auto store = mapi::OpenPffStore(path, &error);
    if (!store) {
      EXPECT_EQ(dmg.outcome, kNotOpened) << error;
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_NE(dmg.outcome, kNotOpened);
    // Read everything that can be read, bounded by the folders the file
    // claims; each failure must say which file and why.
    int messages = 0, failures = 0;
    auto failed = [&](const char* call) {
      ++failures;
      const std::string why = store->LastError();
      EXPECT_TRUE(why.starts_with(path + ": ")) << call << ": " << why;
      EXPECT_GT(why.size(), path.size() + 2) << call;
    };
    mapi::PropValue top;
    if (!store->GetProp(mapi::PR_IPM_SUBTREE_ENTRYID, top)) {
      failed("top");
      continue;
    }
    std::vector<std::unique_ptr<mapi::Folder>> pending;
    pending.push_back(store->OpenFolder(top.Bytes));
    if (!pending.back()) failed("open top folder");
    int folders = 0;
    while (!pending.empty() && folders < 1000) {
      auto f = std::move(pending.back());
      pending.pop_back();
      if (!f) continue;
      ++folders;
      std::vector<mapi::Row> rows;
      if (!f->ContentsTable(rows)) {
        EXPECT_TRUE(rows.empty());
        failed("contents");
      }
      for (const auto& r : rows) {
        uint32_t type = 0;
        auto m = store->OpenEntry(r[0].Bytes, type);
        if (!m) {
          failed("message");
          continue;
        }
        ++messages;
        std::string body;
        m->OpenStream(mapi::PR_BODY, body);
        std::vector<mapi::Row> atts;
        if (!m->AttachmentTable(atts)) failed("attachments");
        for (const auto& a : atts) {
          auto att = m->OpenAttach(a[0].Long);
          if (!att) {
            failed("attachment");
            continue;
          }
          mapi::PropValue v;
          for (uint32_t tag : {mapi::PR_ATTACH_METHOD, mapi::PR_ATTACH_SIZE, mapi::PR_ATTACH_LONG_FILENAME})
            att->GetProp(tag, v);
          att->OpenStream(mapi::PR_ATTACH_DATA_BIN, body);
          if (att->ReadError()) failed("attachment's values");
        }
      }
      if (!f->HierarchyTable(rows)) {
        EXPECT_TRUE(rows.empty());
        failed("subfolders");
      }
      for (const auto& r : rows) {
        pending.push_back(store->OpenFolder(r[0].Bytes));
        if (!pending.back()) failed("open folder");
      }
    }
    if (dmg.outcome == kReadsEveryMessage) {
      EXPECT_EQ(failures, 0);
      EXPECT_EQ(messages, 71);
      EXPECT_EQ(store->LastError(), "");
    } else {
      EXPECT_GT(failures, 0) << messages << " messages read";
    }
  }
}
