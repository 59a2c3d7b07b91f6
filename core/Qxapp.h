// Process-wide values that tell the core which product it serves and where it
// lives, and the CPU speed factor that scales how long the host waits for a
// plug-in call. Every library that links the core keeps its own set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

extern std::string AppVendor;
extern std::string AppName;
extern std::string AppVersion;
extern std::string AppParams;
extern plat::reg::Root AppRootKey;
// 1 when AppRootKey is HKEY_LOCAL_MACHINE, else 0.
extern int AppRootIsLocalMachine;
// Installation folder, without a trailing separator.
extern std::string AppPath;
// Default parent folder of new zones.
extern std::string AppDBPath;
extern std::string AppTextSuffix;
// 20 (slow) to 100 (fast); 0 until first needed: read it through
// CurrentCpuSpeedFactor(), which measures once. A non-zero value set by a
// caller wins over the measurement.
extern int CpuSpeedFactor;
int CurrentCpuSpeedFactor();

// "SOFTWARE\<vendor>\<product>\<version>".
std::string AppRegistryPath();

// The user's settings of the program: the common key below AppRegistryPath()
// and its options word, the value "Options" (QXOptions in the program holds
// them all; the bits a search follows are named here).
inline constexpr uint32_t kOptionAutoExpand = 0x1000;  // a word without a field: in every "Ex" field
inline constexpr uint32_t kOptionDefaultOr = 0x2000;   // words without an operator between: OR
// AppRegistryPath() + "\Config\Common".
std::string AppCommonKey();
// The options word stored under root; false, and options unchanged, when
// root has no common key.
bool ReadOptionsWord(plat::reg::Root root, uint32_t& options);
// The options word as the program takes it at its start: the user's
// (AppRootKey), else, while the user has no settings yet, the installation
// defaults' (HKEY_LOCAL_MACHINE); 0 without either. Only reads.
uint32_t UserOptionsWord();

// The factor for a measured loop time: 20 without a usable clock, else from
// the elapsed milliseconds (100 at 30 ms or less, 20 at 180 ms or more).
int CpuSpeedFactorFromMs(bool clock_available, int64_t ms);
int MeasureCpuSpeed();

// Sets AppRootKey and its companion flag from the "UserRegKey" value.
void SetAppRootKey(const std::string& user_reg_key);
// Replaces AppPath with the installation's "Path" value; keeps the program's
// own folder when the value is missing.
void ApplyInstallPath();
