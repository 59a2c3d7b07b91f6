// The formula decoder of TXLSRead: parsed-expression tokens of a FORMULA or
// SHRFMLA record back to formula text, for reading and indexing. Tokens are
// read through a ByteReader over the token array, array constants through
// one over the rest of the record, so none is read beyond them.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSFunctions.h"
#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSRecords.h"
#include "DataSources/QXExcel/reader/XLSText.h"

using namespace xls;

namespace {

constexpr size_t kMaxFormulaText = 8192;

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

// ---------------------------------------------------------------------------
// The decoder: a stack of operand texts, one function per token family. Each
// returns false on a failure (the reader's Error() set).

class TXLSRead::FormulaDecoder {
 public:
  // data: the tokens (the first length bytes), then the array constants.
  FormulaDecoder(TXLSRead& r, ByteReader data, size_t length, int base_col, int base_row)
      : r_(r),
        tok_(data.BytesAt(0, std::min(length, data.size())), std::min(length, data.size())),
        arr_(data.From(std::min(length, data.size()))),
        base_col_(base_col),
        base_row_(base_row),
        g8_(r.globals_version_ == Excel97),
        f8_(r.file_version_ == Excel97),
        sep_(1, r.FuncArgSeparator) {}

  bool Run(std::string& text);

 private:
  bool Token(uint8_t t);
  bool Control(uint8_t base);
  bool Attribute();
  bool Operator(uint8_t base);
  bool Constant(uint8_t base);
  bool StringConstant();
  bool ArrayConstant();
  bool Function(uint8_t base);
  bool Name(uint8_t base);
  bool Reference(uint8_t base);
  bool Reference3d(uint8_t base);

  // The failure of a token read past the end of the tokens.
  bool Cut() { return r_.Fail("Formula tokens cut off"); }
  bool ArrayMissing() { return r_.Fail("Formula: array constant missing"); }
  std::string SheetName(size_t i) const {
    return i < r_.sheets_.size() ? r_.sheets_[i].Name : std::string("<??? Ref3d>");
  }
  bool Corner(bool biff8, ::Corner& c);
  bool Area(bool biff8, ::Corner& a, ::Corner& b);
  bool Call(std::string name, size_t n);

  TXLSRead& r_;
  ByteReader tok_;  // the tokens, at the next token byte
  ByteReader arr_;  // the rest of the record, at the next array constant's values
  const int base_col_, base_row_;
  const bool g8_;  // BIFF8 form of most tokens (the globals' version)
  const bool f8_;  // BIFF8 form of attribute, function and 3-D tokens
  const std::string sep_;
  std::vector<std::string> st_;
  bool sheet_flag_ = false;
  bool done_ = false;
};

bool TXLSRead::FormulaDecoder::Run(std::string& text) {
  while (tok_.Left() > 0 && !done_) {
    if (!Token(tok_.Next8())) return false;
    // Text grows only on top of the stack: bounding the top bounds every
    // operand, so wrapping tokens cannot copy ever longer texts. Formulas
    // are at most 8,192 characters long where they are written.
    if (!st_.empty() && st_.back().size() > kMaxFormulaText) return r_.Fail("Formula text too long");
  }
  text = st_.empty() ? std::string("[ERROR]") : std::move(st_.back());
  return true;
}

bool TXLSRead::FormulaDecoder::Token(uint8_t t) {
  const uint8_t base = PtgBase(t);
  switch (base) {
    case kPtgNone:
    case kPtgExp:
    case kPtgAttr:
    case kPtgSheet:
    case kPtgEndSheet:
      return Control(base);
    case kPtgAdd: case kPtgSub: case kPtgMul: case kPtgDiv: case kPtgPower: case kPtgConcat:
    case kPtgLT: case kPtgLE: case kPtgEQ: case kPtgGE: case kPtgGT: case kPtgNE:
    case kPtgUplus:
    case kPtgUminus:
    case kPtgPercent:
    case kPtgParen:
      return Operator(base);
    case kPtgMissArg:
    case kPtgStr:
    case kPtgErr:
    case kPtgBool:
    case kPtgInt:
    case kPtgNum:
    case kPtgArray:
      return Constant(base);
    case kPtgFunc:
    case kPtgFuncVar:
      return Function(base);
    case kPtgName:
    case kPtgNameX:
      return Name(base);
    case kPtgRef:
    case kPtgRefN:
    case kPtgArea:
    case kPtgAreaN:
    case kPtgRefErr:
    case kPtgAreaErr:
      return Reference(base);
    case kPtgRef3d:
    case kPtgArea3d:
    case kPtgRefErr3d:
    case kPtgAreaErr3d:
      return Reference3d(base);
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Unknown ptg[%.2X]", t);
      st_.push_back(buf);
      done_ = true;
      return true;
    }
  }
}

