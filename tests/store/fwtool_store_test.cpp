// fwtool store, run as a user would on a zone folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestEnv.h"

namespace {

std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

// Each test gets a fresh "zone" folder; Store runs "fwtool store <zone>" with the given arguments,
// feeds in as standard input, puts standard output in out (and standard error in err when one is
// given), and returns the exit status.
class FwtoolStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { zone_ = env_.MakeDir("zone"); }
  int Store(const std::vector<std::string>& args, std::string* out, const std::string& in = "",
            std::string* err = nullptr) {
    std::vector<std::string> argv = {Tool(), "store", zone_};
    argv.insert(argv.end(), args.begin(), args.end());
    return fwtest::RunProgram(argv, out, in, err);
  }
  fwtest::TestEnv env_;
  std::string zone_;
};

}  // namespace

TEST_F(FwtoolStoreTest, InsertGetDeleteCount) {
  std::string high;
  // Bytes 0x80 to 0xFF in a TXT record, to show that get returns the stored record byte for byte.
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  const std::string record = "DD:file|/home/u/a.txt|\r\nTXT:[[first line\r\nsecond " + high +
                             "]]\r\nNAME:a.txt\r\nSIZE:1234\r\n";
  std::string out, err;
  ASSERT_EQ(Store({"insert"}, &out, record, &err), 0) << err;
  EXPECT_EQ(out, "1\n");
  // KEY is left out when stored, so the get of document 2 below returns only its DD record.
  ASSERT_EQ(Store({"insert"}, &out, "DD:second\r\nKEY:not stored\r\n"), 0);
  EXPECT_EQ(out, "2\n");

  ASSERT_EQ(Store({"get", "1"}, &out), 0);
  EXPECT_EQ(out, record);
  ASSERT_EQ(Store({"get", "2"}, &out), 0);
  EXPECT_EQ(out, "DD:second\r\n");

  ASSERT_EQ(Store({"delete", "2"}, &out), 0);
  // The count is still 2 after document 2 is deleted: deleted documents still count.
  ASSERT_EQ(Store({"count"}, &out), 0);
  EXPECT_EQ(out, "2\n");

  // Exit status 1 marks a failed operation (id 0, an id above the count, or a record with nothing
  // to store); status 2 marks a command line that is wrong (no id, unknown subcommand).
  EXPECT_EQ(Store({"get", "0"}, &out), 1);
  EXPECT_EQ(Store({"get", "3"}, &out), 1);
  EXPECT_EQ(Store({"delete", "0"}, &out), 1);
  EXPECT_EQ(Store({"insert"}, &out, "KEY:only a field that is not stored\r\n"), 1);
  EXPECT_EQ(Store({"get"}, &out), 2);
  EXPECT_EQ(Store({"frobnicate"}, &out), 2);
}

TEST_F(FwtoolStoreTest, DamagedIndexIsReportedAndChunksStayAsTheyWere) {
  std::string out;
  ASSERT_EQ(Store({"insert"}, &out, "DD:x\r\n"), 0);
  const std::string chunk = fwtest::TestEnv::ReadFile(zone_ + "/Stor_0.CNK");
  std::string index = fwtest::TestEnv::ReadFile(zone_ + "/index");
  // Changing the index's first header byte makes the store impossible to open, so count fails, and
  // the insert must create no new chunk file and leave both files exactly as they were.
  index[0] ^= 0x55;
  env_.WriteFile("zone/index", index);
  std::string err;
  EXPECT_EQ(Store({"count"}, &out, "", &err), 1);
  EXPECT_NE(err.find("could not be opened"), std::string::npos) << err;
  EXPECT_EQ(Store({"insert"}, &out, "DD:y\r\n"), 1);
  for (const auto& e : std::filesystem::directory_iterator(zone_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("Stor_", 0) == 0) {
      EXPECT_EQ(name, "Stor_0.CNK");
    }
  }
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/Stor_0.CNK"), chunk);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zone_ + "/index"), index);
}
