#include "browser/Browserfonts.h"

#include <QApplication>

#include "shell/Qttext.h"
#include "shell/Qxoptions.h"

QColor ColorFromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QXItemFont ItemFontFromSpec(const FontSpec& spec) {
  QXItemFont f;
  f.Font = QFont(ToQString(spec.Name));
  f.Font.setPointSize(spec.Size > 0 ? spec.Size : 9);
  f.Font.setBold(spec.Style & FontSpec::kBold);
  f.Font.setItalic(spec.Style & FontSpec::kItalic);
  f.Font.setUnderline(spec.Style & FontSpec::kUnderline);
  f.Font.setStrikeOut(spec.Style & FontSpec::kStrikeOut);
  f.Color = ColorFromBgr(spec.Color);
  return f;
}

namespace {

struct Design {
  const char* item;
  const char* name;
  int size;
  uint32_t color;
  int style;
};

// The design's fonts of the items, while the settings hold none.
constexpr Design kDesign[] = {
    {"HeaderFont", "Arial", 10, 0xFF0000, FontSpec::kBold | FontSpec::kUnderline},  // blue
    {"CommonFont", "Arial", 8, 0x000000, 0},
    {"TextFont", "Arial", 9, 0x000000, 0},
    {"SelText", "Arial", 9, 0x0000FF, FontSpec::kBold},  // red
    {"EditFont", "Arial", 9, 0x000000, 0},
};

}  // namespace

QXItemFont BrowserItemFont(const std::string& item) {
  for (const Design& d : kDesign) {
    if (item != d.item) continue;
    FontSpec spec;
    spec.Name = d.name;
    spec.Size = d.size;
    spec.Color = d.color;
    spec.Style = d.style;
    QXOptions::ReadFont(spec, item == "EditFont" ? QXOptions::CommonKey() : QXOptions::BrowserKey(), item);
    return ItemFontFromSpec(spec);
  }
  return {QApplication::font(), Qt::black};
}
