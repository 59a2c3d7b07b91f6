// "QXComDS4.QXFindHandler": which installation folder the registry keys
// give (in the order they are read), what is started from it (the program
// alone, in that folder, never through a shell, the caller's working folder
// untouched), fwfind invoking the class as a file manager would, and the
// action file that names fwfind.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DataSources/QXComDS4/QXFindHandler.h"
#include "core/Qxreg.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

using namespace plat::com;

namespace {

const std::string kPro = "SOFTWARE\\iFernwhistle\\The Fernwhistle! Pro\\4.";
const std::string kStd = "SOFTWARE\\iFernwhistle\\The Fernwhistle!\\4.";

// A folder name with blanks, quotes and characters a shell would act on.
const char* kOddFolder = "Fern whistle \"Pro\" 'x' $HOME;`id` & %s";

std::string Cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? buf : p;
}

// The stand-in program, copied into folder as the main program.
void PlaceStub(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string program = plat::path::Join(folder, kFindHandlerProgram);
  std::filesystem::copy_file(plat::path::Join(fwtest::BuildDir(), "tests/network_fernix_stub"), program,
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
}

// What the stub wrote: its arguments, then its working folder. Waits for the
// file (the program runs on its own); empty when it never came.
std::vector<std::string> StubReport(const std::string& file) {
  for (int i = 0; i < 6000 && access(file.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::string> lines;
  const std::string text = fwtest::TestEnv::ReadFile(file);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t e = text.find('\n', pos);
    lines.push_back(text.substr(pos, e - pos));
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return lines;
}

void SetPath(const std::string& key, const std::string& path) { ASSERT_EQ(RegWriteString(kHKLM, key, "Path", path), 1); }

}  // namespace

TEST(FindHandler, KeysAreReadNewestVersionFirstFirstEditionFirst) {
  const std::vector<std::string> keys = FindHandlerInstallKeys();
  ASSERT_EQ(keys.size(), 18u);
  EXPECT_EQ(keys.front(), kPro + "9.0");
  EXPECT_EQ(keys[8], kPro + "1.0");
  EXPECT_EQ(keys[9], kStd + "9.0");
  EXPECT_EQ(keys.back(), kStd + "1.0");

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> values;  // key, Path
    const char* expected;
  } cases[] = {
      {"both editions", {{kStd + "9.0", "/std"}, {kPro + "3.0", "/pro"}}, "/pro"},
      {"second edition only", {{kStd + "2.0", "/std42"}}, "/std42"},
      {"empty newest value", {{kPro + "9.0", ""}, {kPro + "5.0", "/pro45"}}, "/pro45"},
      {"newest version", {{kPro + "1.0", "/pro41"}, {kPro + "9.0", "/pro49"}, {kPro + "4.0", "/pro44"}}, "/pro49"},
      {"versions outside the list", {{kPro + "0.0", "/pro40"}, {kPro + "10.0", "/pro410"}}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TestEnv env(false);
    for (const auto& [key, path] : c.values) SetPath(key, path);
    EXPECT_EQ(FindHandlerInstallPath(), c.expected);
  }
}

TEST(FindHandler, StartsTheProgramAloneInItsFolder) {
  fwtest::TestEnv env(false);
  QXProgramStart s;
  EXPECT_FALSE(FindHandlerStart(s));
  SetPath(kStd + "5.0", "/opt/Fern whistle/");
  ASSERT_TRUE(FindHandlerStart(s));
  EXPECT_EQ(s.Folder, "/opt/Fern whistle");
  EXPECT_EQ(s.Program, "/opt/Fern whistle/Fernix");
  EXPECT_EQ(s.Args, std::vector<std::string>{"/opt/Fern whistle/Fernix"});
  // A relative folder would depend on the caller's working folder.
  SetPath(kPro + "5.0", "Fernwhistle");
  EXPECT_FALSE(FindHandlerStart(s));
}

TEST(FindHandler, ContextMenuAddsAndDescribesNothing) {
  fwtest::TestEnv env(false);
  IUnknown* obj = TQXFindHandlerImpl::Create();
  IContextMenu* menu = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  void* own = nullptr;
  EXPECT_EQ(obj->QueryInterface(IID_IQXFindHandler, &own), S_OK);
  static_cast<IUnknown*>(own)->Release();
  EXPECT_EQ(menu->QueryContextMenu(nullptr, 0, 1, 100, 0), S_OK);  // no entries added
  char buffer[8] = "unset";
  EXPECT_FALSE(Succeeded(menu->GetCommandString(0, 0, nullptr, buffer, sizeof buffer)));
  EXPECT_STREQ(buffer, "unset");
  // Without an installation folder nothing is started, and that is no failure.
  EXPECT_EQ(menu->InvokeCommand(nullptr), S_OK);
  menu->Release();
  obj->Release();
}

// Invoked in this process: the first edition's folder wins, its program gets
// only its own path, runs in its folder, and this process stays where it was.
TEST(FindHandler, InvokeStartsTheStubWithoutTouchingTheCallersFolder) {
  fwtest::TestEnv env(false);
  const std::string pro = env.Path(kOddFolder), other = env.Path("other edition");
  PlaceStub(pro);
  PlaceStub(other);
  SetPath(kStd + "9.0", other);
  SetPath(kPro + "4.0", pro);
  const std::string report = env.Path("report.txt");
  setenv("FW_STUB_OUT", report.c_str(), 1);
  const std::string here = env.MakeDir("caller");
  const std::string before = Cwd();
  ASSERT_EQ(chdir(here.c_str()), 0);

  IUnknown* obj = TQXFindHandlerImpl::Create();
  IContextMenu* menu = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(menu->InvokeCommand(nullptr), S_OK);
  EXPECT_EQ(Cwd(), RealPath(here));
  menu->Release();
  obj->Release();

  const std::vector<std::string> lines = StubReport(report);
  ASSERT_EQ(chdir(before.c_str()), 0);
  unsetenv("FW_STUB_OUT");
  const std::string program = plat::path::Join(pro, "Fernix");
  EXPECT_EQ(lines, (std::vector<std::string>{"1", program, RealPath(pro)}));
}

// The whole road of the file manager's action: fwfind creates the class by
// its ProgID through the plug-in registration and invokes it.
TEST(FindHandler, FwfindInvokesTheRegisteredHandler) {
  fwtest::TestEnv env;  // the build's plug-ins and their registration
  const std::string folder = env.Path(kOddFolder);
  PlaceStub(folder);
  SetPath(kStd + "2.0", folder);
  const std::string report = env.Path("report.txt");
  setenv("FW_STUB_OUT", report.c_str(), 1);
  std::string out, err;
  const int rc = fwtest::RunProgram({plat::path::Join(fwtest::BuildDir(), "fwfind"), "ignored argument"}, &out, "", &err);
  EXPECT_EQ(rc, 0) << err;
  const std::vector<std::string> lines = StubReport(report);
  unsetenv("FW_STUB_OUT");
  EXPECT_EQ(lines, (std::vector<std::string>{"1", plat::path::Join(folder, "Fernix"), RealPath(folder)}));
}

namespace {

// The arguments of a desktop-entry Exec value as a launcher reads them: the
// value's escapes first, then quoting with its own backslash escapes, "%%"
// for "%".
std::vector<std::string> ExecArgs(const std::string& value) {
  std::string line;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      line += value[i];
      continue;
    }
    const char c = value[++i];
    line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < line.size() && std::strchr("\"`$\\", line[i + 1])) arg += line[++i];
      else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') arg += line[++i];
      else arg += c;
    } else if (c == ' ') {
      if (in_arg) args.push_back(arg), arg.clear(), in_arg = false;
    } else if (c == '"') {
      quoted = in_arg = true;
    } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      arg += line[++i], in_arg = true;
    } else {
      arg += c, in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

std::string Value(const std::string& text, const std::string& group, const std::string& key) {
  bool in = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    const std::string line = text.substr(pos, e - pos);
    pos = e + 1;
    if (!line.empty() && line[0] == '[') in = line == "[" + group + "]";
    else if (in && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return "<missing>";
}

}  // namespace

TEST(FindHandler, ActionFileNamesFwfindAsOneArgumentWhateverThePrefix) {
  fwtest::TestEnv env(false);
  for (const std::string& prefix :
       {std::string("/usr/local"), env.Path(kOddFolder), env.Path("back\\slash 100% \"q\" tab\there")}) {
    SCOPED_TRACE(prefix);
    const std::string program = prefix + "/fwfind";
    const std::string out = env.Path("actions/find.desktop");
    const std::string dir = FW_ACTION_DIR;
    std::string log;
    ASSERT_EQ(fwtest::RunProgram({FW_CMAKE_COMMAND, "-DFW_ACTION_TEMPLATE=" + dir + "/fernwhistle-find.desktop.in",
                                  "-DFW_ACTION_PROGRAM=" + program, "-DFW_ACTION_OUTPUT=" + out, "-P",
                                  dir + "/write-action.cmake"},
                                 &log),
              0);
    const std::string text = fwtest::TestEnv::ReadFile(out);
    EXPECT_EQ(Value(text, "Desktop Entry", "Type"), "Action");
    EXPECT_EQ(Value(text, "Desktop Entry", "Profiles"), "profile-zero;");
    const std::string exec = Value(text, "X-Action-Profile profile-zero", "Exec");
    EXPECT_EQ(ExecArgs(exec), std::vector<std::string>{program}) << exec;
    EXPECT_EQ(exec.find('\t'), std::string::npos);
  }
}
