#include "viewer/Mailpane.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "core/Qxfiles.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace mailpane {

namespace {
std::mutex g_saved_mu;
std::vector<std::string> g_saved_folders;
}  // namespace

Argument SplitArgument(const std::string& arg) {
  const std::string text = plat::IsValidUtf8(arg) ? plat::Utf8ToCp1251(arg) : arg;
  Argument a;
  const size_t sep = text.find('\\');
  a.Store = text.substr(0, sep);
  if (sep != std::string::npos) a.Entry = text.substr(sep + 1);
  return a;
}

bool OpenMessage(const Argument& arg, Opened& opened) {
  opened.Store = FindStore(opened.Stores, arg.Store);
  if (!opened.Store || !opened.Entry.SetText(arg.Entry)) return false;
  opened.Message = opened.Store->ReadMessage(opened.Entry);
  return opened.Message != nullptr;
}

Rect PlaceWindow(const Rect& available, const Rect& window) {
  const int w = available.W - available.W / 3;
  const int h = available.H - available.H / 3;
  if (window.X + window.W >= available.X + w) return window;
  return Rect{available.X, available.Y, w, h};
}

std::string SaveAttachment(QXMapi& store, const QXMapiEntry& entry, const QXMapiAttachment& attachment) {
  if (attachment.Flags != QXMapiAttachment::kByValue) return std::string();
  const std::string folder = plat::fileio::CreateTempDir("Mailpane_");
  if (folder.empty()) return std::string();
  {
    std::lock_guard<std::mutex> lock(g_saved_mu);
    g_saved_folders.push_back(folder);
  }
  const std::string path =
      plat::path::Join(folder, plat::path::CleanFileName(plat::Cp1251ToUtf8(attachment.Name), "attachment"));
  if (!store.SaveAttachment(entry, attachment.ID, path)) return std::string();
  return path;
}

void RemoveSavedAttachments() {
  std::lock_guard<std::mutex> lock(g_saved_mu);
  for (const std::string& folder : g_saved_folders) {
    ProcessFiles(folder, "*", kPfDelete | kPfRecurse);
    rmdir(folder.c_str());
  }
  g_saved_folders.clear();
}

}  // namespace mailpane
