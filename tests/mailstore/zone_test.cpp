// A zone over a real mail store (enron.pst), end to end: made and indexed
// with fwtool, every message stored through QXOutlookMapi and the message
// converter, its attachments through QXMime; found by words of body and
// subject, by sender and by a word of a Word attachment; the viewer command
// of a found message; an update with nothing changed reads no message's
// contents again; a damaged or missing store file keeps its documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "tests/mailstore/EnronPst.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlace = "Microsoft Outlook\\Personal folders";

int RunFw(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, &o, "", &e);
  if (out) *out = o;
  if (err) *err = e;
  else if (rc != 0) std::fprintf(stderr, "%s", e.c_str());
  return rc;
}

// The message contents the mail-store provider reads while f runs: one line
// per attachment table and per attachment (FW_MAILSTORE_READS).
std::vector<std::string> StoreReads(fwtest::TestEnv& env, const std::function<void()>& f) {
  const std::string file = env.Path("reads.txt");
  unlink(file.c_str());
  setenv("FW_MAILSTORE_READS", file.c_str(), 1);
  f();
  unsetenv("FW_MAILSTORE_READS");
  std::vector<std::string> lines;
  std::istringstream in(fwtest::TestEnv::ReadFile(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The result lines of fwtool search ("relevance\tpath\tname").
std::vector<std::string> Results(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.find('\t') != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

class MailZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string pst = fwtest::EnronPst();
    if (pst.empty()) GTEST_FAIL();
    // A copy of the store, so a test may take it away.
    store_file_ = env_.Path("enron.pst");
    fs::copy_file(pst, store_file_);
    ASSERT_EQ(RunFw({"mail", "add", store_file_}), 0);
    ASSERT_EQ(RunFw({"zone", "create", "Mail", "--mail-place", kPlace}), 0);
    std::string out;
    first_reads_ = StoreReads(env_, [&] { ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out), 0); });
    EXPECT_TRUE(out.starts_with("added 96, changed 0, deleted 0, failed 0, unchanged 0")) << out;
  }
  void TearDown() override { TheDataModule = nullptr; }

  std::unique_ptr<QXDataModule> Module() {
    AppVendor = std::string(kDefaultVendor);
    AppName = std::string(kDefaultProductName);
    AppVersion = std::string(kDefaultVersion);
    AppDBPath.clear();
    auto dm = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm.get();
    return dm;
  }

  fwtest::TestEnv env_;
  std::string store_file_;
  std::vector<std::string> first_reads_;
};

}  // namespace

TEST_F(MailZoneTest, EveryMessageIsFoundByItsWordsSenderAndAttachments) {
  auto dm = Module();
  const std::vector<std::string> chains = fwtest::ActiveChains(*dm, "Mail");
  ASSERT_EQ(chains.size(), 96u);
  int messages = 0, attachments = 0;
  for (const std::string& c : chains) {
    EXPECT_TRUE(c.starts_with(std::string("QXOutlookMapi|") + kPlace + "\\Top of Personal Folders\\")) << c;
    if (c.ends_with(".MAPIMSG|")) ++messages;
    if (c.find("|QXMime|") != std::string::npos) ++attachments;
  }
  EXPECT_EQ(messages, 71);
  EXPECT_EQ(attachments, 25);

  std::string out;
  // A word of the body, with its excerpt.
  ASSERT_EQ(RunFw({"search", "Mail", "Envision", "--excerpts"}, &out), 0);
  EXPECT_NE(out.find("During our [[Envision]] training session"), std::string::npos) << out;
  std::string message_path;
  for (const std::string& r : Results(out))
    if (r.find(".MAPIMSG\tSending customer information from ENVISION") != std::string::npos)
      message_path = r.substr(r.find('\t') + 1, r.rfind('\t') - r.find('\t') - 1);
  ASSERT_FALSE(message_path.empty()) << out;
  EXPECT_TRUE(message_path.starts_with(std::string(kPlace) + "\\Top of Personal Folders\\lokay-m\\"));
  // A word of the subject only in that field, the sender, a word inside the
  // Word attachment.
  for (const char* query : {"SUBJ:customer", "FROM:dennis"}) {
    ASSERT_EQ(RunFw({"search", "Mail", query, "--limit", "100"}, &out), 0);
    EXPECT_NE(out.find(message_path + "\t"), std::string::npos) << query << "\n" << out;
  }
  ASSERT_EQ(RunFw({"search", "Mail", "Device AND Printer", "--limit", "100"}, &out), 0);
  const std::string container = message_path.substr(0, message_path.size() - 8) + ".EMA";
  EXPECT_NE(out.find(container + "\tenvision_printing.doc"), std::string::npos) << out;

  // The found message opens in the viewer: its command starts the viewer of
  // the program folder with "STORE\ENTRY", which names that very message.
  {
    const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
    const QXKernelAnswer a = dm->KernelCommand(kKindExtraInfo, kc.get(), "OpenCommand", "QXOutlookMapi",
                                               MakeChainHop("QXOutlookMapi", message_path));
    const QXSetHolder info(*dm, a.Set);
    ASSERT_NE(info.get(), nullptr);
    const std::vector<std::string> argv = plat::desktop::SplitExec(info->FieldText("OpenCommand"));
    ASSERT_EQ(argv.size(), 2u) << info->FieldText("OpenCommand");
    EXPECT_EQ(argv[0], plat::path::Join(plat::path::ProgramDir(), "Mailpane"));
    const std::string entry = message_path.substr(message_path.rfind('\\') + 1, message_path.size() - message_path.rfind('\\') - 9);
    EXPECT_EQ(argv[1], "Personal folders\\" + entry);
    ASSERT_EQ(RunFw({"mail", "dump", argv[1]}, &out), 0);
    EXPECT_NE(out.find("Subj : Sending customer information from ENVISION\r\n"), std::string::npos) << out;
  }

  // Nothing changed: nothing is read again, not a message's attachment
  // table nor an attachment (the first run read every message's).
  EXPECT_GE(Count(first_reads_, "attachments "), 71);
  const std::vector<std::string> reads =
      StoreReads(env_, [&] { ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out), 0); });
  EXPECT_TRUE(out.starts_with("added 0, changed 0, deleted 0, failed 0, unchanged 96")) << out;
  EXPECT_EQ(reads, std::vector<std::string>{});
  EXPECT_EQ(fwtest::ActiveChains(*dm, "Mail"), chains);
}

