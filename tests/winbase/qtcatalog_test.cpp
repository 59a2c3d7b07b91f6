// Qt's own texts and the desktop's type names in the session's language:
// the Russian catalogue of Qt (tools/setup-deps.sh installs it) turns the
// texts of Qt's file and print dialogs Russian, a language without one
// leaves them English; the type names follow the default locale.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "winbase/Qtcatalog.h"

namespace {

// Texts of Qt's save and print dialogs and of the overwrite question.
QString SaveAs() { return QCoreApplication::translate("QFileDialog", "Save As"); }
QString Print() { return QCoreApplication::translate("QPrintDialog", "Print"); }
QString Overwrite() {
  return QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
}

class QtCatalogue : public ::testing::Test {
 protected:
  void TearDown() override {
    QLocale::setDefault(QLocale::c());
    InstallQtCatalogue(QLocale(QLocale::English, QLocale::UnitedStates));
    SetMimeTypeNamer(nullptr);
  }
};

TEST_F(QtCatalogue, RussianWhereQtHasItEnglishElsewhere) {
  // No catalogue for the language (a folder without one): English stays.
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  EXPECT_FALSE(InstallQtCatalogue(QLocale(QLocale::Russian, QLocale::Russia), empty.path()));
  EXPECT_EQ(SaveAs(), "Save As");
  EXPECT_EQ(Print(), "Print");

  if (!QFile::exists(QDir(QtCatalogueFolder()).filePath("qtbase_ru.qm")))
    GTEST_SKIP() << "Qt's Russian catalogue is not installed (" << QtCatalogueFolder().toStdString()
                 << "; tools/setup-deps.sh installs qt6-translations-l10n)";
  ASSERT_TRUE(InstallQtCatalogue(QLocale(QLocale::Russian, QLocale::Russia)));
  for (const QString& text : {SaveAs(), Print(), Overwrite()}) {
    // Cyrillic letters, not the English text.
    bool cyrillic = false;
    for (const QChar c : text) cyrillic |= c.unicode() >= 0x400 && c.unicode() <= 0x4FF;
    EXPECT_TRUE(cyrillic) << text.toStdString();
  }
  EXPECT_TRUE(Overwrite().contains("%1"));
  // Another session's language replaces it; one Qt has none for leaves
  // English, not the Russian loaded before.
  EXPECT_FALSE(InstallQtCatalogue(QLocale(QLocale::Zulu, QLocale::SouthAfrica)));
  EXPECT_EQ(SaveAs(), "Save As");
}

TEST_F(QtCatalogue, TypeNamesInTheSessionsLanguage) {
  SetUpDesktopTypeNames();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::string english = GetFileTypeName(".txt");
  EXPECT_EQ(english, "plain text document");
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  const std::string russian = plat::Cp1251ToUtf8(GetFileTypeName(".txt"));
  EXPECT_NE(russian, english);
  // Cyrillic letters (two bytes each in UTF-8, 0xD0 or 0xD1 first).
  EXPECT_NE(russian.find('\xD0'), std::string::npos) << russian;
  // A type the database does not know is a document in any language.
  EXPECT_EQ(GetFileTypeName(".zzq-no-such-type"), "Document");
}

}  // namespace
