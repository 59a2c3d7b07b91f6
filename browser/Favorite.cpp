/*
 * A fixed-size dialog for editing a favorite search: its name, query, zone and description. Ask
 * drives it: Fill loads the given values and the zone list into the editors, exec runs it modally,
 * and only on OK does Values read the editors back into the caller's record. The description is
 * stored with CR LF line ends but edited with plain LF. ApplyEditFont sets one font on the four
 * editors.
 */
#include "browser/Favorite.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxtranslate.h"

TFFavorite* FFavorite = nullptr;

namespace {

// The label sits 3 pixels below its row's top so its text lines up with the 21-pixel editor at the
// same y; its width comes from its translated text.
QLabel* Label(QWidget* parent, const char* name, const char* key, int x, int y) {
  auto* l = new QLabel(QLookupText(key), parent);
  l->setObjectName(name);
  l->move(x, y + 3);
  l->adjustSize();
  return l;
}

}  // namespace

TFFavorite::TFFavorite(QWidget* parent) : QDialog(parent) {
  setObjectName("FFavorite");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("DFV_Caption"));
  lbName = Label(this, "lbName", "DFV_lbName", 7, 16);
  lbSearchQuery = Label(this, "lbSearchQuery", "DFV_lbSearchQuery", 7, 40);
  lbSearchZone = Label(this, "lbSearchZone", "DFV_lbSearchZone", 7, 64);
  lbDescription = Label(this, "lbDescription", "DFV_lbDescription", 7, 88);
  int left = 88;
  // The editor column starts at 88 or 14 pixels past the widest label, whichever is larger, so a
  // long translation never overlaps the editors.
  for (QLabel* l : {lbName, lbSearchQuery, lbSearchZone, lbDescription}) left = std::max(left, l->width() + 14);
  const int wide = 225;
  edName = new QLineEdit(this);
  edName->setObjectName("edName");
  edName->setGeometry(left, 16, 177, 21);
  edQuery = new QLineEdit(this);
  edQuery->setObjectName("edQuery");
  edQuery->setGeometry(left, 40, wide, 21);
  cbZone = new QComboBox(this);
  cbZone->setObjectName("cbZone");
  cbZone->setEditable(false);
  cbZone->setGeometry(left, 64, wide, 21);
  edDesc = new QPlainTextEdit(this);
  edDesc->setObjectName("edDesc");
  edDesc->setGeometry(left, 96, wide, 57);
  bbOk = new QPushButton(QLookupText("DFV_OK"), this);
  bbOk->setObjectName("bbOk");
  bbOk->setDefault(true);
  bbCancel = new QPushButton(QLookupText("DFV_CANCEL"), this);
  bbCancel->setObjectName("bbCancel");
  // The buttons align right with the editors: Cancel ends at their right edge, and OK sits 88
  // pixels further left. For example, left 88 gives right 313, Cancel at x 232, OK at x 144 and a
  // dialog width of 325.
  const int right = left + wide;
  bbCancel->setGeometry(right - 81, 168, 81, 25);
  bbOk->setGeometry(right - 81 - 88, 168, 81, 25);
  setFixedSize(right + 12, 202);
  connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFFavorite::Fill(const QXFavorite& values, const std::string& zones) {
  edName->setText(ToQString(values.Name));
  edQuery->setText(ToQString(values.Query));
  // A long query shows from its start.
  edQuery->setCursorPosition(0);
  std::string desc;
  // Dropping CR turns each stored CR LF line end into the single LF the edit box expects; Values
  // puts the CR back.
  for (char c : values.Desc)
    if (c != '\r') desc += c;
  edDesc->setPlainText(ToQString(desc));
  cbZone->clear();
  for (const std::string& z : ZoneListNames(zones)) cbZone->addItem(ToQString(z));
  // A zone that is gone stays the favorite's until the user picks another.
  if (!values.Zone.empty() && cbZone->findText(ToQString(values.Zone)) < 0) cbZone->addItem(ToQString(values.Zone));
  SelectComboItem(cbZone, ToQString(values.Zone));
}

QXFavorite TFFavorite::Values() const {
  QXFavorite v;
  v.Name = FromQString(edName->text());
  v.Query = QueryFromQString(edQuery->text());
  v.Zone = FromQString(cbZone->currentText());
  // The description keeps its lines as CR LF.
  std::string desc = FromQString(edDesc->toPlainText());
  std::string out;
  for (char c : desc) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  v.Desc = out;
  return v;
}

bool TFFavorite::Ask(QXFavorite& values, const std::string& zones) {
  Fill(values, zones);
  edName->setFocus();
  // On Cancel or close, the caller's values stay unchanged and the result is false.
  if (exec() != QDialog::Accepted) return false;
  values = Values();
  return true;
}

void TFFavorite::ApplyEditFont(const QFont& font) {
  for (QWidget* w : std::initializer_list<QWidget*>{edName, edQuery, cbZone, edDesc}) w->setFont(font);
}