// A damaged or missing store deletes no document: each update ends with
// "deleted 0", says which folder of which store file it could not read and
// why, keeps the zone's count, and the zone answers as before. A zone whose
// only store cannot be opened at all read nothing: the update ends with
// status 1 and says so, and a rebuild (the dictionary changed) keeps the
// zone as it is instead of building an empty one.
TEST_F(MailZoneTest, ADamagedOrMissingStoreDeletesNoDocument) {
  const std::vector<std::string> query = {"search", "Mail", "Envision OR customer OR TW OR attached", "--limit", "200"};
  std::string before;
  ASSERT_EQ(RunFw(query, &before), 0);
  ASSERT_GT(Results(before).size(), 20u);
  const std::string original = fwtest::TestEnv::ReadFile(store_file_);
  const std::string zone_folder = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Mail");
  auto flip_spread = [](std::string& d, size_t shift) {
    const size_t step = (d.size() - 4096) / 200;
    for (size_t i = 0; i < 200; ++i) d[4096 + i * step + shift] = static_cast<char>(d[4096 + i * step + shift] ^ 0xFF);
  };
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;  // null: the file is removed
    bool list_messages_again;                 // the container tallies are gone
    const char* not_read;                     // the place the update could not read
    bool nothing_read = false;                // the store could not be opened at all
  } damages[] = {
      {"one byte at 1424427", [](std::string& d) { d[1424427] = static_cast<char>(d[1424427] ^ 0xFF); }, false,
       "Microsoft Outlook\\Personal folders\\Top of Personal Folders\\lokay-m\\MLOKAY (Non-Privileged)\\Sent Items: "},
      {"200 bytes from 8096", [&](std::string& d) { flip_spread(d, 4000); }, false,
       "Microsoft Outlook\\Personal folders\\Top of Personal Folders\\lokay-m\\MLOKAY (Non-Privileged)\\Personal: "},
      {"200 bytes from 4096, messages listed again", [&](std::string& d) { flip_spread(d, 0); }, true,
       "Microsoft Outlook\\Personal folders\\Top of Personal Folders\\lokay-m\\MLOKAY (Non-Privileged)\\Personal\\"},
      {"cut to 600 bytes", [](std::string& d) { d.resize(600); }, false, "Microsoft Outlook\\Personal folders: ", true},
      {"missing", nullptr, false, "Microsoft Outlook\\Personal folders: ", true},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string out, err;
    env_.WriteFile("enron.pst", original);
    ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out), 0);
    ASSERT_TRUE(out.starts_with("added 0, changed 0, deleted 0, failed 0, unchanged 96")) << out;
    if (d.list_messages_again) unlink((zone_folder + "/containers.lst").c_str());
    if (d.apply) {
      std::string data = original;
      d.apply(data);
      env_.WriteFile("enron.pst", data);
    } else {
      ASSERT_EQ(unlink(store_file_.c_str()), 0);
    }
    ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out, &err), d.nothing_read ? 1 : 0) << err;
    EXPECT_TRUE(out.starts_with("added 0, changed 0, deleted 0, failed 0, unchanged 96")) << out << err;
    EXPECT_EQ(err.find("fwtool zone: no place of zone 'Mail' could be read (which and why above); its documents were kept") !=
                  std::string::npos,
              d.nothing_read)
        << err;
    const size_t line = err.find(std::string("fwtool zone: not read: ") + d.not_read);
    ASSERT_NE(line, std::string::npos) << err;
    EXPECT_NE(err.substr(line, err.find('\n', line) - line).find(store_file_ + ": "), std::string::npos) << err;
    EXPECT_NE(fwtest::TestEnv::ReadFile(zone_folder + "/database.log").find("[NOT READ] " + std::string(d.not_read)),
              std::string::npos);
    EXPECT_NE(fwtest::TestEnv::ReadFile(zone_folder + "/database.ini").find("DocsCount=96"), std::string::npos);
    std::string after;
    ASSERT_EQ(RunFw(query, &after), 0);
    EXPECT_EQ(after, before);
    if (!d.nothing_read) continue;
    // A rebuild that can read no place keeps the zone it would replace.
    ASSERT_EQ(IniWriteString(zone_folder + "/database.ini", "Dictionary", "Fingerprint", "0123456789abcdef"), 1);
    EXPECT_EQ(RunFw({"zone", "index", "Mail"}, &out, &err), 1) << out << err;
    EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
    EXPECT_NE(err.find("fwtool zone: no place of zone 'Mail' could be read"), std::string::npos) << err;
    ASSERT_EQ(RunFw(query, &after), 0);
    EXPECT_EQ(after, before);
    env_.WriteFile("enron.pst", original);
    // Once the store reads again, the rebuild that is still due goes through.
    ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out, &err), 0) << err;
    EXPECT_TRUE(out.starts_with("added 96, changed 0, deleted 0, failed 0")) << out << err;
    ASSERT_EQ(RunFw(query, &after), 0);
    EXPECT_EQ(after, before);
  }
}
