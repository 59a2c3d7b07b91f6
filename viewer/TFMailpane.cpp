/*
 * Builds the message window: read-only header rows, a body browser that prefers plain text to
 * HTML, an attachment list below a splitter, and a status bar. Engine texts arrive in Windows-1251
 * and pass through FromEngine. Link clicks and attachment opens go through the replaceable
 * OpenLink and OpenFile functions, which default to the desktop opener. main builds the window and
 * calls PlaceOnScreen before and after show; activating a list row saves and opens that
 * attachment.
 */
#include "viewer/TFMailpane.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <map>

#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "viewer/Mailpane.h"

namespace {

QString FromEngine(const std::string& text) {
  // The engine's markers for a missing or unsupported property show as an empty field instead of
  // the marker text.
  if (text == kPropMissing || text == kPropUnsupported) return QString();
  return QString::fromStdString(plat::Cp1251ToUtf8(text));
}

// An HTML body in the character set it names (a BOM or a meta tag); valid
// UTF-8 without one is UTF-8, anything else the engine's code page.
QString HtmlText(const std::string& bytes) {
  const QByteArray data = QByteArray::fromStdString(bytes);
  QStringDecoder named = QStringDecoder::decoderForHtml(data);
  // A declaration of a non-UTF-8 charset decides the decoding; a UTF-8 declaration falls through
  // to the validity check, so bytes that claim UTF-8 but are not valid are read as Windows-1251.
  if (named.isValid() && QString::fromLatin1(named.name()).compare("UTF-8", Qt::CaseInsensitive) != 0)
    return named.decode(data);
  if (plat::IsValidUtf8(bytes)) return QString::fromUtf8(data);
  return QString::fromStdString(plat::Cp1251ToUtf8(bytes));
}

QString SizeText(int bytes) {
  if (bytes < 1024) return QString::number(bytes) + " B";
  // Rounded up: 1500 bytes gives (1500 + 1023) / 1024 = 2 KB, and 1024 bytes gives 1 KB.
  return QString::number((bytes + 1023) / 1024) + " KB";
}

}  // namespace

TMailBody::TMailBody(QWidget* parent) : QTextBrowser(parent) {
  // With both off, the browser never navigates by itself; every click reaches anchorClicked, and
  // FollowLink decides.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  OpenLink = [](const std::string& url) { return plat::desktop::Open(url); };
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url); });
}

bool TMailBody::FollowLink(const QUrl& url) {
  // Only web and mail links leave the message: a path or a relative name
  // would have the desktop run whatever file it names.
  const std::string text = url.toString().toStdString();
  if (mailpane::OpensAsLink(text) && OpenLink) return OpenLink(text);
  emit LinkRefused(url.toString());
  return false;
}

// Every resource request answers an empty value, so pictures and style sheets in an HTML body are
// never loaded.
QVariant TMailBody::loadResource(int, const QUrl&) { return QVariant(); }

QString TFMailpane::Text(const char* key) {
  static const std::map<std::string, const char*> kTexts = {
      {"MAILPANE_Caption", "Message"},     {"MAILPANE_lbFrom", "&From:"},
      {"MAILPANE_lbTo", "&To:"},           {"MAILPANE_lbCC", "&Cc:"},
      {"MAILPANE_lbSubject", "&Subject:"}, {"MAILPANE_lbDate", "&Date:"},
      {"MAILPANE_lbAttachments", "Attachments (double-click to open):"},
      {"MAILPANE_NoBody", "[The message has no text]"},
      {"MAILPANE_LinkRefused", "Only web and mail links open from a message; not opened: "},
  };
  auto it = kTexts.find(key);
  // An unknown key gives an empty caption.
  return it == kTexts.end() ? QString() : QString::fromUtf8(it->second);
}

