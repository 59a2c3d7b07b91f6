// A zone over a real mail store (enron.pst), end to end: made and indexed
// with fwtool, every message stored through QXOutlookMapi and the message
// converter, its attachments through QXMime; found by words of body and
// subject, by sender and by a word of a Word attachment; the viewer command
// of a found message; an update with nothing changed; a store file that is
// gone keeps its documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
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

int RunFw(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, &o, "", &e);
  if (out) *out = o;
  if (rc != 0) std::fprintf(stderr, "%s", e.c_str());
  return rc;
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
    ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out), 0);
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

  // The found message opens in the viewer.
  {
    const QXConnectionHolder kc(*TheKernel, TheKernel->Connect("Kernel"));
    const QXKernelAnswer a = dm->KernelCommand(kKindExtraInfo, kc.get(), "OpenCommand", "QXOutlookMapi",
                                               MakeChainHop("QXOutlookMapi", message_path));
    const QXSetHolder info(*dm, a.Set);
    ASSERT_NE(info.get(), nullptr);
    const std::string entry = message_path.substr(message_path.rfind('\\') + 1, message_path.size() - message_path.rfind('\\') - 9);
    EXPECT_EQ(info->FieldText("OpenCommand"),
              "\"" + plat::path::Join(plat::path::ProgramDir(), "Mailpane") + "\" \"Personal folders\\\\" + entry + "\"");
  }

  // Nothing changed: nothing is read again.
  ASSERT_EQ(RunFw({"zone", "index", "Mail"}, &out), 0);
  EXPECT_TRUE(out.starts_with("added 0, changed 0, deleted 0, failed 0, unchanged 96")) << out;
  EXPECT_EQ(fwtest::ActiveChains(*dm, "Mail"), chains);
}

TEST_F(MailZoneTest, AStoreFileThatIsGoneKeepsItsDocuments) {
  ASSERT_EQ(unlink(store_file_.c_str()), 0);
  std::string out;
  RunFw({"zone", "index", "Mail"}, &out);
  EXPECT_NE(out.find("deleted 0"), std::string::npos) << out;
  auto dm = Module();
  EXPECT_EQ(fwtest::ActiveChains(*dm, "Mail").size(), 96u);
}
