// Qt's own texts in the session's language: the file dialogs, the print
// dialog and their questions come from Qt's translation catalogue "qtbase"
// (Debian: the package qt6-translations-l10n). Without a catalogue for the
// language they stay English. The program's own texts come from its
// language files (Qxlanguage.h), not from here.
#pragma once

#include <QLocale>
#include <QString>

// Qt's translations folder (QLibraryInfo::TranslationsPath).
QString QtCatalogueFolder();
// Installs the catalogue of locale's language from folder (empty: Qt's
// translations folder) into the application, in place of one installed
// before; answers whether one was found. A locale whose language Qt has no
// catalogue for (English among them) leaves Qt's English texts.
bool InstallQtCatalogue(const QLocale& locale = QLocale(), const QString& folder = QString());

// The desktop's type names in the session's language: GetFileTypeName
// (core/Qxfiletypes.h) asks Qt's type database (QMimeDatabase), whose names
// follow the default locale where the database has them, English otherwise.
void SetUpDesktopTypeNames();
