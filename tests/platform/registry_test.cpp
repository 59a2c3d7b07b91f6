#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/percent.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"

using namespace plat::reg;

namespace {
std::string AnyBytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7) % 255 + 1));  // every byte but zero
  return s;
}
}  // namespace

// %XX escapes as the registry files carry them: a broken or cut escape is
// kept as it stands.
TEST(Registry, PercentDecodeTakesOnlyWholeEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},           {"plain text", "plain text"}, {"%41", "A"},       {"a%3Db%25", "a=b%"},
      {"%4", "%4"},       {"%zz1", "%zz1"},             {"a%", "a%"},       {"%%41", "%A"},
      {"%41%42x", "ABx"}, {"%5b%5D", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::PercentDecode(c.in), c.out) << c.in;
  EXPECT_EQ(plat::PercentDecode(plat::PercentEscape(std::string("a\x01%=\n", 5), "=")), std::string("a\x01%=\n", 5));
}

TEST(Registry, TypedValuesCaseInsensitiveNames) {
  fwtest::TestEnv env(false);
  ASSERT_EQ(Set(Root::CurrentUser, "SOFTWARE\\V\\P\\1", "Count", Value::Dword(3)), Result::Ok);
  ASSERT_EQ(Set(Root::CurrentUser, "SOFTWARE\\V\\P\\1", "Name", Value::String("x")), Result::Ok);
  ASSERT_EQ(Set(Root::CurrentUser, "SOFTWARE\\V\\P\\1", "Blob", Value::Binary(std::string("\0\1\2", 3))), Result::Ok);
  Value v;
  ASSERT_EQ(Query(Root::CurrentUser, "software\\v\\p\\1", "COUNT", v), Result::Ok);
  EXPECT_EQ(v.type, Type::Dword);
  EXPECT_EQ(v.AsDword(), 3u);
  ASSERT_EQ(Query(Root::CurrentUser, "\\SOFTWARE\\\\V\\P\\1\\", "blob", v), Result::Ok);
  EXPECT_EQ(v.data, std::string("\0\1\2", 3));
  EXPECT_EQ(Query(Root::CurrentUser, "SOFTWARE\\V\\P\\1", "missing", v), Result::NotFound);
  EXPECT_EQ(OpenKey(Root::CurrentUser, "SOFTWARE\\V"), Result::Ok);  // parent of a key exists
  EXPECT_EQ(OpenKey(Root::CurrentUser, "SOFTWARE\\W"), Result::NotFound);
  // Each root is its own file.
  EXPECT_EQ(OpenKey(Root::LocalMachine, "SOFTWARE\\V"), Result::NotFound);
}

TEST(Registry, AnyValueRoundTrips) {
  fwtest::TestEnv env(false);
  const std::string big = AnyBytes(5000);
  const std::string odd = "line1\r\nline2\n%41=[x]\t \x7f\xff";
  ASSERT_EQ(Set(Root::LocalMachine, "K", "big", Value::String(big)), Result::Ok);
  ASSERT_EQ(Set(Root::LocalMachine, "K", "a=b%c\nd", Value::String(odd)), Result::Ok);
  ASSERT_EQ(Set(Root::LocalMachine, "K[1]\\Sub", "", Value::String("default")), Result::Ok);
  ResetCache();  // read back from the file, not from memory
  Value v;
  ASSERT_EQ(Query(Root::LocalMachine, "K", "big", v), Result::Ok);
  EXPECT_EQ(v.data, big);
  ASSERT_EQ(Query(Root::LocalMachine, "K", "A=B%C\nD", v), Result::Ok);
  EXPECT_EQ(v.data, odd);
  ASSERT_EQ(Query(Root::LocalMachine, "k[1]\\sub", "", v), Result::Ok);
  EXPECT_EQ(v.data, "default");
  // Through the engine routine: a long string reads whole, not as empty.
  EXPECT_EQ(RegReadString(kHKLM, "K", "big"), big);
}