// The tokens that end the formula, steer it or name its sheet.
bool TXLSRead::FormulaDecoder::Control(uint8_t base) {
  switch (base) {
    case kPtgNone:
      done_ = true;
      return true;
    case kPtgExp:
      st_.push_back("<Shared>");
      done_ = true;
      return true;
    case kPtgAttr:
      return Attribute();
    case kPtgSheet:
      tok_.Skip(10);
      if (!tok_.ok()) return Cut();
      sheet_flag_ = true;
      return true;
    default:  // kPtgEndSheet
      tok_.Skip(4);
      if (!tok_.ok()) return Cut();
      sheet_flag_ = false;
      return true;
  }
}

bool TXLSRead::FormulaDecoder::Attribute() {
  const uint8_t flags = tok_.Next8();
  const size_t value = r_.file_version_ == Excel21 ? tok_.Next8() : tok_.Next16();
  if (flags & kAttrChoose) tok_.Skip((value + 1) * 2);  // a jump table follows
  if (!tok_.ok()) return Cut();
  if (flags & kAttrSum) {
    if (st_.empty()) return r_.Fail("Formula: sum without an operand");
    st_.back() = "SUM(" + st_.back() + ")";
  }
  return true;
}

bool TXLSRead::FormulaDecoder::Operator(uint8_t base) {
  switch (base) {
    case kPtgUplus:
      return true;
    case kPtgUminus:
      if (st_.empty()) st_.push_back("<Val missing>");
      else st_.back().insert(0, "-");
      return true;
    case kPtgPercent:
      if (st_.empty()) st_.push_back("<Val missing>");
      else st_.back() += '%';
      return true;
    case kPtgParen:
      if (st_.empty()) return r_.Fail("Formula: parentheses without an operand");
      st_.back() = "(" + st_.back() + ")";
      return true;
    default: {  // the binary operators, kPtgAdd to kPtgNE
      if (st_.size() < 2) {
        st_.push_back("<Val missing>");
        return true;
      }
      std::string right = std::move(st_.back());
      st_.pop_back();
      st_.back() += kOperators[base - kPtgAdd];
      st_.back() += right;
      return true;
    }
  }
}

bool TXLSRead::FormulaDecoder::Constant(uint8_t base) {
  std::string value;
  switch (base) {
    case kPtgMissArg:
      break;
    case kPtgStr:
      return StringConstant();
    case kPtgErr:
      value = ErrorCodeToText(tok_.Next8());
      break;
    case kPtgBool:
      value = r_.BoolToText(tok_.Next8());
      break;
    case kPtgInt:
      value = std::to_string(tok_.Next16());
      break;
    case kPtgNum:
      value = xls::XLSFloatToText(tok_.NextF64());
      break;
    default:  // kPtgArray
      return ArrayConstant();
  }
  if (!tok_.ok()) return Cut();
  st_.push_back(std::move(value));
  return true;
}

// A count byte, then (BIFF8) the width byte and the characters.
bool TXLSRead::FormulaDecoder::StringConstant() {
  const size_t n = tok_.Next8();
  std::string s;
  if (g8_) {
    const uint8_t wide = tok_.U8At(tok_.Pos());
    if (!tok_.ok()) return Cut();
    const size_t bytes = 1 + n * (wide ? 2 : 1);
    const uint8_t* p = tok_.NextBytes(bytes);
    if (!tok_.ok()) return Cut();
    s = r_.DecodeUnicodeStr(ByteReader(p, bytes), n);
  } else {
    const uint8_t* p = tok_.NextBytes(n);
    if (!tok_.ok()) return Cut();
    s = r_.EightBit(p, n);
  }
  st_.push_back("\"" + s + "\"");
  return true;
}

