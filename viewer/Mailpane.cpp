/*
 * Implements the viewer's window-free steps: main splits the argument with SplitArgument and reads
 * the message with OpenMessage, and TFMailpane uses PlaceWindow for its geometry and
 * SaveAttachment to put a by-value attachment into a fresh folder before the desktop opens it.
 */
#include "viewer/Mailpane.h"

#include <unistd.h>

#include "platform/desktop.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace mailpane {

Argument SplitArgument(const std::string& arg) {
  const std::string text = plat::IsValidUtf8(arg) ? plat::Utf8ToCp1251(arg) : arg;
  Argument a;
  // Only the first backslash splits: "Inbox\00AB" gives Store "Inbox" and Entry "00AB"; without
  // one, find answers npos, substr keeps the whole text as Store and Entry stays empty.
  const size_t sep = text.find('\\');
  a.Store = text.substr(0, sep);
  if (sep != std::string::npos) a.Entry = text.substr(sep + 1);
  return a;
}

bool OpenMessage(const Argument& arg, Opened& opened) {
  opened.Store = FindStore(opened.Stores, arg.Store);
  // A missing store or entry text that SetText rejects stops before any message is read.
  if (!opened.Store || !opened.Entry.SetText(arg.Entry)) return false;
  opened.Message = opened.Store->ReadMessage(opened.Entry);
  return opened.Message != nullptr;
}

Rect PlaceWindow(const Rect& available, const Rect& window) {
  // Example: an available width of 1920 gives w = 1920 - 640 = 1280, and h is found the same way.
  const int w = available.W - available.W / 3;
  const int h = available.H - available.H / 3;
  if (window.X + window.W >= available.X + w) return window;
  return Rect{available.X, available.Y, w, h};
}

std::string SaveAttachment(QXMapi& store, const QXMapiEntry& entry, const QXMapiAttachment& attachment) {
  // Attachments not stored by value have no content here to save.
  if (attachment.Flags != QXMapiAttachment::kByValue) return std::string();
  // The program that opens it may read it long after this viewer ended (a
  // later run closes this one's window): it stays for the copies' age.
  const std::string folder = plat::fileio::CreateOpenedCopyDir();
  if (folder.empty()) return std::string();
  const std::string path =
      plat::path::Join(folder, plat::path::CleanFileName(plat::Cp1251ToUtf8(attachment.Name), "attachment"));
  if (!store.SaveAttachment(entry, attachment.ID, path)) {
    // rmdir removes only an empty folder, so a failed save does not leave the new folder behind.
    rmdir(folder.c_str());
    return std::string();
  }
  return path;
}

bool OpensAsLink(const std::string& url) { return plat::desktop::IsOpenableUrl(url); }

}  // namespace mailpane
