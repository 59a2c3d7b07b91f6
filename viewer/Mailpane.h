// The message viewer's rules, without a window: its usage text, the
// argument cut into store and entry text, the message it names read through
// the mail layer, where the window goes, and attachments saved for opening.
#pragma once

#include <memory>
#include <string>

#include "DataSources/QXEMail/mapi/Qxmapi.h"

namespace mailpane {

// The two lines printed when the argument is missing.
inline constexpr const char* kUsage = "Fernwhistle Outlook Message Viewer.\r\nUse: Mailpane MessageID\r\n";

// The argument as the engine's text (a UTF-8 argument is converted), cut at
// its first "\": the store's unique name, and the entry text (empty when
// there is no "\").
struct Argument {
  std::string Store;
  std::string Entry;
};
Argument SplitArgument(const std::string& arg);

// One message found by its argument, with the store that holds it.
struct Opened {
  std::unique_ptr<QXMapiStores> Stores;
  QXMapi* Store = nullptr;
  QXMapiEntry Entry;
  std::unique_ptr<QXMapiMessage> Message;
};
// False (nothing to show) when the mail store, the store or the message is
// not available.
bool OpenMessage(const Argument& arg, Opened& opened);

// The window's place: at the top left of the available area, two thirds of
// its width and height, unless its right edge already reaches two thirds of
// the width (then it stays where it is).
struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const Rect&) const = default;
};
Rect PlaceWindow(const Rect& available, const Rect& window);

// Saves attachment number of the message into a new private folder under
// its cleaned name (UTF-8 file name); answers the file's path, empty when it
// could not be saved. The file is handed to another program: it outlives
// the viewer, and goes with the opened copies' age
// (plat::fileio::CreateOpenedCopyDir).
std::string SaveAttachment(QXMapi& store, const QXMapiEntry& entry, const QXMapiAttachment& attachment);

// Whether a link of a message goes to the desktop: only http, https and
// mailto; anything else (a local path, a relative name, file: and other
// schemes) is refused.
bool OpensAsLink(const std::string& url);

}  // namespace mailpane
