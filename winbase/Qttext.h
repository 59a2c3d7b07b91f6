// The boundary between engine texts and Qt: engine texts are Windows-1251,
// paths are the bytes the OS gave; Qt holds both as QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// Windows-1251 to QString and back (a character the code page lacks becomes
// the stand-in "?").
QString ToQString(std::string_view cp1251);
std::string FromQString(const QString& text);
// A query as typed or pasted in a box: as FromQString, with every double
// quotation mark of pasted text kept a quote (plat::QueryUtf8ToCp1251).
std::string QueryFromQString(const QString& text);
// A path as the OS gave it, to QString and back, byte for byte.
QString PathToQString(const std::string& path);
std::string QStringToPath(const QString& path);
// LookupText of a key as a QString.
QString QLookupText(const std::string& key);
