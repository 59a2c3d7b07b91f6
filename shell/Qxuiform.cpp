/*
 * Shared pieces of QXUIForm: a data-module callback guarded against a destroyed window, and saving
 * and restoring geometry. The geometry is kept as "left,top,width,height" in the registry under
 * the object name, and DecimalPrefix parses each part.
 */
#include "shell/Qxuiform.h"

#include <QPointer>
#include <climits>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "winbase/Qttext.h"

QXUIForm::QXUIForm(QWidget* parent) : QMainWindow(parent) {}

QXDataModuleCallback QXUIForm::NotifyCallback() {
  // QPointer turns null when the window is destroyed, so a callback the data module still holds
  // then does nothing.
  QPointer<QXUIForm> self(this);
  return [self](int code, QXDbStat* stat) {
    if (self) self->Notify(code, stat);
  };
}

void QXUIForm::SaveBounds(const std::string& key) {
  // Only normal geometry is stored, and the last stored value stays.
  if (isMinimized() || isMaximized()) return;
  const QPoint p = pos();
  const QSize s = size();
  const std::string value = std::to_string(p.x()) + "," + std::to_string(p.y()) + "," + std::to_string(s.width()) +
                            "," + std::to_string(s.height());
  RegWriteString(AppRootKey, key, FromQString(objectName()), value);
}

int DecimalPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + (text[i++] - '0');
    // Capping at INT_MAX+1 keeps long digit runs from overflowing, yet "-2147483648" still reaches
    // INT_MIN. For example, "99999999999" gives INT_MAX.
    if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

void QXUIForm::RestoreBounds(const std::string& key, int mode) {
  const std::string name = FromQString(objectName());
  std::string text = RegReadString(AppRootKey, key, name);
  if (text.empty()) text = RegReadString(kHKLM, key, name);
  if (text.empty()) return;
  int n[4];
  // For example, "10, 20,300" gives 10 and 20, then 0 where the third comma is missing. The
  // untouched "300" becomes the height, so mode 1 does nothing there.
  for (int i = 0; i < 3; ++i) {
    const size_t comma = text.find(',');
    // A missing comma gives 0 and removes nothing.
    if (comma == std::string::npos) {
      n[i] = 0;
      continue;
    }
    n[i] = DecimalPrefix(TrimText(text.substr(0, comma)));
    text.erase(0, comma + 1);
  }
  n[3] = DecimalPrefix(TrimText(text));
  if (mode == 1) {
    if (n[2] != 0 && n[3] != 0) {
      move(n[0], n[1]);
      resize(n[2], n[3]);
    }
  } else {
    move(n[0], n[1]);
  }
}
