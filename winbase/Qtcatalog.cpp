/*
 * Installs Qt's own "qtbase" translation catalogue for a locale and keeps at most one installed,
 * replacing the previous one. It also names file types by the comment that Qt's MIME database
 * gives.
 */
#include "winbase/Qtcatalog.h"

#include "core/Qxfiletypes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QTranslator>

namespace {

// The one catalogue installed, owned by the application.
QPointer<QTranslator>& Installed() {
  // The QPointer becomes null by itself if the translator is destroyed elsewhere, for example
  // together with the application.
  static QPointer<QTranslator> translator;
  return translator;
}

std::string MimeTypeComment(const std::string& mime) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromStdString(mime));
  return type.isValid() ? type.comment().toStdString() : std::string();
}

}  // namespace

QString QtCatalogueFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallQtCatalogue(const QLocale& locale, const QString& folder) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // A catalogue is removed before it is deleted. A failed load below leaves no catalogue at all,
  // because the old one is already gone.
  if (QTranslator* old = Installed()) {
    QCoreApplication::removeTranslator(old);
    delete old;
  }
  // Parented to the application, so the application frees the last catalogue.
  auto* translator = new QTranslator(app);
  // Looks for qtbase_ files named after the locale's languages in the folder; when none loads, the
  // new translator is freed and false is returned.
  if (!translator->load(locale, "qtbase", "_", folder.isEmpty() ? QtCatalogueFolder() : folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  Installed() = translator;
  return true;
}

void SetUpDesktopTypeNames() { SetMimeTypeNamer(&MimeTypeComment); }
