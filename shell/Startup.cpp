#include "shell/Startup.h"

#include <QApplication>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxtext.h"
#include "platform/path.h"
#include "shell/Main.h"
#include "shell/Qxicons.h"
#include "shell/Qxuihost.h"

void ApplyAppConfig(const std::string& config) {
  QXStrings lines;
  SplitQuoted(config, lines, "\n");
  auto value = [&](const std::string& key) {
    for (const auto& l : lines)
      if (l.compare(0, key.size() + 1, key + "=") == 0) return TrimText(l.substr(key.size() + 1));
    return std::string();
  };
  AppVendor = value("Vendor");
  AppName = value("Name");
  AppVersion = value("Version");
  SetAppRootKey(value("UserRegKey"));
}

void InitProgramValues() {
  AppTextSuffix = "TR";
  AppPath = plat::path::StripTrailingSep(plat::path::ProgramDir());
  ApplyAppConfig(DefaultKernelConfig());
}

int RunFernix(int argc, char** argv) {
  QApplication app(argc, argv);
  QtUiHost host;
  SetUpIconTheme();
  InitProgramValues();
  int rc = 0;
  {
    TFMain main;
    main.show();
    rc = app.exec();
  }
  (void)rc;
  return 0;
}