TFMailpane::TFMailpane(QXMapi* store, const QXMapiEntry& entry, std::unique_ptr<QXMapiMessage> message,
                       QWidget* parent)
    : QWidget(parent), store_(store), entry_(entry), message_(std::move(message)) {
  setObjectName("FMailpane");
  OpenFile = [](const std::string& path) { return plat::desktop::Open(path); };
  const QXMapiMessage& m = *message_;
  const QString subject = FromEngine(m.Subject);
  // Example: the subject "Report" gives "Report - Message", and an empty subject gives "Message".
  setWindowTitle(subject.isEmpty() ? Text("MAILPANE_Caption") : subject + " - " + Text("MAILPANE_Caption"));

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  AddHeader(grid, 0, "From", "MAILPANE_lbFrom", m.From);
  AddHeader(grid, 1, "To", "MAILPANE_lbTo", m.To);
  AddHeader(grid, 2, "CC", "MAILPANE_lbCC", m.CC);
  AddHeader(grid, 3, "Subject", "MAILPANE_lbSubject", m.Subject);
  // Grid rows 0 to 4 follow this call order; the Date row shows the Received property.
  AddHeader(grid, 4, "Date", "MAILPANE_lbDate", m.Received);

  auto* body = new TMailBody;
  body->setObjectName("tbBody");
  // When both bodies exist, the plain body wins; HTML goes through HtmlText for its character set.
  if (!m.Body.empty()) body->setPlainText(FromEngine(m.Body));
  else if (!m.HtmlBody.empty()) body->setHtml(HtmlText(m.HtmlBody));
  else body->setPlainText(Text("MAILPANE_NoBody"));

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(body);
  auto* attach_box = new QWidget;
  auto* attach_layout = new QVBoxLayout(attach_box);
  attach_layout->setContentsMargins(0, 0, 0, 0);
  auto* attach_label = new QLabel(Text("MAILPANE_lbAttachments"));
  attach_label->setObjectName("lbAttachments");
  attachments_ = new QListWidget;
  attachments_->setObjectName("lvAttachments");
  for (const QXMapiAttachment* a : m.Attachments) {
    QString line = FromEngine(a->Name);
    // Only by-value attachments show a size. Rows are added in attachment order, so a row number
    // equals the attachment's index, which OpenAttachment relies on.
    if (a->Flags == QXMapiAttachment::kByValue) line += "  (" + SizeText(a->Size) + ")";
    attachments_->addItem(line);
  }
  attach_layout->addWidget(attach_label);
  attach_layout->addWidget(attachments_);
  split->addWidget(attach_box);
  // The body gets four parts of the height for each part the attachment list gets.
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  // A message without attachments shows the body alone.
  attach_box->setVisible(m.Attachments.Count() > 0);
  connect(attachments_, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenAttachment(attachments_->row(item)); });

  status_ = new QStatusBar;
  status_->setObjectName("StatusBar");
  status_->setSizeGripEnabled(false);
  // A refused link is reported in the status bar, not in a dialog.
  connect(body, &TMailBody::LinkRefused, this,
          [this](const QString& link) { status_->showMessage(Text("MAILPANE_LinkRefused") + link); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(split, 1);
  layout->addWidget(status_);
  resize(640, 480);
}

TFMailpane::~TFMailpane() = default;

QLineEdit* TFMailpane::AddHeader(QGridLayout* grid, int row, const char* name, const char* key,
                                 const std::string& value) {
  auto* label = new QLabel(Text(key));
  // Object names are built from name, for example "lbFrom" and "edFrom".
  label->setObjectName(QString("lb") + name);
  auto* edit = new QLineEdit(FromEngine(value));
  edit->setObjectName(QString("ed") + name);
  edit->setReadOnly(true);
  // Puts the cursor at the start, so a long value shows its beginning.
  edit->setCursorPosition(0);
  // The buddy lets the label's & mnemonic move focus to the edit.
  label->setBuddy(edit);
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

void TFMailpane::PlaceOnScreen() {
  // Falls back to the primary screen while the widget has none; with no screen at all the window
  // stays where it is.
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect a = screen->availableGeometry();
  const QRect f = frameGeometry();
  const mailpane::Rect r = mailpane::PlaceWindow({a.x(), a.y(), a.width(), a.height()}, {f.x(), f.y(), f.width(), f.height()});
  // An unchanged rectangle means the window already reaches two thirds of the width, so it is
  // neither moved nor resized.
  if (r == mailpane::Rect{f.x(), f.y(), f.width(), f.height()}) return;
  move(r.X, r.Y);
  // PlaceWindow works in frame geometry but resize takes the client size, so the frame's extra
  // size is subtracted: a target of 1280 with a frame 20 wider than the client resizes to 1260.
  resize(r.W - (f.width() - width()), r.H - (f.height() - height()));
}

std::string TFMailpane::OpenAttachment(int row) {
  // A null store, or a row outside the message's attachment list, saves nothing.
  if (!store_ || row < 0 || row >= message_->Attachments.Count()) return std::string();
  const std::string path = mailpane::SaveAttachment(*store_, entry_, *message_->Attachments.Items(row));
  // The path is returned even when the opener fails; nothing is opened when the save failed.
  if (!path.empty() && OpenFile) OpenFile(path);
  return path;
}
