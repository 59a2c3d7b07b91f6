// fwshot writes a picture of every registered scene in English and Russian
// (kept in <build>/Testing/fwshot for reviewers).
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <sstream>

#include "tests/support/TestEnv.h"

namespace {

TEST(Fwshot, EveryListedSceneInEnglishAndRussian) {
  const std::string fwshot = fwtest::BuildDir() + "/fwshot";
  std::string list;
  // fwshot --list prints one scene per line; the loop keeps the first whitespace-separated word of
  // each line and skips blank lines, so any text after the name is ignored.
  ASSERT_EQ(fwtest::RunProgram({fwshot, "--list"}, &list), 0);
  std::vector<std::string> scenes;
  std::istringstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) scenes.push_back(name);
  }
  // Each of these shell forms must be among the listed scenes; a missing one fails on its own and
  // names itself in the message.
  for (const char* shell_form : {"FMain", "FMain.Panel", "FShedule.Weekly", "FShedule.Monthly", "FWarning",
                                 "FInformation", "FConfirm", "FActionProcess"})
    EXPECT_NE(std::find(scenes.begin(), scenes.end(), shell_form), scenes.end()) << shell_form;

  const std::string out_dir = fwtest::BuildDir() + "/Testing/fwshot";
  std::filesystem::create_directories(out_dir);
  for (const std::string& scene : scenes) {
    for (const char* language : {"English", "Russian"}) {
      const std::string png = out_dir + "/" + scene + "-" + language + ".png";
      // The old picture is removed first, so a file left by an earlier run cannot pass the image
      // checks when fwshot writes nothing.
      std::filesystem::remove(png);
      std::string out, err;
      EXPECT_EQ(fwtest::RunProgram({fwshot, scene, png, "--language", language}, &out, "", &err), 0)
          << scene << " " << language << ": " << err;
      const QImage img(QString::fromStdString(png));
      EXPECT_FALSE(img.isNull()) << png;
      // An image that loads but is 40 pixels high or less still fails.
      EXPECT_GT(img.height(), 40) << png;
    }
  }
}

TEST(Fwshot, UnknownSceneAndBadArguments) {
  const std::string fwshot = fwtest::BuildDir() + "/fwshot";
  std::string out, err;
  // Exit status 2 is expected in three cases: an unknown scene, which must also be named on
  // stderr; no arguments at all; and the misspelled --lang option.
  EXPECT_EQ(fwtest::RunProgram({fwshot, "NoSuchForm", "/tmp/x.png"}, &out, "", &err), 2);
  EXPECT_NE(err.find("NoSuchForm"), std::string::npos);
  EXPECT_EQ(fwtest::RunProgram({fwshot}, &out, "", &err), 2);
  EXPECT_EQ(fwtest::RunProgram({fwshot, "FMain", "/tmp/x.png", "--lang", "x"}, &out, "", &err), 2);
}

}  // namespace
