#include "core/Qxapp.h"

#include <chrono>

#include "core/Qxreg.h"
#include "platform/path.h"

std::string AppVendor;
std::string AppName;
std::string AppVersion;
std::string AppParams;
plat::reg::Root AppRootKey = plat::reg::Root::LocalMachine;
int AppRootIsLocalMachine = 1;
std::string AppPath = plat::path::ProgramDir();
std::string AppDBPath;
std::string AppTextSuffix = "TR";
// Measured on first use, not at load: the loop costs several milliseconds,
// and short runs (a search, a plug-in loaded into a process) never need it.
int CpuSpeedFactor = 0;

std::string AppRegistryPath() { return "SOFTWARE\\" + AppVendor + "\\" + AppName + "\\" + AppVersion; }

std::string AppCommonKey() { return AppRegistryPath() + "\\Config\\Common"; }

bool ReadOptionsWord(plat::reg::Root root, uint32_t& options) {
  // The key's presence decides, not the value: a stored 0xFFFFFFFF reads as
  // -1 too.
  const std::string common = AppCommonKey();
  if (plat::reg::OpenKey(root, common) != plat::reg::Result::Ok) return false;
  options = static_cast<uint32_t>(RegReadInt(root, common, "Options"));
  return true;
}

uint32_t UserOptionsWord() {
  uint32_t options = 0;
  if (!ReadOptionsWord(AppRootKey, options)) ReadOptionsWord(plat::reg::Root::LocalMachine, options);
  return options;
}

int CpuSpeedFactorFromMs(bool clock_available, int64_t ms64) {
  if (!clock_available) return 20;
  const int32_t ms = static_cast<int32_t>(ms64);
  if (ms >= 180) return 20;
  if (ms <= 30) return 100;
  return (-8 * ms) / 15 + 116;
}

int MeasureCpuSpeed() {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  volatile int64_t sink = 0;
  constexpr int64_t kIterations = 11500000;
  for (int64_t i = 0; i < kIterations; ++i) sink = i + kIterations;
  (void)sink;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return CpuSpeedFactorFromMs(true, ms);
}

int CurrentCpuSpeedFactor() {
  static const int measured = MeasureCpuSpeed();
  return CpuSpeedFactor != 0 ? CpuSpeedFactor : measured;
}

void SetAppRootKey(const std::string& user_reg_key) {
  const bool user = user_reg_key == "HKCU";
  const plat::reg::Root root = user ? plat::reg::Root::CurrentUser : plat::reg::Root::LocalMachine;
  // Written only when it changes: other threads may read it meanwhile.
  if (AppRootKey != root) AppRootKey = root;
  if (AppRootIsLocalMachine != (user ? 0 : 1)) AppRootIsLocalMachine = user ? 0 : 1;
}

void ApplyInstallPath() {
  const std::string p = RegReadString(plat::reg::Root::LocalMachine, AppRegistryPath(), "Path");
  std::string path = p.empty() ? plat::path::ProgramDir() : plat::path::StripTrailingSep(p);
  if (AppPath != path) AppPath = std::move(path);
}
