/*
 * Tests the registry and INI helpers: missing keys and values, lists stored as a Count value plus
 * Data0, Data1 and so on, error boxes on a denied registry file, INI section reads, and the
 * parsed-file cache seeing every change. It also checks the CPU speed factor, the choice of root
 * key and the install path taken from the registry. Most tests build a fwtest::TestEnv first and
 * set the global App values they depend on directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"

TEST(RegAccess, MissingValuesAndLists) {
  fwtest::TestEnv env(false);
  QXStrings list{"keep"};
  // A missing key returns -1 and leaves the list as it was, unlike the INI reader, which empties
  // it.
  EXPECT_EQ(RegReadList(kHKCU, "Nope", list), -1);
  EXPECT_EQ(list, QXStrings{"keep"});
  EXPECT_EQ(RegReadInt(kHKCU, "Nope", "x"), -1);
  EXPECT_EQ(RegReadString(kHKCU, "Nope", "x"), "");

  // Writing returns the number of items stored; the second write lowers Count to 1 without
  // deleting Data1 and Data2.
  ASSERT_EQ(RegWriteList(kHKCU, "L", {"A", "B", "C"}), 3);
  ASSERT_EQ(RegWriteList(kHKCU, "L", {"Z"}), 1);
  list.clear();
  EXPECT_EQ(RegReadList(kHKCU, "L", list), 1);
  EXPECT_EQ(list, QXStrings{"Z"});
  EXPECT_EQ(RegReadString(kHKCU, "L", "Data2"), "C");  // items past the new Count stay stored

  RegWriteInt(kHKCU, "M", "Count", 3);
  RegWriteString(kHKCU, "M", "Data0", "A");
  RegWriteString(kHKCU, "M", "Data1", "");
  RegWriteString(kHKCU, "M", "Data2", "B");
  list.clear();
  // The result is the stored Count, 3, but the empty Data1 is skipped, so only two items reach the
  // list.
  EXPECT_EQ(RegReadList(kHKCU, "M", list), 3);
  EXPECT_EQ(list, (QXStrings{"A", "B"}));

  // Inside an existing key, a value that is missing or not a DWORD reads as 0; only a missing key
  // gives -1.
  EXPECT_EQ(RegReadInt(kHKCU, "M", "Data0"), 0);  // not a DWORD
  EXPECT_EQ(RegReadInt(kHKCU, "M", "none"), 0);
  // A DWORD read as text gives its bytes up to the first zero byte.
  RegWriteInt(kHKCU, "M", "n", 0x00004142);
  // The DWORD is stored low byte first, so 0x42 comes before 0x41, and the zero high bytes end the
  // text.
  EXPECT_EQ(RegReadString(kHKCU, "M", "n"), "BA");
  // The empty text is stored and read as the empty text.
  ASSERT_EQ(RegWriteString(kHKCU, "M", "e", ""), 1);
  plat::reg::Value v;
  // Query reads the raw value and shows a String type with zero data bytes, not a missing value.
  ASSERT_EQ(plat::reg::Query(kHKCU, "M", "e", v), plat::reg::Result::Ok);
  EXPECT_EQ(v.type, plat::reg::Type::String);
  EXPECT_EQ(v.data.size(), 0u);
}

TEST(RegAccess, DeniedKeyShowsTheBoxThroughTheMessageInterface) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fwtest::TestEnv env(false);
  RegWriteString(kHKCU, "K", "v", "x");
  const std::string file = plat::reg::RootFile(kHKCU);
  // Mode 0 makes the registry file unreadable; ResetCache drops any copy already read, so the next
  // read meets the denial.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  plat::reg::ResetCache();
  fwtest::RecordingUi ui;
  AppName = "Fernwhistle";
  EXPECT_EQ(RegReadString(kHKCU, "K", "v"), "");
  EXPECT_EQ(RegReadInt(kHKCU, "K", "v"), -1);
  // Each failed read shows one box whose caption is the error name, two spaces, the function name
  // and the key, and whose text is AppName.
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].caption, "ERROR_ACCESS_DENIED  RegReadString(K)");
  EXPECT_EQ(ui.boxes[0].text, "Fernwhistle");
  EXPECT_EQ(ui.boxes[1].caption, "ERROR_ACCESS_DENIED  RegReadInt(K)");
  // Gives the owner read and write access back.
  chmod(file.c_str(), 0600);
}

TEST(IniAccess, ListsSectionsAndLongValues) {
  fwtest::TestEnv env(false);
  const std::string ini = env.Path("t.ini");
  QXStrings list{"x"};
  // A missing INI file reads as 0 items, and the list is emptied.
  EXPECT_EQ(IniReadList(ini, "S", list), 0);
  EXPECT_TRUE(list.empty());
  env.WriteFile("t.ini", "[L]\r\nCount=3\r\nData0=a\r\nData2=b\r\n");
  // Section names match regardless of case, and CR LF lines are read; Count 3 is returned although
  // Data1 is absent.
  EXPECT_EQ(IniReadList(ini, "l", list), 3);
  EXPECT_EQ(list, (QXStrings{"a", "b"}));
  // Only Count and Data0 are rewritten, so the stale Data2 stays in the section.
  EXPECT_EQ(IniWriteList(ini, "L", {"only"}), 1);
  EXPECT_EQ(IniReadString(ini, "L", "Data2"), "b");
  EXPECT_EQ(IniReadInteger(ini, "L", "Count"), 1);
  // A value that is not a number reads as 0.
  EXPECT_EQ(IniReadInteger(ini, "L", "Data0"), 0);
  const std::string big(5000, 'q');
  ASSERT_EQ(IniWriteString(ini, "Big", "v", big), 1);
  EXPECT_EQ(IniReadString(ini, "Big", "v"), big);
  QXStrings lines;
  EXPECT_EQ(IniReadSection(ini, "L", lines), 3);  // Count, Data0 and the stale Data2
  EXPECT_EQ(lines[0], "Count=1");
  // A path inside a folder that does not exist makes the write return 0.
  EXPECT_EQ(IniWriteString(env.Path("no/such/dir/x.ini"), "a", "b", "c"), 0);
  // A damaged Count reads what is stored, at once.
  env.WriteFile("huge.ini", "[L]\nCount=2000000000\nData1=b\ndata0=a\nData7=\n");
  // The Count of two billion is returned as stored; the items come from the keys present, matched
  // regardless of case (data0), and the empty Data7 is left out.
  EXPECT_EQ(IniReadList(env.Path("huge.ini"), "L", list), 2000000000);
  EXPECT_EQ(list, (QXStrings{"a", "b"}));
  RegWriteInt(kHKCU, "Huge", "Count", 2000000000);
  RegWriteString(kHKCU, "Huge", "Data5", "x");
  list.clear();
  EXPECT_EQ(RegReadList(kHKCU, "Huge", list), 2000000000);
  EXPECT_EQ(list, QXStrings{"x"});
}

// Readers share one parsed copy of a file; a change in place, even one that
// keeps the size, is read at once.
TEST(IniAccess, ReadsSeeEveryChangeOfTheFile) {
  fwtest::TestEnv env(false);
  const std::string ini = env.WriteFile("c.ini", "[A]\nk=1\n");
  // Sets both access and modification time to one fixed old stamp, so two readings see the same
  // stamp and size.
  const auto age = [&] {  // an old stamp: the copy read from it is kept
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, ini.c_str(), old, 0), 0);
  };
  age();
  EXPECT_EQ(IniReadString(ini, "A", "k"), "1");
  EXPECT_EQ(IniReadString(ini, "A", "k"), "1");
  env.WriteFile("c.ini", "[A]\nk=2\n");  // same size, new time
  EXPECT_EQ(IniReadString(ini, "A", "k"), "2");
  // The stamp now differs from the one the copy at 110 was read with, and the read still gives 2.
  age();
  EXPECT_EQ(IniReadString(ini, "A", "k"), "2");
  ASSERT_EQ(IniWriteString(ini, "A", "k", "3"), 1);  // replaced by a rename
  EXPECT_EQ(IniReadString(ini, "A", "k"), "3");
  ASSERT_EQ(unlink(ini.c_str()), 0);
  // Once the file is gone, the read returns the empty text and no kept copy.
  EXPECT_EQ(IniReadString(ini, "A", "k"), "");
}

TEST(AppValues, SpeedFactorAndRoot) {
  struct {
    int ms;
    int factor;
  } cases[] = {{0, 100}, {30, 100}, {31, 100}, {60, 84}, {100, 63}, {150, 36}, {179, 21}, {180, 20}, {5000, 20}};
  // With true, the factor is 100 up to 31 ms and 20 from 180 ms on, falling in between: 60 ms
  // gives 84 and 100 ms gives 63.
  for (auto& c : cases) EXPECT_EQ(CpuSpeedFactorFromMs(true, c.ms), c.factor) << c.ms;
  // With false, the factor is 20 whatever the time.
  EXPECT_EQ(CpuSpeedFactorFromMs(false, 10), 20);
  EXPECT_GE(CurrentCpuSpeedFactor(), 20);
  EXPECT_LE(CurrentCpuSpeedFactor(), 100);

  // The name match is case-sensitive: "HKCU" selects kHKCU, while "hkcu" selects kHKLM and sets
  // AppRootIsLocalMachine to 1.
  SetAppRootKey("HKCU");
  EXPECT_EQ(AppRootKey, kHKCU);
  EXPECT_EQ(AppRootIsLocalMachine, 0);
  SetAppRootKey("hkcu");
  EXPECT_EQ(AppRootKey, kHKLM);
  EXPECT_EQ(AppRootIsLocalMachine, 1);
}

TEST(AppValues, MissingInstallPathKeepsProgramFolder) {
  fwtest::TestEnv env(false);
  AppVendor = "V";
  AppName = "P";
  AppVersion = "1";
  // No Path value exists under SOFTWARE\V\P\1, which is built from vendor, name and version, so
  // AppPath keeps the program folder.
  ApplyInstallPath();
  EXPECT_EQ(AppPath, env.ProgramDir());
  RegWriteString(kHKLM, "SOFTWARE\\V\\P\\1", "Path", "/opt/fw/");
  ApplyInstallPath();
  // The stored path loses its trailing slash.
  EXPECT_EQ(AppPath, "/opt/fw");
}
