// QXSpill: converted documents set aside on the disk while they wait to be
// stored. An index run stores a message's documents (its own record and
// every part's) together, once its last one is fetched; a message whose
// parts are large would otherwise hold them all in memory until then. The
// run puts such documents' answers here (Put) and frees them, and takes
// each back (Take) just before it is stored: one at a time in memory.
//
// The answer's bytes, little-endian, in an unnamed private temporary file
// (plat::SpillFile):
//   "FWSP" u32 version (1)
//   set: Name, Title (str) Flags, Status, FieldCount, Row, Result, Command
//        (i32) SourceName, Table (str), then u8 1 and its records, or u8 0
//   records: Name, Title (str) ID, Flags, Status (i32) u32 count, then per
//        record ID (i32) Name, Title (str) Flags, Status (i32) RID, IID
//        (u16) Value (str) i32 data length (-1: none) and the data
//   str: u64 length and the bytes
// A set with ids or an extra object of its source is not set aside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/spillfile.h"

class QXDataSet;

// Where a set aside answer lies.
struct QXSpillPlace {
  uint64_t At = 0;
  uint64_t Bytes = 0;
};

class QXSpill {
 public:
  // Writes set's answer to the file (the set stays as it is); false when it
  // cannot be set aside (no file, a failed write, a set with ids): the
  // caller keeps it in memory.
  bool Put(const QXDataSet& set, QXSpillPlace& place);
  // The answer at place as a set of the caller's own (its records owned by
  // it, no source, no kernel handle: QXKernel::AdoptAnswer gives it one);
  // null when it cannot be read back.
  std::unique_ptr<QXDataSet> Take(const QXSpillPlace& place) const;
  // Forgets every answer set aside (the file's space goes back).
  void Clear();
  // Bytes set aside since the last Clear.
  uint64_t Size() const { return file_.Size(); }

 private:
  plat::SpillFile file_;
};

// The bytes Put writes for set (the answer's encoding, for the tests).
std::string EncodeSpilledAnswer(const QXDataSet& set);
// A set from bytes EncodeSpilledAnswer wrote; null when they are not such.
std::unique_ptr<QXDataSet> DecodeSpilledAnswer(const std::string& bytes);
