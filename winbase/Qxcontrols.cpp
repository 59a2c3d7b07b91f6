/*
 * Shared helpers for the windows' controls: placing parts from a form's table, filling and
 * selecting zone combo boxes, sizing labels and gauges, scrolling, and turning registry fonts into
 * Qt fonts. Place looks up a widget's object name with FindPlace, so a part's name must be set
 * before it is placed, as MakePart does.
 */
#include "winbase/Qxcontrols.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <algorithm>

#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "winbase/Qttext.h"

void SelectComboItem(QComboBox* combo, const QString& text) {
  // Qt::MatchFixedString compares whole texts ignoring case.
  int i = combo->findText(text, Qt::MatchFixedString);
  // An empty box keeps i at -1, and setCurrentIndex(-1) clears the selection.
  if (i < 0 && combo->count() > 0) i = 0;
  combo->setCurrentIndex(i);
}

std::vector<std::string> ZoneListNames(const std::string& list) {
  std::vector<std::string> names;
  std::string rest = list;
  while (!rest.empty()) {
    std::string line = CutToken(rest, "\r\n");
    if (!line.empty()) names.push_back(line);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return names;
}

void FillZoneCombo(QComboBox* combo, const std::string& list) {
  // The shown text is read before clear, which empties it.
  const QString shown = combo->currentText();
  combo->clear();
  for (const std::string& z : ZoneListNames(list)) combo->addItem(ToQString(z));
  SelectComboItem(combo, shown);
}

void StartRunGauge(QProgressBar* gauge, int total) {
  // A total of 0 or less becomes a range of 0 to 1.
  gauge->setRange(0, std::max(1, total));
  gauge->setValue(0);
}

void ComboCaretToEnd(QComboBox* combo) {
  if (QLineEdit* e = combo->lineEdit()) {
    e->deselect();
    e->setCursorPosition(static_cast<int>(e->text().size()));
  }
}

const QXPlace* FindPlace(std::span<const QXPlace> places, std::string_view name) {
  for (const QXPlace& p : places)
    if (name == p.Name) return &p;
  return nullptr;
}

QWidget* Place(QWidget* widget, std::span<const QXPlace> places, const QXScale& scale) {
  const QByteArray name = widget->objectName().toUtf8();
  const QXPlace* p = FindPlace(places, std::string_view(name.constData(), static_cast<size_t>(name.size())));
  if (!p) return widget;
  // Without a scale the design pixels are used as they are.
  auto px = [&scale](int v) { return scale ? scale(v) : v; };
  // Only a width and height of both 0 keep the widget's own size; one of them being 0 alone sets
  // that side to 0.
  if (p->Width == 0 && p->Height == 0)
    widget->move(px(p->Left), px(p->Top));
  else
    widget->setGeometry(px(p->Left), px(p->Top), px(p->Width), px(p->Height));
  return widget;
}

int AbsInt(int value) { return value < 0 ? -value : value; }

int FontPixelHeight(const QWidget* widget) {
  const QFont& f = widget->font();
  // pixelSize is -1 for a font set in points, so QFontInfo gives the resolved pixel height.
  return AbsInt(f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize());
}

int FitLabelHeight(QLabel* label) {
  const int w = label->fontMetrics().horizontalAdvance(label->text());
  const int h = FontPixelHeight(label);
  // A text 300 px wide in a 200 px label with a 13 px font gives 30; a text that fits gives 15.
  // The answers are 32 and 17.
  const int height = w > label->width() ? 2 * h + 4 : h + 2;
  label->resize(label->width(), height);
  return height + 2;
}

void ScrollStep(QAbstractScrollArea* area, bool up, bool only_focused) {
  if (only_focused && !area->hasFocus()) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int step = bar->singleStep();
  int pos = up ? bar->value() - step : bar->value() + step;
  // Clamped to 0 and the bar's maximum, so a step past either end stops there.
  if (pos < 0) pos = 0;
  if (pos > bar->maximum()) pos = bar->maximum();
  bar->setValue(pos);
}

void PlaceLabel(QLabel* label, const QString& name, QWidget* parent) {
  label->setObjectName(name);
  label->setParent(parent);
}

QFont FontFromSpec(const FontSpec& font, const QFont& base) {
  QFont f = base;
  if (!font.Name.empty()) f.setFamily(ToQString(font.Name));
  if (font.Size > 0) f.setPointSize(font.Size);
  f.setBold(font.Style & FontSpec::kBold);
  f.setItalic(font.Style & FontSpec::kItalic);
  f.setUnderline(font.Style & FontSpec::kUnderline);
  f.setStrikeOut(font.Style & FontSpec::kStrikeOut);
  return f;
}

QColor FontSpecColour(const FontSpec& font) {
  // The registry keeps 0x00BBGGRR.
  return QColor(font.Color & 0xFF, (font.Color >> 8) & 0xFF, (font.Color >> 16) & 0xFF);
}
