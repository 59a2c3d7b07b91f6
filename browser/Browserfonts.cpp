/*
 * Turns the options' stored font items into Qt fonts and colours: BrowserItemFont seeds a FontSpec
 * from the design table, lets QXOptions::ReadFont override it from the store, then converts it
 * through ItemFontFromSpec.
 */
#include "browser/Browserfonts.h"

#include <QApplication>

#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxoptions.h"

// The low byte is red and the third byte blue, so 0x0000FF gives red 255 and 0xFF0000 gives blue
// 255.
QColor ColorFromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

QXItemFont ItemFontFromSpec(const FontSpec& font) {
  QFont base;
  base.setPointSize(9);
  return {FontFromSpec(font, base), FontSpecColour(font)};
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
    FontSpec font;
    font.Name = d.name;
    font.Size = d.size;
    font.Color = d.color;
    font.Style = d.style;
    // "EditFont" is read under the common key; every other design item is read under the
    // browser's.
    QXOptions::ReadFont(font, item == "EditFont" ? QXOptions::CommonKey() : QXOptions::BrowserKey(), item);
    return ItemFontFromSpec(font);
  }
  return {QApplication::font(), Qt::black};
}
