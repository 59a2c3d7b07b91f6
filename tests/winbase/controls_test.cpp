// The shared control routines: combo selection, caret, label fitting with a
// 12 px font, scroll steps.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "winbase/Qxcontrols.h"

namespace {

// With no items the index stays -1. Matching ignores letter case but needs the whole text: "Mai"
// and "nothing" fall back to item 0, not to the index 2 set before each case.
TEST(ControlRoutines, SelectComboItem) {
  QComboBox combo;
  SelectComboItem(&combo, "x");
  EXPECT_EQ(combo.currentIndex(), -1);
  combo.addItems({"Documents", "Mail", "Archive"});
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"mail", 1}, {"ARCHIVE", 2}, {"Mai", 0}, {"nothing", 0}, {"Documents", 0}};
  for (const Case& c : cases) {
    combo.setCurrentIndex(2);
    SelectComboItem(&combo, c.text);
    EXPECT_EQ(combo.currentIndex(), c.index) << c.text;
  }
}

TEST(ControlRoutines, ComboCaretToEnd) {
  QComboBox combo;
  combo.setEditable(true);
  combo.setEditText("query text");
  combo.lineEdit()->setSelection(0, 5);
  // The caret goes to the text's length, 10 for "query text", and the selection of the first five
  // characters is dropped.
  ComboCaretToEnd(&combo);
  EXPECT_EQ(combo.lineEdit()->cursorPosition(), 10);
  EXPECT_FALSE(combo.lineEdit()->hasSelectedText());
}

TEST(ControlRoutines, FitLabelHeightWithATwelvePixelFont) {
  QLabel label;
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  label.setFont(font);
  label.resize(100, 50);
  label.setText("fits");
  // The returned value is two more than the height it sets: one line gives 16 and 14, the wrapped
  // text two lines gives 30 and 28, and the width stays 100.
  EXPECT_EQ(FitLabelHeight(&label), 16);
  EXPECT_EQ(label.height(), 14);
  label.setText("a text far wider than one hundred pixels");
  EXPECT_EQ(FitLabelHeight(&label), 30);
  EXPECT_EQ(label.height(), 28);
  EXPECT_EQ(label.width(), 100);
}

TEST(ControlRoutines, AbsIntAndPlaceLabel) {
  EXPECT_EQ(AbsInt(-12), 12);
  EXPECT_EQ(AbsInt(7), 7);
  QWidget parent;
  auto* label = new QLabel;
  // The label is given the parent and the object name it can be found by.
  PlaceLabel(label, "lbRunTime", &parent);
  EXPECT_EQ(label->parentWidget(), &parent);
  EXPECT_EQ(parent.findChild<QLabel*>("lbRunTime"), label);
}

TEST(ControlRoutines, ScrollStep) {
  QScrollArea area;
  auto* content = new QWidget;
  content->setFixedSize(100, 1000);
  area.setWidget(content);
  area.resize(120, 200);
  area.show();
  QScrollBar* bar = area.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 40);
  bar->setSingleStep(20);
  // One step of 20 from 20 below the maximum reaches it exactly; the next step stays clamped
  // there.
  bar->setValue(bar->maximum() - 20);
  ScrollStep(&area, false, false);
  EXPECT_EQ(bar->value(), bar->maximum());
  ScrollStep(&area, false, false);
  EXPECT_EQ(bar->value(), bar->maximum());
  bar->setValue(10);
  // With the second argument true the step goes up and clamps at 0: 10 - 20 gives 0.
  ScrollStep(&area, true, false);
  EXPECT_EQ(bar->value(), 0);
  // Only while focused: without the focus nothing moves.
  area.clearFocus();
  bar->setValue(40);
  ScrollStep(&area, true, true);
  EXPECT_EQ(bar->value(), 40);
  area.activateWindow();
  area.setFocus();
  // The focus may not be granted offscreen, so the focused step, 40 - 20 = 20, is checked only
  // when it is.
  if (area.hasFocus()) {
    ScrollStep(&area, true, true);
    EXPECT_EQ(bar->value(), 20);
  }
}

}  // namespace
