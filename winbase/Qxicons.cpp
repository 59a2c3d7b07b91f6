#include "winbase/Qxicons.h"

#include <algorithm>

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

namespace {

// pixmap as it is where it draws strong (its darkest pixel, over white, at
// most 90 of 255); a pale one (thin see-through strokes of a light grey) as
// its shape in colour, the strokes made solid.
QPixmap Strong(const QPixmap& pixmap, const QColor& colour) {
  QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  int darkest = 255;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      darkest = std::min(darkest, 255 - qAlpha(c) * (255 - qGray(c)) / 255);
    }
  if (darkest <= 90) return pixmap;
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      line[x] = qRgba(colour.red(), colour.green(), colour.blue(), std::min(255, qAlpha(line[x]) * 3));
  }
  QPixmap out = QPixmap::fromImage(img);
  out.setDevicePixelRatio(pixmap.devicePixelRatio());
  return out;
}

// pixmap's shape (its alpha) in colour.
QPixmap Painted(const QPixmap& pixmap, const QColor& colour) {
  QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(img.rect(), colour);
  p.end();
  QPixmap out = QPixmap::fromImage(img);
  out.setDevicePixelRatio(pixmap.devicePixelRatio());
  return out;
}

}  // namespace

QIcon TwoStateIcon(const QString& name, const QColor& on, QSize size) {
  const QString symbolic = name + "-symbolic";
  const bool one_colour = QIcon::hasThemeIcon(symbolic);
  const QIcon icon = QIcon::fromTheme(one_colour ? symbolic : name);
  if (icon.isNull()) return icon;
  QIcon out;
  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap drawn = icon.pixmap(size, ratio, QIcon::Normal);
    if (drawn.isNull()) continue;
    out.addPixmap(one_colour ? Painted(drawn, on) : Strong(drawn, on), QIcon::Normal);
    out.addPixmap(Painted(drawn, kIconOffColour), QIcon::Disabled);
  }
  return out.isNull() ? icon : out;
}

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
