// Drawing an icon location (core/Qxfiletypes.h: an icon-theme name or an
// icon file's path, with an optional ",index") and a cache that adds each
// location's picture to an image list once, for the list and tree views.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <string>

#include "core/Qxtext.h"

// Pictures of one size, in the order they were added.
class TImageList {
 public:
  explicit TImageList(QSize size = QSize(16, 16)) : size_(size) {}
  QSize Size() const { return size_; }
  int Count() const { return static_cast<int>(images_.size()); }
  QPixmap Image(int i) const { return i >= 0 && i < Count() ? images_[i] : QPixmap(); }
  int Add(const QPixmap& image) {
    images_.append(image);
    return Count() - 1;
  }

 private:
  QSize size_;
  QList<QPixmap> images_;
};

// The icon-theme names the windows' tool buttons use.
inline constexpr const char* kWindowIcons[] = {
    "go-previous",  "go-next",      "go-first",         "go-last",        "go-up",
    "go-down",      "process-stop", "system-search",    "folder-documents", "edit-find",
    "window-close", "document-new", "document-properties", "edit-delete", "view-refresh",
    "x-office-calendar", "document-print-preview", "view-sort-ascending", "view-sort-descending"};

// A tool button's icon that looks on when the button is on and off when it
// is off, whatever the theme draws: the theme's one-colour form of the icon
// (name + "-symbolic") painted in on for the button on, and in a light grey
// for it off; without that form (a theme without it, or no SVG support) the
// theme's icon for on (its shape in on where it draws pale), and its shape in the light
// grey for off. Some themes draw an icon pale
// (Adwaita's document-properties and view-refresh), which the toolkit's
// own form of a disabled button hardly tells apart from an enabled one.
QIcon TwoStateIcon(const QString& name, const QColor& on, QSize size);
// The grey of an icon that is off.
inline const QColor kIconOffColour{0xb4, 0xb4, 0xb4};

// Where the theme in use lacks the icons the windows use (no theme at all
// offscreen, a bare X session's "hicolor", a sparse theme), Adwaita's icons
// stand behind it (or, for a theme that hides its fallback, in front), so
// every tool button draws.
void SetUpIconTheme();

// Fills image with colour and draws the location's icon over it at the
// image's size. An icon file's index picks its picture (0 the file as one
// icon, n the n-th picture of a file of several); false when nothing could be
// drawn.
bool DrawIconLocation(QImage& image, const QColor& colour, const std::string& location);

// The index of location's picture in images, adding it (drawn over white)
// when locations does not hold it yet (compared ignoring case); -1, and
// nothing cached, when it cannot be drawn.
int GetCachedIconIndex(TImageList& images, QXStrings& locations, const std::string& location);
