#include "wizard/WizPage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

#include "wizard/Qxwizcontrol.h"
#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

TFWizPage::TFWizPage(QXWizControl* wizard, const char* object_name, int number)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      wc_(wizard),
      number_(number) {
  setObjectName(object_name);
  setModal(false);
  ApplyFontCharset(this);
}

TFWizPage::~TFWizPage() {
  if (wc_) wc_->PageGone(this);
}

QPushButton* TFWizPage::MakeButton(const char* name, const char* key) {
  auto* b = new QPushButton(key ? QLookupText(key) : QString(), this);
  b->setObjectName(name);
  // Enter acts on the default button the page chooses, not on the focused
  // one.
  b->setAutoDefault(false);
  return b;
}

void TFWizPage::AddButtonRow(QBoxLayout* layout, QPushButton* back, QPushButton* forward, QPushButton* cancel) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  if (back) row->addWidget(back);
  row->addWidget(forward);
  row->addSpacing(12);
  row->addWidget(cancel);
  layout->addLayout(row);
}

QLabel* TFWizPage::MakeLabel(const char* name, const char* key) {
  auto* l = new QLabel(key ? QLookupText(key) : QString(), this);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

void TFWizPage::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Shown by the program, not brought back by the window system.
  if (!e->spontaneous()) FormShow();
}

void TFWizPage::reject() { EscapePressed(); }

// ---------------------------------------------------------------------------
// Measuring a label for FitPathToControl

QXMeasuredLabel::QXMeasuredLabel(const QLabel* label) : label_(label) {
  width_ = set_width_ = label->width();
  height_ = label->height();
}

void QXMeasuredLabel::SetAutoSize(bool on) {
  auto_size_ = on;
  if (on) Fit();
}

void QXMeasuredLabel::SetWidth(int width) {
  width_ = set_width_ = width;
  if (auto_size_) Fit();
}

void QXMeasuredLabel::SetHeight(int height) { height_ = height; }

void QXMeasuredLabel::SetText(const std::string& text) {
  text_ = text;
  if (auto_size_) Fit();
}

int QXMeasuredLabel::LetterHeight() const { return QFontMetrics(label_->font()).height(); }

int QXMeasuredLabel::TextWidth(const std::string& text) const {
  return QFontMetrics(label_->font()).horizontalAdvance(ToQString(text));
}

void QXMeasuredLabel::Fit() {
  // Wrapped at blanks within the width; a word longer than the width makes
  // the label wider, which FitPathToControl then shortens.
  const QRect r = QFontMetrics(label_->font())
                      .boundingRect(QRect(0, 0, std::max(1, set_width_), 1 << 20), Qt::TextWordWrap, ToQString(text_));
  width_ = std::max(set_width_, r.width());
  height_ = r.height();
}

void ShowFittedPath(QLabel* label, const std::string& path, int width, int height) {
  QXMeasuredLabel m(label);
  FitPathToControl(path, m, width, height);
  label->setWordWrap(true);
  QString shown = ToQString(m.Text());
  const QString whole = PathToQString(path);
  // FitPathToControl drops folders and breaks a long name once; a name
  // longer than two lines (or a path of one long name) still would not fit.
  const QFontMetrics fm(label->font());
  const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, shown);
  if (r.width() > width || r.height() > std::max(height, fm.height()))
    shown = fm.elidedText(whole, Qt::ElideMiddle, std::max(1, width));
  label->setText(shown);
  label->setToolTip(shown == whole ? QString() : whole);
}

void KeepLabelInPage(QLabel* label) {
  // An explicit minimum width stands in for the text's (a label's minimum
  // is its longest word, and a page's minimum the sum of its parts').
  label->setMinimumWidth(1);
}

QString FitTextToWidth(const QFont& font, const QString& text, int width, bool wrap) {
  const QFontMetrics fm(font);
  width = std::max(1, width);
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (!wrap) {
      if (fm.horizontalAdvance(line) > width) line = fm.elidedText(line, Qt::ElideMiddle, width);
      continue;
    }
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& w : words)
      if (fm.horizontalAdvance(w) > width) w = fm.elidedText(w, Qt::ElideMiddle, width);
    line = words.join(QLatin1Char(' '));
  }
  return lines.join(QLatin1Char('\n'));
}

void ShowFittedText(QLabel* label, const QString& text) {
  // A label not laid out yet (its page hidden) gets its page's width.
  const int own = label->contentsRect().width() - 2 * std::max(0, label->margin()) - std::max(0, label->indent());
  const int width = label->isVisible() ? own : label->window()->width() - 32;
  const QString shown = FitTextToWidth(label->font(), text, width, label->wordWrap());
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}
