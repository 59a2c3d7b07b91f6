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

// The factor for a measured loop time: 20 without a usable clock, else from
// the elapsed milliseconds (100 at 30 ms or less, 20 at 180 ms or more).
int CpuSpeedFactorFromMs(bool clock_available, int64_t ms);
int MeasureCpuSpeed();

// Sets AppRootKey and its companion flag from the "UserRegKey" value.
void SetAppRootKey(const std::string& user_reg_key);
// Replaces AppPath with the installation's "Path" value; keeps the program's
// own folder when the value is missing.
void ApplyInstallPath();
