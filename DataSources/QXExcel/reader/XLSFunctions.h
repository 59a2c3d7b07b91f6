// ExcelFunctions: the built-in function table of workbook formulas, indexed
// by the function number 0 to 356 that formula tokens carry: the fewest and
// the most arguments a call takes, and the function's name.
#pragma once

#include <cstdint>

struct TExcelFunctions {
  uint8_t MinArgs;  // the argument count of a call with a fixed count
  uint8_t MaxArgs;
  char Name[18];  // held here, not pointed at: the table needs no relocation at load
};
constexpr int kExcelFunctionCount = 357;
using TExcelFunctionsArray = TExcelFunctions[kExcelFunctionCount];

extern const TExcelFunctionsArray ExcelFunctions;
