/*
 * Builds the system-information dialog: a read-only fixed-pitch text box above a right-aligned row
 * of Copy, Font and Close buttons, plus a font dialog kept as a child and reused on every Font
 * click. changeEvent calls FormActivate each time the window gains activation, and FormActivate
 * rebuilds the whole report from captions_ and puts the view back at its top-left. The Font button
 * previews the font while its dialog is open and restores the old font if the dialog is cancelled.
 */
#include "shell/SysInfo.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

namespace {

// Used both for the report text and as the font dialog's starting font, so the dialog first opens
// on the font the text shows; the size is set in pixels, not points.
QFont ReportFont() {
  QFont f("Courier New");
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPixelSize(11);
  return f;
}

}  // namespace

TFSysInfo::TFSysInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("FSysInfo");
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("SYSINFO_Caption"));
  resize(530, 388);
  setMinimumSize(400, 275);

  re_text = new QPlainTextEdit(this);
  re_text->setObjectName("re_text");
  re_text->setReadOnly(true);
  // Each report line stays on one row; wide lines scroll sideways instead of wrapping.
  re_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  re_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  re_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  re_text->setFont(ReportFont());
  // Read-only, yet the caret shows where keyboard selection starts.
  re_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  buCopy = new QPushButton(QLookupText("SYSINFO_buCopy"), this);
  buCopy->setObjectName("buCopy");
  buFont = new QPushButton(QLookupText("SYSINFO_buFont"), this);
  buFont->setObjectName("buFont");
  buClose = new QPushButton(QLookupText("SYSINFO_buClose"), this);
  buClose->setObjectName("buClose");
  // Enter pressed anywhere in the dialog triggers Close.
  buClose->setDefault(true);
  for (QPushButton* b : {buCopy, buFont, buClose}) b->setMinimumWidth(96);

  dlgFont = new QFontDialog(this);
  dlgFont->setObjectName("dlgFont");
  // Asks for Qt's own widget-based font dialog rather than the platform's.
  dlgFont->setOption(QFontDialog::DontUseNativeDialog);
  dlgFont->setCurrentFont(ReportFont());

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(buCopy);
  buttons->addWidget(buFont);
  buttons->addWidget(buClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(re_text, 1);
  layout->addLayout(buttons);

  connect(buCopy, &QPushButton::clicked, this, &TFSysInfo::buCopyClick);
  connect(buFont, &QPushButton::clicked, this, &TFSysInfo::buFontClick);
  connect(buClose, &QPushButton::clicked, this, &TFSysInfo::buCloseClick);
  // The font the dialog shows is the text's font while the dialog is open.
  connect(dlgFont, &QFontDialog::currentFontChanged, this, [this](const QFont& f) {
    // setCurrentFont also emits currentFontChanged, at construction and before each exec; the
    // visibility check keeps those calls from changing the text while the dialog is hidden.
    if (dlgFont->isVisible()) re_text->setFont(f);
  });
}

void TFSysInfo::FormActivate() {
  // Counts every rebuild, so two activations give Builds() == 2.
  ++builds_;
  // The text box holds lines, not line ends.
  QString text = ToQString(BuildSystemInfo(captions_, {0, 1, 2, 3, 4}));
  // For example, "CPU\r\nRAM" becomes "CPU\nRAM".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  re_text->setPlainText(text);
  // The caret is moved to the start and made visible so the view opens at the first line.
  QTextCursor c = re_text->textCursor();
  c.movePosition(QTextCursor::Start);
  re_text->setTextCursor(c);
  re_text->ensureCursorVisible();
  // Reset separately so the view does not stay scrolled to the right after the previous build.
  re_text->horizontalScrollBar()->setValue(0);
}

void TFSysInfo::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // ActivationChange arrives both when the window gains activation and when it loses it; only
  // gaining it rebuilds the report.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Copies the whole report, whatever part of it is selected.
void TFSysInfo::buCopyClick() { QGuiApplication::clipboard()->setText(re_text->toPlainText()); }

void TFSysInfo::buFontClick() {
  // The font is saved first because the live preview changes the text while the dialog is open; a
  // cancel puts it back.
  const QFont before = re_text->font();
  dlgFont->setCurrentFont(before);
  if (dlgFont->exec() == QDialog::Accepted)
    re_text->setFont(dlgFont->selectedFont());
  else
    re_text->setFont(before);
}

// Close ends the dialog with the Rejected result, the same result Escape gives.
void TFSysInfo::buCloseClick() { reject(); }
