#include "winbase/Qxicons.h"

#include <QIcon>
#include <QImageReader>
#include <QPainter>

#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "winbase/Qttext.h"

namespace {

// The picture of a location at size, null when there is none.
QPixmap IconPixmap(const std::string& location, QSize size) {
  std::string file;
  int index = 0;
  SplitIconLocation(location, file, index);
  if (file.empty() || index < 0) return QPixmap();
  if (file.find('/') == std::string::npos) {
    // An icon-theme name; it has only the one icon.
    if (index != 0) return QPixmap();
    const QIcon icon = QIcon::fromTheme(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
    return icon.isNull() ? QPixmap() : icon.pixmap(size);
  }
  const QString path = PathToQString(file);
  if (index == 0) {
    // The file as one icon: of several pictures the best for the size.
    QIcon icon(path);
    if (!icon.availableSizes().isEmpty()) return icon.pixmap(size);
    QImageReader reader(path);
    const QImage img = reader.read();
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
  }
  QImageReader reader(path);
  if (index >= reader.imageCount()) return QPixmap();
  if (!reader.jumpToImage(index)) {
    // Formats read in order only (GIF): step over the pictures before it.
    for (int i = 0; i < index; ++i)
      if (reader.read().isNull()) return QPixmap();
  }
  const QImage img = reader.read();
  return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

}  // namespace

namespace {

// Whether the theme in use (with its fallbacks) draws every icon the
// windows use.
bool ThemeHasWindowIcons() {
  for (const char* name : kWindowIcons)
    if (!QIcon::hasThemeIcon(QString::fromLatin1(name))) return false;
  return true;
}

}  // namespace

void SetUpIconTheme() {
  // The desktop's icon folders, which a platform without a theme of its own
  // does not search.
  QStringList paths = QIcon::themeSearchPaths();
  for (const std::string& d : plat::desktop::DataDirs()) {
    const QString icons = PathToQString(plat::path::Join(d, "icons"));
    if (!paths.contains(icons)) paths.append(icons);
  }
  QIcon::setThemeSearchPaths(paths);
  // What the theme draws decides, not its name: a bare X session names
  // "hicolor", which holds none of these.
  if (ThemeHasWindowIcons()) return;
  const QString theme = QIcon::themeName();
  if (theme.isEmpty()) {
    QIcon::setThemeName("Adwaita");
    if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName("hicolor");
    return;
  }
  if (theme != "Adwaita") QIcon::setFallbackThemeName("Adwaita");
  if (ThemeHasWindowIcons()) return;
  // A theme that inherits others may stop the search before the fallback:
  // Adwaita first, the desktop's own theme behind it.
  QIcon::setThemeName("Adwaita");
  if (theme != "Adwaita") QIcon::setFallbackThemeName(theme);
}

bool DrawIconLocation(QImage& image, const QColor& colour, const std::string& location) {
  if (image.isNull()) return false;
  const QPixmap icon = IconPixmap(location, image.size());
  if (icon.isNull()) return false;
  image.fill(colour);
  QPainter p(&image);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(QRect(QPoint(0, 0), image.size()), icon);
  return true;
}

int GetCachedIconIndex(TImageList& images, QXStrings& locations, const std::string& location) {
  for (size_t i = 0; i < locations.size(); ++i)
    if (plat::EqualNoCase(locations[i], location)) return static_cast<int>(i);
  QImage image(images.Size(), QImage::Format_ARGB32_Premultiplied);
  if (!DrawIconLocation(image, Qt::white, location)) return -1;
  locations.push_back(location);
  return images.Add(QPixmap::fromImage(image));
}
