// The data-source settings the list, manager and dialog tests share: a
// places source, converters, a container whose implicit type is offered only
// while it has Inside types, and the words-of-any-file source with an entry
// that is no type. English texts from the build tree's language file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "search/Qxdsconfig.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace fwtest {

inline std::string SettingsKey(const std::string& list) { return AppRegistryPath() + "\\" + list; }

class DsSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    AppVendor = std::string(kDefaultVendor);
    AppName = std::string(kDefaultProductName);
    AppVersion = std::string(kDefaultVersion);
    SetAppRootKey("HKCU");
    AppPath = env_.ProgramDir();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor("English");
    WriteSettings(true);
  }
  void TearDown() override { ResetLanguage(); }

  // with_inside: QXMime has an Inside type.
  void WriteSettings(bool with_inside) {
    RegWriteList(kHKCU, SettingsKey("DataSources"),
                 {"QXFiles,2,File system", "QXText,0,Plain text", "QXHtml,0,HTML documents",
                  "QXMime,1,Parts of messages", "QXUniconv,0,Words of any file"});
    const std::vector<std::pair<std::string, QXStrings>> lists = {
        {"QXFiles", {"QXFiles,2,.LNK"}},
        {"QXText", {"QXText,0,.TXT", "QXText,0,.LOG"}},
        {"QXHtml", {"QXHtml,0,.HTM", "QXHtml,8,.SHTML"}},
        {"QXMime", {"QXMime,1,.EML", "QXMime,9,.EMA"}},
        {"QXMime\\Inside", with_inside ? QXStrings{"QXText,0,.TXT"} : QXStrings{}},
        {"QXUniconv", {"QXUniconv,0,.BIN", "QXUniconv,0,ALL"}},
    };
    for (const auto& [name, items] : lists) RegWriteList(kHKCU, SettingsKey("DataSources\\" + name), items);
  }
  // The user's registry file, byte for byte.
  std::string UserRegistry() const {
    return fwtest::TestEnv::ReadFile(env_.Path("home/.config/fernwhistle/HKCU.reg"));
  }

  fwtest::TestEnv env_;
};

inline std::vector<std::string> Entries(const QXObjects& list) {
  std::vector<std::string> out;
  for (const QXObject* e : list) out.push_back(e->Name + "|" + e->Title);
  return out;
}

}  // namespace fwtest
