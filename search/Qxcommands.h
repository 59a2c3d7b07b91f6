// The data module's table of fixed kernel commands: each kind is a command
// text with a "?" where a value belongs, so every value (paths, names, type
// lists, words, ids) is bound by the kernel and can never change what the
// command does.
#pragma once

#include <string>
#include <string_view>

#include "core/Qxtext.h"

class QXDataSet;

// Command kinds (the values a1, a2, a3 of QXDataModule::KernelCommand).
inline constexpr int kKindListPlaces = 2;      // source, type list, path
inline constexpr int kKindGetDocument = 3;     // converter source, document path
// A part a container gave out as a copy: converter source, the copy's path,
// and the document as the zone shows it ("/d/m.eml//part.txt"), which the
// converter's lines name instead of the copy.
inline constexpr int kKindGetPart = 19;
inline constexpr int kKindListDescs = 4;       // descriptor source, type list or "DESCREPTOR", path
inline constexpr int kKindSourceInfo = 5;      // source
inline constexpr int kKindCreateBase = 6;      // name, folder, title
inline constexpr int kKindDropBase = 7;        // zone name
inline constexpr int kKindFindWord = 8;        // word in record text form, or "KEY:" + sign
inline constexpr int kKindDocumentChain = 9;   // document id
inline constexpr int kKindDocumentRecord = 10; // document id
inline constexpr int kKindDocumentField = 11;  // document id, field name
inline constexpr int kKindStoreCount = 13;
inline constexpr int kKindActiveIds = 14;
inline constexpr int kKindFieldValues = 15;    // field name
inline constexpr int kKindDeleteDocument = 16; // document id
inline constexpr int kKindExtraInfo = 41;      // field list ("A,B"), source, path
inline constexpr int kKindIsActive = 141;      // document id
// Every block of the word index opened and checked as a lookup would (its
// headers, its files' lengths): 1, kStatusDamaged or kStatusReadFailed.
inline constexpr int kKindCheckWordIndex = 18;
// The steps of a zone transaction, sent to "Storage" and "Server" (a1 the
// source, a2 the transaction as hex text): begin journaling, write and sync
// everything before the commit point, drop the journal after it, undo.
inline constexpr int kKindJournalBegin = 50;
inline constexpr int kKindJournalPrepare = 51;
inline constexpr int kKindJournalFinish = 52;
inline constexpr int kKindJournalRollback = 53;
// Let go of the transaction, its journal left for the next opener (after a
// failure at the commit point).
inline constexpr int kKindJournalAbandon = 54;
// The process holds the zone's writer lock from now on, and lets it go
// (a1 the source, "Server"): the word index's readers on the connection keep
// the file ends they took instead of asking the file system at each lookup.
inline constexpr int kKindWriterHeld = 55;
inline constexpr int kKindWriterReleased = 56;

// The word index server of a new zone, and the type of an extraction
// request of a container source.
inline constexpr std::string_view kWordIndexServer = "QXDataServer46";
inline constexpr std::string_view kDescriptorRequest = "DESCREPTOR";

// What KernelCommand answers: the data set of a SELECT kind (null when it
// failed or nothing ran) and the connection's status after the command (0
// when nothing ran).
struct QXKernelAnswer {
  QXDataSet* Set = nullptr;
  int Status = 0;
};

struct QXCommandText {
  std::string Text;
  QXStrings Values;
  // True for the kinds that answer a status (CREATE, DROP, DELETE, UPDATE).
  bool AnswersStatus = false;
};

// The command of a kind with its values; false for a kind not in the table
// (0, 1, 12 and any other number) and for kind 41 without a field.
bool BuildKernelCommand(int kind, const std::string& a1, const std::string& a2, const std::string& a3,
                        QXCommandText& out);
// The subject area of zones made without one named: the installation's
// "CurrentSA", else the default subject area.
std::string DefaultZoneSubjectArea();
