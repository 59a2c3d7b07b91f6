// INI files are read from zone folders and place files that users copy
// around: any bytes must parse, and what is written must read back. The
// %XX escapes of the registry files too: any text decodes, and an escaped
// text decodes to itself. The check of a zone's database.ini takes any bytes
// too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Qxdatabase.h"
#include "platform/ini.h"
#include "platform/percent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (plat::PercentDecode(text).size() > text.size()) __builtin_trap();
  if (plat::PercentDecode(plat::PercentEscape(text, "=[]")) != text) __builtin_trap();
  plat::ini::Document d;
  d.Parse(text);
  for (const auto& s : d.Sections()) d.SectionPairs(s);
  DescribeIniDamage(text);
  SettingsMissingFrom(text, text.substr(size / 2));
  const std::string value = text.substr(0, size / 2);
  d.Set("Fuzz", "k", value);
  plat::ini::Document back;
  back.Parse(d.Serialize());
  std::string got;
  if (!back.Get("Fuzz", "k", got) || got != value) __builtin_trap();
  return 0;
}
