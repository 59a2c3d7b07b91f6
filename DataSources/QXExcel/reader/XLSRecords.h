// The numbers of the workbook format the reader knows by name: record ids
// (named as the format's record table names them, with the version where an
// older version gives the same record another id), the fields of BOF
// records, and the parsed-expression tokens of formulas (named after their
// token names, "ptg" for "parsed thing").
#pragma once

#include <cstdint>

namespace xls {

// ---------------------------------------------------------------------------
// Record ids.

// BOF's id depends on the version (0x0009, 0x0209, 0x0409, 0x0809); its low
// byte is 0x09 in every one of them.
constexpr uint16_t kBOF_BIFF2 = 0x0009;
constexpr uint16_t kBOF_BIFF3 = 0x0209;
constexpr uint16_t kBOF_BIFF4 = 0x0409;
constexpr uint16_t kBOF = 0x0809;  // BIFF5, BIFF8
constexpr uint8_t kBOFLowByte = 0x09;
inline bool IsBOF(uint16_t id) { return (id & 0xFF) == kBOFLowByte; }

constexpr uint16_t kEOF = 0x000A;
constexpr uint16_t kCONTINUE = 0x003C;

// Cells.
constexpr uint16_t kBLANK = 0x0201;
constexpr uint16_t kMULBLANK = 0x00BE;
constexpr uint16_t kBOOLERR = 0x0205;
constexpr uint16_t kINTEGER_BIFF2 = 0x0002;
constexpr uint16_t kNUMBER_BIFF2 = 0x0003;
constexpr uint16_t kNUMBER = 0x0203;
constexpr uint16_t kRK = 0x027E;
constexpr uint16_t kRK_OLD = 0x007E;  // the id some older writers give RK
constexpr uint16_t kMULRK = 0x00BD;
constexpr uint16_t kLABEL_BIFF2 = 0x0004;
constexpr uint16_t kLABEL = 0x0204;
constexpr uint16_t kLABELSST = 0x00FD;
constexpr uint16_t kRSTRING = 0x00D6;

// Formulas and their results.
constexpr uint16_t kFORMULA = 0x0006;  // BIFF2, BIFF5, BIFF8
constexpr uint16_t kFORMULA_BIFF3 = 0x0206;
constexpr uint16_t kFORMULA_BIFF4 = 0x0406;
constexpr uint16_t kSTRING_BIFF2 = 0x0007;
constexpr uint16_t kSTRING = 0x0207;
constexpr uint16_t kSHRFMLA = 0x04BC;
constexpr uint16_t kSHRFMLA_OLD = 0x00BC;
constexpr uint16_t kARRAY_BIFF2 = 0x0021;
constexpr uint16_t kARRAY = 0x0221;
constexpr uint16_t kTABLE_BIFF2 = 0x0036;
constexpr uint16_t kTABLE = 0x0236;

// Sheet structure.
constexpr uint16_t kBOUNDSHEET = 0x0085;
constexpr uint16_t kDIMENSIONS = 0x0200;
constexpr uint16_t kROW = 0x0208;
constexpr uint16_t kCOLINFO = 0x007D;

// Formats and fonts.
constexpr uint16_t kFORMAT_BIFF2 = 0x001E;  // BIFF2, BIFF3
constexpr uint16_t kFORMAT = 0x041E;        // BIFF4 to BIFF8
constexpr uint16_t kXF = 0x00E0;
constexpr uint16_t kFONT = 0x0031;
constexpr uint16_t kFONT_BIFF3 = 0x0231;  // BIFF3, BIFF4
constexpr uint16_t kPALETTE = 0x0092;

// Workbook globals.
constexpr uint16_t kSST = 0x00FC;
constexpr uint16_t kCODEPAGE = 0x0042;
constexpr uint16_t kFILEPASS = 0x002F;
constexpr uint16_t kNAME_BIFF2 = 0x0018;
constexpr uint16_t kNAME = 0x0218;
constexpr uint16_t kEXTERNNAME_BIFF2 = 0x0023;
constexpr uint16_t kEXTERNNAME = 0x0223;
constexpr uint16_t kEXTERNSHEET = 0x0017;
constexpr uint16_t kSUPBOOK = 0x01AE;
constexpr uint16_t kMSODRAWINGGROUP = 0x00EB;
constexpr uint16_t kMSODRAWING = 0x00EC;

// ---------------------------------------------------------------------------
// Fields.

// BOF: the version field and the kinds of substream.
constexpr uint16_t kBOFVersionBIFF5 = 0x0500;
constexpr uint16_t kBOFVersionBIFF8 = 0x0600;
constexpr uint16_t kBOFWorkbookGlobals = 0x0005;
constexpr uint16_t kBOFWorksheet = 0x0010;

// ROW: option flags and the cell format in the last field.
constexpr uint16_t kROWHeightDefault = 0x8000;  // in the height field
constexpr uint16_t kROWHasFormat = 0x0080;      // fGhostDirty
constexpr uint16_t kROWFormatMask = 0x0FFF;

// A FORMULA record's 8-byte result whose last two bytes are both 0xFF is no
// number: its first byte says what it is.
constexpr uint8_t kResultNotNumber = 0xFF;
constexpr uint8_t kResultString = 0;  // the text follows in a STRING record
constexpr uint8_t kResultBool = 1;
constexpr uint8_t kResultError = 2;

// An RK value: a 30-bit integer or the high 30 bits of a double, the low
// two bits its flags.
constexpr uint32_t kRKTimes100 = 0x01;  // divide by 100
constexpr uint32_t kRKInteger = 0x02;
constexpr uint32_t kRKValueMask = 0xFFFFFFFCu;

// A shared-string entry's option byte.
constexpr uint8_t kSSTWide = 0x01;      // 16-bit characters
constexpr uint8_t kSSTExtended = 0x04;  // extension data follows
constexpr uint8_t kSSTRich = 0x08;      // formatting runs follow

// ---------------------------------------------------------------------------
// Formula tokens. Operand tokens from 0x20 to 0x7F come in three classes
// (0x20 reference, 0x40 value, 0x60 array) of one token each; PtgBase maps
// them to the reference-class id used here.

constexpr uint8_t kPtgNone = 0x00;  // no token: the formula ends
constexpr uint8_t kPtgExp = 0x01;   // the cell belongs to a shared formula
constexpr uint8_t kPtgAdd = 0x03;
constexpr uint8_t kPtgSub = 0x04;
constexpr uint8_t kPtgMul = 0x05;
constexpr uint8_t kPtgDiv = 0x06;
constexpr uint8_t kPtgPower = 0x07;
constexpr uint8_t kPtgConcat = 0x08;
constexpr uint8_t kPtgLT = 0x09;
constexpr uint8_t kPtgLE = 0x0A;
constexpr uint8_t kPtgEQ = 0x0B;
constexpr uint8_t kPtgGE = 0x0C;
constexpr uint8_t kPtgGT = 0x0D;
constexpr uint8_t kPtgNE = 0x0E;
constexpr uint8_t kPtgUplus = 0x12;
constexpr uint8_t kPtgUminus = 0x13;
constexpr uint8_t kPtgPercent = 0x14;
constexpr uint8_t kPtgParen = 0x15;
constexpr uint8_t kPtgMissArg = 0x16;
constexpr uint8_t kPtgStr = 0x17;
constexpr uint8_t kPtgAttr = 0x19;
constexpr uint8_t kPtgSheet = 0x1A;
constexpr uint8_t kPtgEndSheet = 0x1B;
constexpr uint8_t kPtgErr = 0x1C;
constexpr uint8_t kPtgBool = 0x1D;
constexpr uint8_t kPtgInt = 0x1E;
constexpr uint8_t kPtgNum = 0x1F;
constexpr uint8_t kPtgArray = 0x20;
constexpr uint8_t kPtgFunc = 0x21;
constexpr uint8_t kPtgFuncVar = 0x22;
constexpr uint8_t kPtgName = 0x23;
constexpr uint8_t kPtgRef = 0x24;
constexpr uint8_t kPtgArea = 0x25;
constexpr uint8_t kPtgRefErr = 0x2A;
constexpr uint8_t kPtgAreaErr = 0x2B;
constexpr uint8_t kPtgRefN = 0x2C;
constexpr uint8_t kPtgAreaN = 0x2D;
constexpr uint8_t kPtgNameX = 0x39;
constexpr uint8_t kPtgRef3d = 0x3A;
constexpr uint8_t kPtgArea3d = 0x3B;
constexpr uint8_t kPtgRefErr3d = 0x3C;
constexpr uint8_t kPtgAreaErr3d = 0x3D;

constexpr uint8_t kPtgClassFirst = 0x20;
constexpr uint8_t kPtgClassEnd = 0x80;
constexpr uint8_t kPtgClassReference = 0x20;
constexpr uint8_t kPtgClassIdMask = 0x1F;
inline uint8_t PtgBase(uint8_t t) {
  return (t >= kPtgClassFirst && t < kPtgClassEnd) ? static_cast<uint8_t>(kPtgClassReference | (t & kPtgClassIdMask))
                                                   : t;
}

// A cell reference's row (BIFF2 to BIFF5) or column (BIFF8) field: the
// index and the flags of relative parts.
constexpr uint16_t kRefIndexMask = 0x3FFF;
constexpr uint16_t kRefColRelative = 0x4000;
constexpr uint16_t kRefRowRelative = 0x8000;
// A BIFF5 3-D reference: the sheet is in this workbook, and the sheet index
// of a deleted sheet.
constexpr uint16_t kRef3dInternal = 0x8000;
constexpr uint16_t kRef3dDeleted = 0xFFFF;

// kPtgFuncVar: the argument count byte and the function number field.
constexpr uint8_t kFuncVarArgsMask = 0x7F;
constexpr uint16_t kFuncVarIndexMask = 0x7FFF;

// kPtgAttr's option byte.
constexpr uint8_t kAttrChoose = 0x04;  // a jump table follows
constexpr uint8_t kAttrSum = 0x10;     // SUM of the one operand

// kPtgArray's values: the kinds of element.
constexpr uint8_t kArrayNumber = 1;
constexpr uint8_t kArrayString = 2;

}  // namespace xls
