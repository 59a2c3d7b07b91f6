/*
 * Implements the window-free rules of the selected-documents list: a three-way comparison per
 * column, the column widths, and copying files into a folder without overwriting. Rows compare as
 * raw bytes, except sizes, which are zero-padded so digit strings compare by value, and
 * modification texts, which compare by the moment they parse to. CopyDocumentsInto tries each
 * source's own name first, then numbered names from NumberedCopyName, and records for every source
 * whether it was copied, skipped or failed.
 */
#include "browser/Templist.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Qxtext.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// Unsigned byte order with a shorter prefix first: "ab" sorts before "abc".
int CompareBytes(const std::string& a, const std::string& b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareMoments(const std::string& a, const std::string& b) {
  // A value still at -1e300 after TextToDateTime is taken as a text that is not a date.
  QXDateTime ma = -1e300, mb = -1e300;
  TextToDateTime(a, ma);
  TextToDateTime(b, mb);
  const bool da = ma != -1e300, db = mb != -1e300;
  if (da && db) return ma < mb ? -1 : (ma > mb ? 1 : 0);
  // A date sorts before a non-date; two non-dates fall back to byte order.
  if (da != db) return da ? -1 : 1;
  return CompareBytes(a, b);
}

// Copies source to a new file target, never over an existing one.
std::error_code CopyNew(const std::string& source, const std::string& target) {
  std::error_code ec;
  // With copy_options::none an existing target makes copy_file fail with file_exists, which is
  // what drives the numbering loop below.
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::none, ec);
  return ec;
}

}  // namespace

int CompareTempRows(const QXTempRow& a, const QXTempRow& b, int column, int direction) {
  int c = 0;
  switch (column) {
    case 0:
      c = CompareBytes(a.Name, b.Name);
      break;
    case 1: {
      std::string x = a.Size, y = b.Size;
      // Example: "9" and "10" become "09" and "10", so 9 sorts before 10.
      if (x.size() < y.size()) x.insert(0, y.size() - x.size(), '0');
      if (y.size() < x.size()) y.insert(0, x.size() - y.size(), '0');
      c = CompareBytes(x, y);
      break;
    }
    case 2:
      c = CompareBytes(a.Type, b.Type);
      break;
    default:
      c = CompareMoments(a.Modified, b.Modified);
      break;
  }
  // For a caller that puts a first on a negative result, direction -1 sorts ascending and 1
  // descending.
  if (c < 0) return direction;
  if (c == 0) return 0;
  return -direction;
}

void TempColumnWidths(int w, int widths[4]) {
  // Example: w = 100 gives 33, 22, 22 and 23, the last taking the remainder.
  widths[0] = w / 3;
  widths[1] = widths[2] = (w - w / 3) / 3;
  widths[3] = w - widths[0] - widths[1] - widths[2];
}

std::string NumberedCopyName(const std::string& folder, const std::string& source, int n) {
  const std::string name = plat::path::FileName(source);
  if (n < 0) return plat::path::Join(folder, name);
  const std::string ext = plat::path::Extension(name);
  // Example: source "/x/a.doc" with n 2 gives folder/a(2).doc.
  const std::string base = name.substr(0, name.size() - ext.size());
  return plat::path::Join(folder, base + "(" + std::to_string(n) + ")" + ext);
}

std::vector<QXCopyResult> CopyDocumentsInto(const std::string& folder, const std::vector<std::string>& sources) {
  std::vector<QXCopyResult> results;
  for (const std::string& source : sources) {
    QXCopyResult r;
    r.Source = source;
    if (source.empty() || !plat::fileio::FileExists(source)) {
      r.Skipped = true;
      results.push_back(r);
      continue;
    }
    // n = -1 tries the plain name first; the loop ends at the first success, at any error other
    // than file_exists, or once n reaches 1000000, the error then being recorded.
    for (int n = -1;; ++n) {
      const std::string target = NumberedCopyName(folder, source, n);
      const std::error_code err = CopyNew(source, target);
      if (!err) {
        r.Copied = true;
        r.Target = target;
        break;
      }
      if (err != std::errc::file_exists || n >= 1000000) {
        r.Error = err.message();
        break;
      }
    }
    results.push_back(r);
  }
  return results;
}
