/*
 * Converts between the engine's Windows-1251 strings, OS path bytes and Qt's QString, and looks up
 * language texts as QString.
 */
#include "winbase/Qttext.h"

#include <QFile>

#include "platform/cp1251.h"
#include "winbase/Qxlanguage.h"

QString ToQString(std::string_view cp1251) {
  QString out;
  // Each byte becomes exactly one UTF-16 unit, so the byte count is the final length.
  out.reserve(static_cast<qsizetype>(cp1251.size()));
  for (unsigned char c : cp1251) {
    const char32_t cp = plat::ToUnicode(c);
    // Every Windows-1251 character lies in the Basic Multilingual Plane, so the narrowing to
    // char16_t loses nothing.
    out.append(QChar(static_cast<char16_t>(cp)));
  }
  return out;
}

std::string FromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return plat::Utf8ToCp1251(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string QueryFromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return plat::QueryUtf8ToCp1251(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// QFile::decodeName and encodeName use the locale's 8-bit encoding.
QString PathToQString(const std::string& path) { return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))); }

std::string QStringToPath(const QString& path) {
  const QByteArray b = QFile::encodeName(path);
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString QLookupText(const std::string& key) { return ToQString(LookupText(key)); }
