// Drawing an icon location (core/Qxfiletypes.h: an icon-theme name or an
// icon file's path, with an optional ",index") and a cache that adds each
// location's picture to an image list once, for the list and tree views.
#pragma once

#include <QColor>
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
