#include "winbase/Qxtranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

bool Skipped(const QObject* o) {
  bool ok = false;
  return o->property(kTagProperty).toInt(&ok) == -1 && ok;
}

// A picture: a label showing a pixmap or a movie, or a widget that says so.
bool IsPicture(const QWidget* w) {
  if (w->property("picture").toBool()) return true;
  if (const auto* l = qobject_cast<const QLabel*>(w)) return !l->pixmap().isNull() || l->movie();
  return false;
}

// Visits every widget and action below root, at any depth, except child
// windows (dialogs parented to the form) and what lies in them.
template <typename Fn>
void Walk(QObject* root, Fn&& fn) {
  for (QObject* child : root->children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) {
      // Menus are pop-up windows of their own but belong to the form.
      if (w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
      fn(child);
      Walk(child, fn);
    } else if (qobject_cast<QAction*>(child)) {
      fn(child);
    } else {
      // Layouts and other helpers may hold widgets only through their
      // parent widget; other objects own nothing to translate.
      Walk(child, fn);
    }
  }
}

bool Translatable(QObject* o) {
  const QString name = o->objectName();
  // Unnamed parts and Qt's own inner parts (qt_...) have no keys.
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !Skipped(o);
}

// The tab widget that shows w as a page, with its index.
QTabWidget* TabOf(QWidget* w, int* index) {
  auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
  if (!stack) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  if (!tabs) return nullptr;
  *index = tabs->indexOf(w);
  return *index >= 0 ? tabs : nullptr;
}

void SetText(QObject* o, const QString& text) {
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setText(text);
    return;
  }
  auto* w = static_cast<QWidget*>(o);
  int tab = -1;
  if (QTabWidget* tabs = TabOf(w, &tab)) tabs->setTabText(tab, text);
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
  else if (auto* m = qobject_cast<QMenu*>(w)) m->setTitle(text);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

std::string Key(const std::string& prefix, const QObject* o) { return prefix + "_" + FromQString(o->objectName()); }

}  // namespace

void TranslateForm(QWidget* form, const std::string& prefix) {
  if (!form) return;
  LoadLanguage();
  form->setWindowTitle(ToQString(LookupRawText(prefix + "_Caption")));
  Walk(form, [&](QObject* o) {
    if (!Translatable(o)) return;
    // Menu items take their text only; pictures keep everything.
    if (qobject_cast<QAction*>(o)) {
      SetText(o, ToQString(LookupRawText(Key(prefix, o))));
      return;
    }
    auto* w = static_cast<QWidget*>(o);
    if (IsPicture(w)) return;
    SetText(w, ToQString(LookupRawText(Key(prefix, w))));
    w->setToolTip(ToQString(LookupRawText(Key(prefix, w) + "Hint")));
  });
}

void TranslateForm(QWidget* form) {
  if (form) TranslateForm(form, FromQString(form->objectName()));
}

void ApplyFontCharset(QWidget*) { LoadLanguage(); }

TranslationKeys FormTranslationKeys(QWidget* form, const std::string& prefix) {
  TranslationKeys keys;
  keys.texts.push_back(prefix + "_Caption");
  Walk(form, [&](QObject* o) {
    if (!Translatable(o)) return;
    if (qobject_cast<QAction*>(o)) {
      keys.texts.push_back(Key(prefix, o));
      return;
    }
    auto* w = static_cast<QWidget*>(o);
    if (IsPicture(w)) return;
    keys.texts.push_back(Key(prefix, w));
    keys.hints.push_back(Key(prefix, w) + "Hint");
  });
  return keys;
}
