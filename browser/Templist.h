// The rules of the selected-documents list, without windows: how its rows
// compare for each column, and how its documents are copied into a folder
// without overwriting anything.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The texts of one row: name, size, type, "DATE TIME".
struct QXTempRow {
  std::string Name, Size, Type, Modified;
};

// Compares two rows by column (0 name, 1 size, 2 type, 3 modified):
// direction when a comes first byte by byte, 0 when equal, -direction
// otherwise. Sizes are padded on the left with "0" to the same length, so
// digit strings compare by value; modification times compare by the moment
// they name (texts that are not a date compare as texts after every date).
int CompareTempRows(const QXTempRow& a, const QXTempRow& b, int column, int direction);

// Column widths for a list of width w: a third for the name, the rest shared
// by the others (the last takes what is left).
void TempColumnWidths(int w, int widths[4]);

// How a copy of one document went.
struct QXCopyResult {
  std::string Source;
  std::string Target;  // the file written, or empty
  bool Copied = false;
  bool Skipped = false;  // no path, or the file is gone
  std::string Error;     // why it failed (the OS's words)
};

// The target for source in folder on the n-th attempt: folder/name.ext for
// n < 0, else folder/name(n).ext.
std::string NumberedCopyName(const std::string& folder, const std::string& source, int n);

// Copies each source into folder under its own name, else the first free
// numbered one (a.doc, a(0).doc, a(1).doc ...); never overwrites. A copy that
// fails for another reason is not retried. Empty sources and files that do
// not exist are skipped.
std::vector<QXCopyResult> CopyDocumentsInto(const std::string& folder, const std::vector<std::string>& sources);