// The token holds nothing of use; its values follow the tokens, after those
// of the array constants before it.
bool TXLSRead::FormulaDecoder::ArrayConstant() {
  tok_.Skip(7);
  if (!tok_.ok()) return Cut();
  const size_t cols = static_cast<size_t>(arr_.Next8()) + 1;
  const size_t rows = static_cast<size_t>(arr_.Next16()) + 1;
  if (!arr_.ok()) return ArrayMissing();
  const char row_sep = r_.FuncArgSeparator == ';' ? '|' : ';';
  std::string s = "{";
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) s += row_sep;
    for (size_t c = 0; c < cols; ++c) {
      if (c > 0) s += sep_;
      const uint8_t type = arr_.Next8();
      if (!arr_.ok()) return ArrayMissing();
      if (type == kArrayNumber) {
        const double v = arr_.NextF64();
        if (!arr_.ok()) return ArrayMissing();
        s += xls::XLSFloatToText(v);
      } else if (type == kArrayString) {
        const size_t n = arr_.Next16();
        const bool wide = arr_.Next8() != 0;
        const uint8_t* p = arr_.NextBytes(n * (wide ? 2 : 1));
        if (!arr_.ok()) return ArrayMissing();
        s += '"';
        s += wide ? xls::Utf16ToAnsi(p, n, 0) : r_.EightBit(p, n);
        s += '"';
      } else {
        s += "Bad element ID#" + std::to_string(type) + " in array";
      }
    }
  }
  st_.push_back(s + "}");
  return true;
}

// Pops n operands and pushes name(arguments).
bool TXLSRead::FormulaDecoder::Call(std::string name, size_t n) {
  if (st_.size() < n) return r_.Fail("Formula: arguments of " + name + " missing");
  name += '(';
  for (size_t i = st_.size() - n; i < st_.size(); ++i) {
    if (i > st_.size() - n) name += sep_;
    name += st_[i];
  }
  name += ')';
  st_.resize(st_.size() - n);
  st_.push_back(std::move(name));
  return true;
}

bool TXLSRead::FormulaDecoder::Function(uint8_t base) {
  const TExcelVersion version = r_.file_version_;
  if (base == kPtgFunc) {
    const unsigned num = version <= Excel30 ? tok_.Next8() : tok_.Next16();
    if (!tok_.ok()) return Cut();
    if (num >= static_cast<unsigned>(kExcelFunctionCount)) return Call("?<" + std::to_string(num) + ">?", 1);
    return Call(ExcelFunctions[num].Name, ExcelFunctions[num].MinArgs);
  }
  // kPtgFuncVar: the argument count, then the function number.
  size_t n = tok_.Next8() & kFuncVarArgsMask;
  std::string name;
  if (version <= Excel30) {
    const uint8_t num = tok_.Next8();
    if (!tok_.ok()) return Cut();
    name = ExcelFunctions[num].Name;
  } else if (version == Excel40) {
    const uint8_t num = tok_.Next8();
    tok_.Skip(1);
    if (!tok_.ok()) return Cut();
    name = ExcelFunctions[num].Name;
  } else {
    const unsigned raw = tok_.Next16();
    if (!tok_.ok()) return Cut();
    name = raw >= static_cast<unsigned>(kExcelFunctionCount) ? "1" : ExcelFunctions[raw & kFuncVarIndexMask].Name;
  }
  // Add-in and unnamed functions: the first argument names them.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9' && n > 0) {
    if (st_.size() < n) return r_.Fail("Formula: arguments of " + name + " missing");
    const size_t at = st_.size() - n;
    name = std::move(st_[at]);
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(at));
    --n;
  }
  return Call(std::move(name), n);
}

bool TXLSRead::FormulaDecoder::Name(uint8_t base) {
  size_t num;
  if (base == kPtgName) {  // the name's number, then unused bytes
    num = tok_.Next16();
    tok_.Skip(r_.globals_version_ <= Excel40 ? 8 : g8_ ? 2 : 12);
    if (!tok_.ok()) return Cut();
    if (r_.globals_version_ > Excel40 || !sheet_flag_) {
      if (num >= r_.names_.size()) return r_.Fail("Formula: name " + std::to_string(num) + " not listed");
      st_.push_back(r_.names_[num].Text);
      return true;
    }
  } else {  // kPtgNameX: the name's number among unused bytes
    tok_.Skip(g8_ ? 2 : 10);
    num = tok_.Next16();
    tok_.Skip(g8_ ? 2 : 12);
    if (!tok_.ok()) return Cut();
  }
  if (num >= r_.extern_names_.size())
    return r_.Fail("Formula: external name " + std::to_string(num) + " not listed");
  st_.push_back(r_.extern_names_[num]);
  return true;
}

