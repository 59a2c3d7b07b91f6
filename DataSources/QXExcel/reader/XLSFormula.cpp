// The formula decoder of TXLSRead: parsed-expression tokens of a FORMULA or
// SHRFMLA record back to formula text, for reading and indexing. Every token
// is checked to lie inside the token array, every array constant inside the
// record.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSFunctions.h"
#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSRecords.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "core/Fixedint.h"

using namespace xls;

namespace {

constexpr size_t kMaxFormulaText = 8192;

uint16_t U16(const uint8_t* p) { return DecodeFixed16(p); }
double F64(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

const char* const kOperators[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>"};

// One corner of a reference as stored.
struct Corner {
  int col = 0, row = 0;
  bool col_rel = false, row_rel = false;
  uint8_t col_low = 0;  // the column byte as stored (relative offsets)
  uint16_t row_raw = 0;
};

// BIFF2 to BIFF5: the row field carries the relative flags.
Corner Corner5(uint16_t row_field, uint8_t col) {
  Corner c;
  c.row = row_field & kRefIndexMask;
  c.col = col;
  c.col_rel = row_field & kRefColRelative;
  c.row_rel = row_field & kRefRowRelative;
  c.col_low = col;
  c.row_raw = row_field;
  return c;
}

// BIFF8: the column field carries them.
Corner Corner8(uint16_t row, uint16_t col_field) {
  Corner c;
  c.row = row;
  c.col = col_field & kRefIndexMask;
  c.col_rel = col_field & kRefColRelative;
  c.row_rel = col_field & kRefRowRelative;
  c.col_low = static_cast<uint8_t>(col_field & 0xFF);
  c.row_raw = row;
  return c;
}

// A shared formula's relative parts taken from the base cell; the sheet
// wraps around at its edges as it does for the spreadsheet program.
void Resolve(Corner& c, bool biff8, int base_col, int base_row) {
  if (biff8) {
    if (c.col_rel) c.col = (base_col + static_cast<int8_t>(c.col_low)) & 0xFF;
    if (c.row_rel) c.row = (base_row + static_cast<int16_t>(c.row_raw)) & 0xFFFF;
  } else {
    if (c.row_rel) c.row = (base_row + static_cast<int8_t>(c.row_raw & 0xFF)) & kRefIndexMask;
    if (c.col_rel) c.col = (base_col + static_cast<int8_t>(c.col_low)) & 0xFF;
  }
}

std::string RefText(const Corner& c) { return TXLSRead::ColRowToRefStr(c.col, c.row, !c.col_rel, !c.row_rel); }

}  // namespace

std::string TXLSRead::ColRowToRefStr(int col, int row, bool abs_col, bool abs_row) {
  std::string out;
  if (abs_col) out += '$';
  if (col < 0) col = 0;
  // Letters as a bijective base-26 number: A..Z, AA..AZ, BA.. ("IV" is 255).
  std::string letters;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  out += letters;
  if (abs_row) out += '$';
  out += std::to_string(static_cast<long long>(row) + 1);
  return out;
}

bool TXLSRead::DoFORMULA(const uint8_t* tokens, size_t length, const uint8_t* end, int base_col, int base_row,
                         std::string& text) {
  text.clear();
  const uint8_t* p = tokens;
  const uint8_t* const tend = tokens + length;
  const uint8_t* arr = tend;  // array constants follow the tokens
  if (end < tend) end = tend;
  std::vector<std::string> st;
  bool sheet_flag = false;
  const bool g8 = globals_version_ == Excel97;  // most tokens
  const bool f8 = file_version_ == Excel97;     // attribute, function and 3-D tokens
  const auto need = [&](size_t n) { return static_cast<size_t>(tend - p) >= n; };
  const auto cut = [&] { return Fail("Formula tokens cut off"); };
  const auto sheet_name = [&](size_t i) -> std::string {
    return i < sheets_.size() ? sheets_[i].Name : std::string("<??? Ref3d>");
  };
  // Reads one corner in the given form; false when it does not fit.
  const auto corner = [&](bool biff8, Corner& c) {
    if (biff8) {
      if (!need(4)) return false;
      c = Corner8(U16(p), U16(p + 2));
      p += 4;
    } else {
      if (!need(3)) return false;
      c = Corner5(U16(p), p[2]);
      p += 3;
    }
    return true;
  };
  const auto area = [&](bool biff8, Corner& a, Corner& b) {
    if (biff8) {
      if (!need(8)) return false;
      a = Corner8(U16(p), U16(p + 4));
      b = Corner8(U16(p + 2), U16(p + 6));
    } else {
      if (!need(6)) return false;
      a = Corner5(U16(p), p[4]);
      b = Corner5(U16(p + 2), p[5]);
    }
    p += biff8 ? 8 : 6;
    return true;
  };
  const std::string sep(1, FuncArgSeparator);
  // Pops n operands and pushes name(arguments).
  const auto call = [&](std::string name, size_t n) {
    if (st.size() < n) return Fail("Formula: arguments of " + name + " missing");
    name += '(';
    for (size_t i = st.size() - n; i < st.size(); ++i) {
      if (i > st.size() - n) name += sep;
      name += st[i];
    }
    name += ')';
    st.resize(st.size() - n);
    st.push_back(std::move(name));
    return true;
  };

  bool done = false;
  while (p < tend && !done) {
    const uint8_t t = *p++;
    const uint8_t base = PtgBase(t);
    switch (base) {
      case kPtgNone:
        done = true;
        break;
      case kPtgExp:
        st.push_back("<Shared>");
        done = true;
        break;
      case kPtgAdd: case kPtgSub: case kPtgMul: case kPtgDiv: case kPtgPower: case kPtgConcat:
      case kPtgLT: case kPtgLE: case kPtgEQ: case kPtgGE: case kPtgGT: case kPtgNE: {
        if (st.size() < 2) {
          st.push_back("<Val missing>");
          break;
        }
        std::string right = std::move(st.back());
        st.pop_back();
        st.back() += kOperators[base - kPtgAdd];
        st.back() += right;
        break;
      }
      case kPtgUplus:
        break;
      case kPtgUminus:
        if (st.empty()) st.push_back("<Val missing>");
        else st.back().insert(0, "-");
        break;
      case kPtgPercent:
        if (st.empty()) st.push_back("<Val missing>");
        else st.back() += '%';
        break;
      case kPtgParen:
        if (st.empty()) return Fail("Formula: parentheses without an operand");
        st.back() = "(" + st.back() + ")";
        break;
      case kPtgMissArg:
        st.emplace_back();
        break;
      case kPtgStr: {
        if (!need(1)) return cut();
        const size_t n = p[0];
        std::string s;
        if (g8) {
          if (!need(2)) return cut();
          const size_t bytes = n * (p[1] ? 2 : 1);
          if (!need(2 + bytes)) return cut();
          s = DecodeUnicodeStr(p + 1, 1 + bytes, n);
          p += 2 + bytes;
        } else {
          if (!need(1 + n)) return cut();
          s = EightBit(p + 1, n);
          p += 1 + n;
        }
        st.push_back("\"" + s + "\"");
        break;
      }
      case kPtgAttr: {
        const size_t vsize = file_version_ == Excel21 ? 1 : 2;
        if (!need(1 + vsize)) return cut();
        const uint8_t flags = p[0];
        const size_t value = vsize == 1 ? p[1] : U16(p + 1);
        p += 1 + vsize;
        if (flags & kAttrChoose) {  // a jump table follows
          const size_t jumps = (value + 1) * 2;
          if (!need(jumps)) return cut();
          p += jumps;
        }
        if (flags & kAttrSum) {
          if (st.empty()) return Fail("Formula: sum without an operand");
          st.back() = "SUM(" + st.back() + ")";
        }
        break;
      }
      case kPtgSheet:
        if (!need(10)) return cut();
        p += 10;
        sheet_flag = true;
        break;
      case kPtgEndSheet:
        if (!need(4)) return cut();
        p += 4;
        sheet_flag = false;
        break;
      case kPtgErr:
        if (!need(1)) return cut();
        st.push_back(ErrorCodeToText(*p++));
        break;
      case kPtgBool:
        if (!need(1)) return cut();
        st.push_back(BoolToText(*p++));
        break;
      case kPtgInt:
        if (!need(2)) return cut();
        st.push_back(std::to_string(U16(p)));
        p += 2;
        break;
      case kPtgNum:
        if (!need(8)) return cut();
        st.push_back(xls::XLSFloatToText(F64(p)));
        p += 8;
        break;
      case kPtgArray: {  // its values follow the tokens
        if (!need(7)) return cut();
        p += 7;
        const auto lacks = [&](size_t n) { return static_cast<size_t>(end - arr) < n; };
        if (lacks(3)) return Fail("Formula: array constant missing");
        const size_t cols = static_cast<size_t>(arr[0]) + 1, rows = static_cast<size_t>(U16(arr + 1)) + 1;
        arr += 3;
        const char row_sep = FuncArgSeparator == ';' ? '|' : ';';
        std::string s = "{";
        for (size_t r = 0; r < rows; ++r) {
          if (r > 0) s += row_sep;
          for (size_t c = 0; c < cols; ++c) {
            if (c > 0) s += sep;
            if (lacks(1)) return Fail("Formula: array constant missing");
            const uint8_t type = *arr++;
            if (type == kArrayNumber) {
              if (lacks(8)) return Fail("Formula: array constant missing");
              s += xls::XLSFloatToText(F64(arr));
              arr += 8;
            } else if (type == kArrayString) {
              if (lacks(3)) return Fail("Formula: array constant missing");
              const size_t n = U16(arr);
              const bool wide = arr[2] != 0;
              if (lacks(3 + n * (wide ? 2 : 1))) return Fail("Formula: array constant missing");
              s += '"';
              s += wide ? xls::Utf16ToAnsi(arr + 3, n, 0) : EightBit(arr + 3, n);
              s += '"';
              arr += 3 + n * (wide ? 2 : 1);
            } else {
              s += "Bad element ID#" + std::to_string(type) + " in array";
            }
          }
        }
        st.push_back(s + "}");
        break;
      }
      case kPtgFunc: {
        const size_t nsize = file_version_ <= Excel30 ? 1 : 2;
        if (!need(nsize)) return cut();
        const unsigned num = nsize == 1 ? p[0] : U16(p);
        p += nsize;
        if (num >= static_cast<unsigned>(kExcelFunctionCount)) {
          if (!call("?<" + std::to_string(num) + ">?", 1)) return false;
        } else if (!call(ExcelFunctions[num].Name, ExcelFunctions[num].MinArgs)) {
          return false;
        }
        break;
      }
      case kPtgFuncVar: {
        if (!need(1)) return cut();
        size_t n = p[0] & kFuncVarArgsMask;
        std::string name;
        if (file_version_ <= Excel30) {
          if (!need(2)) return cut();
          name = ExcelFunctions[p[1]].Name;
          p += 2;
        } else if (file_version_ == Excel40) {
          if (!need(3)) return cut();
          name = ExcelFunctions[p[1]].Name;
          p += 3;
        } else {
          if (!need(3)) return cut();
          const unsigned raw = U16(p + 1);
          name = raw >= static_cast<unsigned>(kExcelFunctionCount) ? "1" : ExcelFunctions[raw & kFuncVarIndexMask].Name;
          p += 3;
        }
        // Add-in and unnamed functions: the first argument names them.
        if (!name.empty() && name[0] >= '0' && name[0] <= '9' && n > 0) {
          if (st.size() < n) return Fail("Formula: arguments of " + name + " missing");
          const size_t at = st.size() - n;
          name = std::move(st[at]);
          st.erase(st.begin() + static_cast<std::ptrdiff_t>(at));
          --n;
        }
        if (!call(std::move(name), n)) return false;
        break;
      }
      case kPtgName: {
        const size_t extra = globals_version_ <= Excel40 ? 8 : g8 ? 2 : 12;
        if (!need(2 + extra)) return cut();
        const size_t num = U16(p);
        p += 2 + extra;
        if (globals_version_ <= Excel40 && sheet_flag) {
          if (num >= extern_names_.size()) return Fail("Formula: external name " + std::to_string(num) + " not listed");
          st.push_back(extern_names_[num]);
        } else {
          if (num >= names_.size()) return Fail("Formula: name " + std::to_string(num) + " not listed");
          st.push_back(names_[num].Text);
        }
        break;
      }
      case kPtgRef:
      case kPtgRefN: {
        Corner c;
        if (!corner(g8, c)) return cut();
        if (base == kPtgRefN) Resolve(c, g8, base_col, base_row);
        st.push_back(RefText(c));
        break;
      }
      case kPtgArea:
      case kPtgAreaN: {
        Corner a, b;
        if (!area(g8, a, b)) return cut();
        if (base == kPtgAreaN) {
          Resolve(a, g8, base_col, base_row);
          Resolve(b, g8, base_col, base_row);
        }
        st.push_back(RefText(a) + ":" + RefText(b));
        break;
      }
      case kPtgRefErr:
        if (!need(g8 ? 4 : 3)) return cut();
        p += g8 ? 4 : 3;
        st.push_back("#REF!");
        break;
      case kPtgAreaErr:
        if (!need(g8 ? 8 : 6)) return cut();
        p += g8 ? 8 : 6;
        st.push_back("#REF!");
        break;
      case kPtgNameX: {
        size_t num;
        if (g8) {
          if (!need(6)) return cut();
          num = U16(p + 2);
          p += 6;
        } else {
          if (!need(24)) return cut();
          num = U16(p + 10);
          p += 24;
        }
        if (num >= extern_names_.size()) return Fail("Formula: external name " + std::to_string(num) + " not listed");
        st.push_back(extern_names_[num]);
        break;
      }
      case kPtgRef3d:
      case kPtgArea3d:
      case kPtgRefErr3d:
      case kPtgAreaErr3d: {
        std::string sheet;
        if (f8) {
          if (!need(2)) return cut();
          sheet = sheet_name(U16(p));
          p += 2;
        } else {
          if (!need(14)) return cut();
          const bool internal = U16(p) & kRef3dInternal;
          const uint16_t first = U16(p + 10), last = U16(p + 12);
          p += 14;
          if (!internal) sheet = "[EXTERN ???]:";
          if (first == kRef3dDeleted || last == kRef3dDeleted) sheet += "[DELETED]";
          else if (first == last) sheet += sheet_name(first);
          else sheet += sheet_name(first) + ":" + sheet_name(last);
        }
        std::string ref;
        if (base == kPtgRef3d || base == kPtgRefErr3d) {
          Corner c;
          if (!corner(f8, c)) return cut();
          ref = base == kPtgRef3d ? RefText(c) : "#REF!";
        } else {
          Corner a, b;
          if (!area(f8, a, b)) return cut();
          ref = base == kPtgArea3d ? RefText(a) + ":" + RefText(b) : "#REF!";
        }
        st.push_back(sheet + "!" + ref);
        break;
      }
      default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Unknown ptg[%.2X]", t);
        st.push_back(buf);
        done = true;
        break;
      }
    }
    // Text grows only on top of the stack: bounding the top bounds every
    // operand, so wrapping tokens cannot copy ever longer texts. Formulas
    // are at most 8,192 characters long where they are written.
    if (!st.empty() && st.back().size() > kMaxFormulaText) return Fail("Formula text too long");
  }
  text = st.empty() ? std::string("[ERROR]") : std::move(st.back());
  return true;
}
