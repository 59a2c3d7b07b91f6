#include "shell/Qxshellopen.h"

#include "core/Qxapp.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

QXShellOpener& Opener() {
  static QXShellOpener opener;
  return opener;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && plat::EqualNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

QXShellOpener SetShellOpener(QXShellOpener opener) {
  QXShellOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

bool ShellOpen(const std::string& target) {
  if (Opener()) return Opener()(target);
  return plat::desktop::Open(target);
}

std::string HelpFilePath() { return plat::path::Join(AppPath, "Help/index.html"); }

bool ShowHelp(int) {
  const std::string path = HelpFilePath();
  if (!plat::fileio::FileExists(path)) return false;
  return ShellOpen(path);
}

bool OpenWebAddress(const std::string& text) {
  const std::string address = TrimText(text);
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return false;
  return ShellOpen(address);
}
