// fwtool xls cells FILE: every cell value of every worksheet of a workbook,
// as the workbook reader delivers it. A line "sheet INDEX NAME" before each
// worksheet, then one line per value: SHEET ROW COLUMN KIND VALUE, separated
// by tabs (sheet, row and column from 0; KIND text, number, date or bool;
// numbers and dates in the forms the index gets). Tabs, line breaks, other
// control bytes and "\" in names and values are written as \xNN.
#include <cstdio>
#include <string>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunXls(const FwArgs& a) {
  if (a.size() != 2 || a[0] != "cells") return FwUsage("xls");
  TXLSRead r;
  r.FileName = a[1];
  const auto line = [&r](int col, int row, const char* kind, const std::string& value) {
    const std::string text = std::to_string(r.SheetIndex() < 0 ? 0 : r.SheetIndex()) + "\t" + std::to_string(row) +
                             "\t" + std::to_string(col) + "\t" + kind + "\t" + FwEscapeControls(value) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  };
  r.OnSheet = [](const std::string& name, int index, bool& read_it) {
    const std::string text = "sheet " + std::to_string(index) + " " + FwEscapeControls(name) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    read_it = true;
  };
  r.OnStringCell = [&](int col, int row, int, const std::string& v, bool) { line(col, row, "text", v); };
  r.OnBoolCell = [&](int col, int row, int, bool v, bool) { line(col, row, "bool", v ? "TRUE" : "FALSE"); };
  r.OnNumberCell = [&](int col, int row, int, double v, bool) { line(col, row, "number", xls::XLSFloatToText(v)); };
  r.OnDateTimeCell = [&](int col, int row, int, QXDateTime v, bool) {
    line(col, row, "date", xls::XLSDateTimeToText(v));
  };
  if (!r.Read()) {
    std::fprintf(stderr, "fwtool xls: %s\n", r.Error().c_str());
    return 1;
  }
  if (!r.Error().empty()) {
    std::fprintf(stderr, "fwtool xls: %s (record at %llu)\n", r.Error().c_str(),
                 static_cast<unsigned long long>(r.ErrorOffset()));
    return 1;
  }
  return 0;
}

}  // namespace

FWTOOL_COMMAND("xls", "xls cells FILE", RunXls);
