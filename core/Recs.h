// Records: QXRecString (one named field with a value, definition numbers,
// flags and optional binary data) and QXRecBlock (a named, owning list of
// fields), with their two text forms:
//   form A, the definition line  RID,IID,Flags,Name,Title
//   form B, the value line       Name:Value   or   Name:[[Value]]  (CR LF between lines)
// and their storage in INI sections (form A) and text files (form B).
//
// Both forms carry every value unchanged. A value a form cannot carry as it
// stands is written as kRecEscapeMark followed by the value with %XX escapes
// and read back whole; every other value is written exactly as given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Recflags.h"

inline constexpr std::string_view kRecEscapeMark = "\\~";

// A text that fails to parse leaves kStatusBadText, a file that cannot be
// opened kStatusFileError (core/Qxstatus.h).

// Kinds of QXRecBlock::Load / Save.
inline constexpr int kRecIni = 1;   // form-A lines in the INI section named after the block
inline constexpr int kRecText = 2;  // form-B lines in a text file

class QXRecString : public QXObject {
 public:
  QXRecString() = default;
  // Parses a copy of a form-B line.
  explicit QXRecString(std::string_view valueline);
  QXRecString(const std::string& name, const std::string& value);
  QXRecString(const std::string& name, const std::string& value, int flags);
  QXRecString(const std::string& name, const std::string& value, const void* data, int32_t length);
  // A definition.
  QXRecString(int rid, int iid, int flags, const std::string& name, const std::string& title);
  // A stored record as the record store returns it.
  QXRecString(int rid, int iid, int flags, const std::string& value, const void* data, int32_t length);
  ~QXRecString() override = default;

  // RID and IID take the low 16 bits, Flags the whole word.
  void SetIds(int rid, int iid, int flags);
  // Data becomes a copy of all length bytes (zero bytes included); a null
  // data or a negative length drops the buffer and sets DataLength to 0.
  void SetData(const void* data, int32_t length);
  bool HasData() const { return Data != nullptr; }

  const std::string& GetValue() const { return Value; }
  // Value as a decimal integer; 0 when it is not one.
  int AsInteger() const;

  std::string ToDefinitionLine() const;     // form A
  void ParseDefinition(std::string_view line);
  std::string ToValueLine() const;          // form B, without the line break
  // Fills Name and Value from the front of text and removes what it read.
  // Name is empty when text holds no ":".
  void ParseValueLine(std::string& text);

  uint16_t RID = 0;
  uint16_t IID = 0;
  std::string Value;
  std::unique_ptr<char[]> Data;
  int32_t DataLength = 0;
};

class QXRecBlock : public QXClassAdapter<QXRecString> {
 public:
  QXRecBlock() = default;
  explicit QXRecBlock(const std::string& name) : QXClassAdapter<QXRecString>(name) {}
  QXRecBlock(const QXRecBlock& other) : QXClassAdapter<QXRecString>() { Assign(other); }
  QXRecBlock& operator=(const QXRecBlock&) = delete;
  ~QXRecBlock() override = default;

  // Replaces the fields with copies of other's and takes its Flags, Name and Title.
  void Assign(const QXRecBlock& other);
  // Appends deep copies of other's fields (data included).
  void AppendCopies(const QXRecBlock& other);

  // Appends an existing field; the block takes ownership. Answers its index.
  int AddString(QXRecString* field) { return QXClassAdapter<QXRecString>::Add(field); }
  QXRecString* AddField(const std::string& name, const std::string& value);
  QXRecString* AddFieldFlags(const std::string& name, const std::string& value, int flags);
  QXRecString* AddDefinition(int rid, int iid, int flags, const std::string& name, const std::string& title);
  QXRecString* AddRecord(int rid, int iid, int flags, const std::string& value, const void* data, int32_t length);
  // Appends a field parsed from a form-A line, also when the parse failed
  // (the field's Status is then kStatusBadText).
  QXRecString* AddDefinitionText(std::string_view line);
  // Appends "Name" = name (with flags) and "Type" = DescribeFlags(flags).
  void AddFieldInfo(const std::string& name, int flags);
  // Name becomes text, or Name + "," + text when Name was not empty.
  void AppendName(const std::string& text);

  // Appends the fields of a text of form-B lines (each marked FIELD_RDATA)
  // and marks the block FIELD_RDATA; answers Count.
  int ParseText(std::string_view text);
  // Cuts the next comma-separated item from text and, when it is not empty,
  // appends it parsed as a value line and marked FIELD_RDATA.
  void AddNextItem(std::string& text);
  // Every field as a form-B line followed by CR LF.
  std::string ToValueText() const;

  // kRecIni or kRecText; appends to the fields present and answers Count.
  // A text file that cannot be read shows "Can't open file <path>", sets
  // Status to kStatusFileError and adds nothing.
  int Load(const std::string& path, int kind);
  // kRecIni or kRecText; answers the number of fields written (0 for another
  // kind). A file that cannot be written sets Status to 0 and answers 0.
  int Save(const std::string& path, int kind);
};

// The tables of a data source.
class QXRecBlockAdapter : public QXClassAdapter<QXRecBlock> {
 public:
  QXRecBlockAdapter() = default;
  explicit QXRecBlockAdapter(const std::string& name) : QXClassAdapter<QXRecBlock>(name) {}
};

// Joins a text's lines (ended by CR LF, CR or LF) with CR LF after each, the
// way a text file of form-B lines is read.
std::string JoinTextLines(std::string_view text);
