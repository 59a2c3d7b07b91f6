// The fonts of the results: the options' font items as Qt fonts. A font item
// is read as the options store keeps it (the user's settings, else the
// installation's); an item stored nowhere has the design's font.
#pragma once

#include <QColor>
#include <QFont>
#include <string>

struct FontSpec;

struct QXItemFont {
  QFont Font;
  QColor Color;
};

// A stored font: family, points, bold, italic, underline, strike-out; the
// colour from its 0x00BBGGRR value.
QXItemFont ItemFontFromSpec(const FontSpec& font);
// The browser's items "HeaderFont" (a result's title line), "CommonFont"
// (its information lines), "TextFont" (its text) and "SelText" (the hits in
// it); the common key's "EditFont" (the query and zone boxes). Any other
// name gives the application's font in black.
QXItemFont BrowserItemFont(const std::string& item);
// A colour of the 0x00BBGGRR form the design and the settings use.
QColor ColorFromBgr(uint32_t bgr);
