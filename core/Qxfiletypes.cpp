/*
 * Answers the desktop's names and icon-theme names for file types, stock icon numbers and
 * registered plug-in classes. Both type lookups turn an extension into a MIME type through the
 * desktop, using a file name made of "x" and the extension. The MIME type namer sits in an atomic
 * pointer, so SetMimeTypeNamer and GetFileTypeName need no lock between them.
 */
#include "core/Qxfiletypes.h"

#include <atomic>

#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/path.h"

namespace {

struct StockIcon {
  int number;
  const char* name;  // icon-theme name
};
// The stock icons by the numbers the callers use for them.
constexpr StockIcon kStockIcons[] = {
    {0, "unknown"},           {1, "text-x-generic"},   {2, "application-x-executable"},
    {3, "folder"},            {4, "folder-open"},      {7, "drive-removable-media"},
    {8, "drive-harddisk"},    {9, "folder-remote"},    {11, "drive-optical"},
    {13, "network-workgroup"}, {15, "network-server"}, {17, "network-workgroup"},
    {18, "network-workgroup"}, {20, "folder-documents"}, {45, "system-search"},
};

// The ProgID is joined into registry key paths below, so empty text and any backslash are refused
// and the lookup answers empty.
bool ValidProgId(std::string_view progid) { return !progid.empty() && progid.find('\\') == std::string_view::npos; }

std::atomic<QXMimeTypeNamer> g_mime_type_namer{nullptr};

}  // namespace

void SetMimeTypeNamer(QXMimeTypeNamer namer) { g_mime_type_namer = namer; }

std::string GetFileTypeName(std::string_view extension) {
  // ".txt" becomes "x.txt", so the type is found by the file name alone.
  const std::string mime = plat::desktop::MimeTypeForFileName("x" + std::string(extension));
  const QXMimeTypeNamer namer = g_mime_type_namer;
  const std::string name = plat::Utf8ToCp1251(namer ? namer(mime) : plat::desktop::MimeTypeComment(mime));
  return name.empty() ? "Document" : name;
}

std::string Shell32IconLocation(int n) {
  for (const StockIcon& s : kStockIcons)
    if (s.number == n) return s.name;
  // A number missing from the table, such as 5, falls back to the generic text icon, the same as
  // number 1.
  return "text-x-generic";
}

std::string GetFileIconLocation(std::string_view file_name) {
  while (!file_name.empty() && file_name.back() == '|') file_name.remove_suffix(1);
  const size_t dot = file_name.rfind('.');
  const std::string mime = dot == std::string_view::npos
                               ? std::string()
                               : plat::desktop::MimeTypeForFileName("x" + std::string(file_name.substr(dot)));
  if (mime.empty()) return Shell32IconLocation(1);
  return ExpandEnvVars(plat::desktop::MimeTypeIconName(mime));
}

std::string GetProgIdIconLocation(std::string_view progid) {
  if (!ValidProgId(progid)) return std::string();
  const std::string clsid = RegReadString(kHKCR, std::string(progid) + "\\CLSID", "");
  if (!clsid.empty() && clsid.find('\\') == std::string::npos) {
    const std::string bmp = RegReadString(kHKCR, "CLSID\\" + clsid + "\\ToolboxBitmap32", "");
    if (!bmp.empty()) return bmp;
  }
  return RegReadString(kHKCR, std::string(progid) + "\\DefaultIcon", "");
}

void SplitIconLocation(std::string_view location, std::string& file, int& index) {
  const size_t comma = location.rfind(',');
  // A comma at index 0 or 1 is not taken as the index separator: "icon,5" gives "icon" and 5,
  // while "x,5" stays whole with index 0.
  if (comma != std::string_view::npos && comma >= 2) {
    index = StrToIntDef(location.substr(comma + 1), 0);
    file = UnquoteText(location.substr(0, comma));
  } else {
    index = 0;
    file = UnquoteText(location);
  }
}