// Reads one corner in the given form; false when it does not fit.
bool TXLSRead::FormulaDecoder::Corner(bool biff8, ::Corner& c) {
  const uint16_t row = tok_.Next16();
  const uint16_t col = biff8 ? tok_.Next16() : tok_.Next8();
  if (!tok_.ok()) return false;
  c = biff8 ? Corner8(row, col) : Corner5(row, static_cast<uint8_t>(col));
  return true;
}

// Two rows, then two columns.
bool TXLSRead::FormulaDecoder::Area(bool biff8, ::Corner& a, ::Corner& b) {
  const uint16_t row1 = tok_.Next16(), row2 = tok_.Next16();
  const uint16_t col1 = biff8 ? tok_.Next16() : tok_.Next8();
  const uint16_t col2 = biff8 ? tok_.Next16() : tok_.Next8();
  if (!tok_.ok()) return false;
  if (biff8) {
    a = Corner8(row1, col1);
    b = Corner8(row2, col2);
  } else {
    a = Corner5(row1, static_cast<uint8_t>(col1));
    b = Corner5(row2, static_cast<uint8_t>(col2));
  }
  return true;
}

bool TXLSRead::FormulaDecoder::Reference(uint8_t base) {
  switch (base) {
    case kPtgRef:
    case kPtgRefN: {
      ::Corner c;
      if (!Corner(g8_, c)) return Cut();
      if (base == kPtgRefN) Resolve(c, g8_, base_col_, base_row_);
      st_.push_back(RefText(c));
      return true;
    }
    case kPtgArea:
    case kPtgAreaN: {
      ::Corner a, b;
      if (!Area(g8_, a, b)) return Cut();
      if (base == kPtgAreaN) {
        Resolve(a, g8_, base_col_, base_row_);
        Resolve(b, g8_, base_col_, base_row_);
      }
      st_.push_back(RefText(a) + ":" + RefText(b));
      return true;
    }
    case kPtgRefErr:
      tok_.Skip(g8_ ? 4 : 3);
      if (!tok_.ok()) return Cut();
      st_.push_back("#REF!");
      return true;
    default:  // kPtgAreaErr
      tok_.Skip(g8_ ? 8 : 6);
      if (!tok_.ok()) return Cut();
      st_.push_back("#REF!");
      return true;
  }
}

// The sheet (BIFF8: an index into the sheet list; before: an external
// reference with the first and last sheet), then a reference or an area.
bool TXLSRead::FormulaDecoder::Reference3d(uint8_t base) {
  std::string sheet;
  if (f8_) {
    const uint16_t index = tok_.Next16();
    if (!tok_.ok()) return Cut();
    sheet = SheetName(index);
  } else {
    const bool internal = tok_.Next16() & kRef3dInternal;
    tok_.Skip(8);
    const uint16_t first = tok_.Next16(), last = tok_.Next16();
    if (!tok_.ok()) return Cut();
    if (!internal) sheet = "[EXTERN ???]:";
    if (first == kRef3dDeleted || last == kRef3dDeleted) sheet += "[DELETED]";
    else if (first == last) sheet += SheetName(first);
    else sheet += SheetName(first) + ":" + SheetName(last);
  }
  std::string ref;
  if (base == kPtgRef3d || base == kPtgRefErr3d) {
    ::Corner c;
    if (!Corner(f8_, c)) return Cut();
    ref = base == kPtgRef3d ? RefText(c) : "#REF!";
  } else {
    ::Corner a, b;
    if (!Area(f8_, a, b)) return Cut();
    ref = base == kPtgArea3d ? RefText(a) + ":" + RefText(b) : "#REF!";
  }
  st_.push_back(sheet + "!" + ref);
  return true;
}

// ---------------------------------------------------------------------------

bool TXLSRead::DoFORMULA(ByteReader data, size_t length, int base_col, int base_row, std::string& text) {
  text.clear();
  return FormulaDecoder(*this, data, length, base_col, base_row).Run(text);
}
