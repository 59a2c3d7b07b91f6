// File-type names and icon locations as the desktop knows them, for the
// windows that show documents, types, data sources and places. An icon
// location is a text "<icon>[,<index>]": <icon> is an icon-theme name
// ("text-plain", "folder") or the path of an icon file, possibly in double
// quotes; the windows draw it (the theme through the toolkit).
#pragma once

#include <string>
#include <string_view>

// The display name of a file type by its extension with its dot (".txt");
// "Document" when the desktop does not know the type. Windows-1251.
std::string GetFileTypeName(std::string_view extension);

// Where the display name of a MIME type comes from (UTF-8; empty when the
// type has none): the windows set one that answers in the session's
// language (winbase/Qtcatalog.h); without one, the type database's name
// without a language.
using QXMimeTypeNamer = std::string (*)(const std::string& mime);
void SetMimeTypeNamer(QXMimeTypeNamer namer);

// The icon location of one of the shell's stock icons by its number: 1 a
// document, 3 a folder, 4 an open folder, 15 a network computer, 45 a search
// zone, and the few others the data sources use; any other number gives the
// document icon.
std::string Shell32IconLocation(int n);

// The icon location of a file by the extension of its name (the text after
// its last "." and before any trailing "|" of a source chain); the document
// icon when the type is not known.
std::string GetFileIconLocation(std::string_view file_name);

// The icon location a registered plug-in class names for itself (its
// class's "ToolboxBitmap32", else its ProgID's "DefaultIcon"); empty when it
// names none.
std::string GetProgIdIconLocation(std::string_view progid);

// Splits an icon location at its last comma from the third character on:
// the file (unquoted) and the index (0 when absent or not a number).
void SplitIconLocation(std::string_view location, std::string& file, int& index);