TEST(Registry, EnumerateAndDelete) {
  fwtest::TestEnv env(false);
  Set(Root::ClassesRoot, "CLSID\\{A}\\InprocServer32", "", Value::String("/x.so"));
  Set(Root::ClassesRoot, "CLSID\\{B}", "", Value::String("b"));
  Set(Root::ClassesRoot, "clsid\\{a}", "x", Value::String("1"));
  std::vector<std::string> keys;
  ASSERT_EQ(EnumKeys(Root::ClassesRoot, "CLSID", keys), Result::Ok);
  EXPECT_EQ(keys, (std::vector<std::string>{"{A}", "{B}"}));
  ASSERT_EQ(DeleteKey(Root::ClassesRoot, "clsid\\{A}"), Result::Ok);
  EXPECT_EQ(OpenKey(Root::ClassesRoot, "CLSID\\{A}\\InprocServer32"), Result::NotFound);
  EXPECT_EQ(OpenKey(Root::ClassesRoot, "CLSID\\{B}"), Result::Ok);
  EXPECT_EQ(DeleteValue(Root::ClassesRoot, "CLSID\\{B}", ""), Result::Ok);
  Value v;
  EXPECT_EQ(Query(Root::ClassesRoot, "CLSID\\{B}", "", v), Result::NotFound);
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  fwtest::TestEnv env(false);
  constexpr int kEach = 200;
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i)
        if (!RegWriteString(kHKCU, "SOFTWARE\\Race", "p" + std::to_string(p) + "_" + std::to_string(i), "v"))
          ++bad;
      _exit(bad == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::vector<NamedValue> values;
  ASSERT_EQ(EnumValues(Root::CurrentUser, "SOFTWARE\\Race", values), Result::Ok);
  std::set<std::string> names;
  for (auto& [n, v] : values) names.insert(n);
  EXPECT_EQ(names.size(), 2u * kEach);
}

// A settings burst checks each file at its first read and trusts that check
// for its other reads; what this process writes is seen at once, what
// another process writes is seen by the next read outside the burst (or the
// next burst). A file written too recently to keep is read once per burst.
TEST(Registry, SettingsBurstChecksEachFileOnce) {
  fwtest::TestEnv env(false);
  const std::string ini = env.WriteFile("zone/database.ini", "[S]\nv=one\n");
  ASSERT_EQ(Set(Root::CurrentUser, "K", "v", Value::String("one")), Result::Ok);
  const std::string reg = RootFile(Root::CurrentUser);
  // Another process's change: the file replaced by a rename, past this
  // process's file functions.
  const auto replace_behind = [](const std::string& path, const std::string& text) {
    const std::string tmp = path + ".other";
    FILE* f = std::fopen(tmp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(tmp.c_str(), path.c_str()), 0);
  };
  const auto reg_value = [](const char* name) {
    Value v;
    return Query(Root::CurrentUser, "K", name, v) == Result::Ok ? v.data : std::string("(none)");
  };
  {
    plat::fileio::SettingsBurst burst;
    EXPECT_EQ(reg_value("v"), "one");
    EXPECT_EQ(IniReadString(ini, "S", "v"), "one");
    // Not settled yet (written just now), yet parsed once for the burst.
    EXPECT_EQ(IniLoadCached(ini).get(), IniLoadCached(ini).get());
    replace_behind(reg, "#fwreg 1\n[K]\ns v=two\n");
    replace_behind(ini, "[S]\nv=two\n");
    EXPECT_EQ(reg_value("v"), "one");
    EXPECT_EQ(IniReadString(ini, "S", "v"), "one");
    {
      plat::fileio::SettingsBurst nested;  // part of the same moment
      EXPECT_EQ(reg_value("v"), "one");
    }
    // This process's own writes end the trust: the next reads check again.
    ASSERT_EQ(Set(Root::CurrentUser, "K", "w", Value::String("mine")), Result::Ok);
    EXPECT_EQ(reg_value("v"), "two");
    EXPECT_EQ(reg_value("w"), "mine");
    ASSERT_EQ(IniWriteString(ini, "S", "w", "mine"), 1);
    EXPECT_EQ(IniReadString(ini, "S", "v"), "two");
    EXPECT_EQ(IniReadString(ini, "S", "w"), "mine");
  }
  // Outside a burst every read checks, and an unsettled file is not kept.
  EXPECT_NE(IniLoadCached(ini).get(), IniLoadCached(ini).get());
  replace_behind(reg, "#fwreg 1\n[K]\ns v=three\n");
  replace_behind(ini, "[S]\nv=three\n");
  EXPECT_EQ(reg_value("v"), "three");
  EXPECT_EQ(IniReadString(ini, "S", "v"), "three");
  // A later burst sees the file as it is at its first read.
  replace_behind(reg, "#fwreg 1\n[K]\ns v=four\n");
  plat::fileio::SettingsBurst later;
  EXPECT_EQ(reg_value("v"), "four");
}
