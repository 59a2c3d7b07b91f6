// The flag bits that records, fields, commands and data sources carry, with
// their names, and the two routines that turn flag words into names and back.
// The CMD_ and DS_ values overlap on purpose: which set applies depends on the
// word that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Commands (also table capabilities).
inline constexpr int CMD_INFO = 0x1;
inline constexpr int CMD_SELECT = 0x2;
inline constexpr int CMD_INSERT = 0x4;
inline constexpr int CMD_UPDATE = 0x8;
inline constexpr int CMD_DELETE = 0x10;
inline constexpr int CMD_CREATE = 0x20;
inline constexpr int CMD_DROP = 0x40;

// Data sources and data sets.
inline constexpr int DS_COMPLEX = 0x1;      // container source: its documents hold further documents
inline constexpr int DS_TREEVIEW = 0x2;     // supplies root places for the folder tree
inline constexpr int DS_PERSISTENT = 0x10;  // kept connected by the host
inline constexpr int DS_TEMPORY = 0x20;
inline constexpr int DS_COMPLETE = 0x400;   // data set: no more rows
inline constexpr int DS_NUMBERED = 0x800;
inline constexpr int DS_CACHED = 0x1000;    // connection kept after a command

// Fields.
inline constexpr int FIELD_INT = 0x10000;
inline constexpr int FIELD_STRING = 0x20000;
inline constexpr int FIELD_BLOB = 0x40000;
inline constexpr int FIELD_RDATA = 0x80000;  // name and value of a document record

// Document entries of the record store.
inline constexpr int DF_DELETED = 0x8000;
inline constexpr int DF_ACTIVE = 0x4000;

// Stored records and record definitions.
inline constexpr int RF_DELETED = 0x2000;
inline constexpr int RF_ACTIVE = 0x1000;
inline constexpr int RF_INDEX = 0x1;
inline constexpr int RF_STORE = 0x2;
inline constexpr int RF_NOTPARSE = 0x4;
inline constexpr int RF_DATADESC = 0x8;

// Names of the set CMD_, DS_ and FIELD_ bits joined by " | ", in the order
// above (a bit that two sets share gives both names); empty when none is set.
std::string DescribeFlags(int flags);

// The DF_ and RF_ bits whose names occur anywhere in text (any separator,
// other words ignored).
uint16_t ParseRecordFlags(std::string_view text);
