// Small routines the windows share for their controls.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winbase/Qxoptions.h"

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QProgressBar;

// One row of a form's table of places: a part, by its object name, and its
// rectangle in its parent in pixels, as designed. A width and height of 0
// place only the corner of a part that sizes itself (to its text). Each form
// keeps its table at the top of its file.
struct QXPlace {
  const char* Name;
  int Left, Top, Width, Height;
};

// Turns design pixels into the screen's (a form that scales its layout).
using QXScale = std::function<int(int)>;

// The row of places that names name; null when none does.
const QXPlace* FindPlace(std::span<const QXPlace> places, std::string_view name);

// Puts widget at the rectangle its object name has in places, through scale
// when one is given; a widget the table does not name keeps its geometry.
// Answers widget.
QWidget* Place(QWidget* widget, std::span<const QXPlace> places, const QXScale& scale = {});

// A new part: a W under parent (may be null), named name, at its place.
template <typename W>
W* MakePart(QWidget* parent, const char* name, std::span<const QXPlace> places, const QXScale& scale = {}) {
  auto* w = new W(parent);
  w->setObjectName(name);
  Place(w, places, scale);
  return w;
}

// Selects the item whose text equals text ignoring case; else the first
// item; an empty box stays without a selection.
void SelectComboItem(QComboBox* combo, const QString& text);
// The zone names of a zone list as the main window sends it (each name
// followed by CR LF; empty lines skipped), in the order of the user's
// locale.
std::vector<std::string> ZoneListNames(const std::string& list);
// Fills combo with the names of a zone list (ZoneListNames); the text shown
// before stays selected when a zone of that name is still there.
void FillZoneCombo(QComboBox* combo, const std::string& list);
// An index run's gauge at the run's start: 0 of total documents. A run with
// nothing to do shows an empty bar (0 of 1), never the moving bar Qt draws
// for a range of 0.
void StartRunGauge(QProgressBar* gauge, int total);
// Puts the caret after the last character of an editable box's text, with
// nothing selected.
void ComboCaretToEnd(QComboBox* combo);
// Sizes a label to one line of its font (height + 2) or two (2 x height + 4)
// when its text is wider than the label; answers the new height + 2, the
// step to the next label.
int FitLabelHeight(QLabel* label);
int AbsInt(int value);
// Moves the vertical scroll bar one step up or down, within 0 and its range;
// with only_focused, only while the area has the input focus.
void ScrollStep(QAbstractScrollArea* area, bool up, bool only_focused);
// Gives a label made at run time its object name and its parent.
void PlaceLabel(QLabel* label, const QString& name, QWidget* parent);
// The pixel height of a widget's font (the absolute font height).
int FontPixelHeight(const QWidget* widget);
// A font of the registry (FontSpec) as a Qt font: base with the font's
// name, size in points (when above 0) and styles; and its colour.
QFont FontFromSpec(const FontSpec& font, const QFont& base);
QColor FontSpecColour(const FontSpec& font);
