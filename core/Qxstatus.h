// Every status the engine answers, named once: what the data-source protocol,
// the kernel, the zones, the record store and the word index server leave in
// a Status or give back from a command, and the answer that stops a running
// plug-in call. kStatusTexts gives each one the language text a window shows
// for it and the plain words fwtool prints. A new status gets its constant
// here and its row in kStatusTexts (with its key in both language files);
// the build refuses a number that has two rows.
//
// Not in the table: the data module's reachability answers (QR_PATH_OK ...,
// search/Qxdatamodule.h), which are no statuses, and the progress codes the
// host sends (kProgressPoll ..., core/Qxdataset.h).
#pragma once

// --- The data-source protocol: sources and the host ---
inline constexpr int QR_OK = 1;
inline constexpr int QR_FAILED = 0;       // a failure without a code of its own
inline constexpr int QR_NO_SOURCE = -1;   // no source object could be created
inline constexpr int QR_EXCEPTION = 112;  // an exception interrupted a kernel command
inline constexpr int QR_BAD_QUERY = 147;  // a query or command text that is not valid
inline constexpr int QR_ALL_IGNORED = 148;
inline constexpr int QR_CANCELLED = 149;  // a callback asked to stop
inline constexpr int QR_NOT_OPEN = 0x100001;
inline constexpr int QR_BUSY = 0x100002;
inline constexpr int QR_CONNECT_FAILED = 0x100003;
inline constexpr int QR_EXECUTE_FAILED = 0x100004;
inline constexpr int QR_WORD_NOT_FOUND = 0x100005;  // nothing found, or nothing done
inline constexpr int QR_NOT_ALLOWED = 0x100006;     // the source's table does not allow the command
inline constexpr int QR_NEEDS_IDD = 0x100008;       // the command needs a document id
// The answer of a progress callback that ends the running plug-in call.
inline constexpr int QR_IDLE_STOP = 103;

// --- Objects, files and texts ---
inline constexpr int kStatusFileError = 2;         // a file failed to open or to be created
inline constexpr int kStatusNoSubjectArea = 128;   // a subject area without a usable name
inline constexpr int kStatusBadText = 4096;        // a command, zone file or definition line that does not parse

// --- The kernel ---
inline constexpr int kStatusNoResult = 4097;            // an INSERT that names no open result
inline constexpr int kStatusNoZone = 4099;              // a connection without a zone
inline constexpr int kStatusNoSubjectAreaKnown = 4100;  // the zone's subject area is not loaded
inline constexpr int kStatusZoneNotOpen = 4102;
inline constexpr int QR_SOURCE_MISSING = 4103;          // the data source is missing or not discovered

// --- Zones ---
inline constexpr int kStatusZoneCreateFailed = 258;  // the zone folder or its database.ini could not be made
inline constexpr int kStatusZoneOpenFailed = 259;    // the zone could not be read or opened
// Another process (or another run of this one) writes the zone now: a
// scheduled update tries again later.
inline constexpr int kStatusZoneLocked = 270;
// A search waited in vain for an update's transaction to be committed.
inline constexpr int kStatusZoneBusy = 271;
// The zone lies on a read-only file system: it is searched, never written.
inline constexpr int kStatusZoneReadOnly = 272;
// An update of the zone was interrupted, and it cannot be undone here (the
// zone is read-only): the zone must be opened once where it is writable.
inline constexpr int kStatusZoneInterrupted = 273;
// A write of the zone found no space left on its disk.
inline constexpr int kStatusDiskFull = 274;
// A write or a sync of the zone failed (an I/O error).
inline constexpr int kStatusWriteFailed = 275;
// The folder of a new zone holds a record store and word index without a
// database.ini; they are replaced only when the user asks for it.
inline constexpr int kStatusZoneOrphanFiles = 276;
// The zone's database.ini is damaged or lost, or its record store lost a
// file or ids that were committed: the zone is rebuilt.
inline constexpr int kStatusZoneDamaged = 277;
// A file of the zone cannot be read (an input/output error of its disk):
// nothing is rebuilt or emptied for it; the file it is about is noted where
// the read failed (platform/readfail.h).
inline constexpr int kStatusReadFailed = 278;
// The last of the zone statuses 270 ... that fwtool words itself.
inline constexpr int kStatusZoneLast = kStatusReadFailed;

// --- The record store and the word index server ---
// A read failed, or what was read is damaged: a chunk of the record store,
// or a block of the word index (which keeps the status until it connects
// again).
inline constexpr int kStatusDamaged = 80;
inline constexpr int kServerIndexingOpen = 263;     // the block list cannot be cleared while indexing
inline constexpr int kServerNoBlock = 265;          // no block could be added, or a block file is full
inline constexpr int kStoreChainElsewhere = 512;    // not an error: the chain goes on in another chunk
inline constexpr int kStoreErrSeek = 513;           // a seek failed, or no memory for a record body
inline constexpr int kStoreErrAdd = 514;            // appending a record of a document failed
inline constexpr int kStoreErrMagic = 516;          // a file does not begin with "HZ"
inline constexpr int kStoreErrChunkNumber = 517;    // no chunk number in the name, or none such listed
inline constexpr int kStoreErrIdsExhausted = 518;   // no document id left that a result list can carry
inline constexpr int kStoreErrCreateIndex = 519;    // creating the index file failed

struct QXStatusText {
  int Status;
  // The language text a window shows for the status (Language/*.lng).
  const char* Key;
  // What fwtool prints for it; null where fwtool prints "status N".
  const char* Words;
};

inline constexpr QXStatusText kStatusTexts[] = {
    {QR_OK, "MSG_STATUS_OK", "done"},
    {QR_FAILED, "MSG_STATUS_FAILED", "failed: the zone, its connection or its subject area is missing"},
    {QR_NO_SOURCE, "MSG_STATUS_NO_SOURCE", "a data source could not be created"},
    {QR_EXCEPTION, "MSG_STATUS_EXCEPTION", "an error interrupted the command"},
    {QR_BAD_QUERY, "MSG_QUERY_SYNTAX_BAD", "the query has a syntax error"},
    {QR_ALL_IGNORED, "MSG_QUERY_BAD",
     "every word of the query was ignored: only stop words, or words shorter than 2 characters"},
    {QR_CANCELLED, "MSG_STATUS_CANCELLED", "stopped"},
    {QR_NOT_OPEN, "MSG_STATUS_NOT_OPEN", "the data source is not open"},
    {QR_BUSY, "MSG_STATUS_BUSY", "the data source is busy"},
    {QR_CONNECT_FAILED, "MSG_STATUS_CONNECT_FAILED", "the data source could not connect"},
    {QR_EXECUTE_FAILED, "MSG_STATUS_EXECUTE_FAILED", "the data source failed or took too long"},
    {QR_WORD_NOT_FOUND, "MSG_STATUS_NOT_FOUND", "nothing found"},
    {QR_NOT_ALLOWED, "MSG_STATUS_NOT_ALLOWED", "the data source does not allow the command"},
    {QR_NEEDS_IDD, "MSG_STATUS_NEEDS_IDD", "the command needs a document id"},
    {QR_IDLE_STOP, "MSG_STATUS_IDLE_STOP", nullptr},
    {kStatusFileError, "MSG_STATUS_FILE_ERROR", nullptr},
    {kStatusNoSubjectArea, "MSG_STATUS_NO_SUBJECT_AREA", nullptr},
    {kStatusBadText, "MSG_STATUS_BAD_TEXT", "the command text is not valid"},
    {kStatusNoResult, "MSG_STATUS_NO_RESULT", "the command names no open result"},
    {kStatusNoZone, "MSG_STATUS_NO_ZONE", "the connection has no zone"},
    {kStatusNoSubjectAreaKnown, "MSG_STATUS_SUBJECT_AREA_UNKNOWN", "the zone's subject area is not known"},
    {kStatusZoneNotOpen, "MSG_STATUS_ZONE_NOT_OPEN", "the zone is not open"},
    {QR_SOURCE_MISSING, "MSG_STATUS_SOURCE_MISSING", "a data source of the zone (its word index server) is missing"},
    {kStatusZoneCreateFailed, "MSG_FWCREATE_FAILED", "the zone's folder or its database.ini could not be created"},
    {kStatusZoneOpenFailed, "MSG_ERR_OPENBASE", "the zone could not be read or opened"},
    {kStatusZoneLocked, "MSG_STATUS_ZONE_LOCKED", "another process is updating the zone; try again later"},
    {kStatusZoneBusy, "MSG_STATUS_ZONE_BUSY", "the zone is being updated; try again in a moment"},
    {kStatusZoneReadOnly, "MSG_STATUS_ZONE_READ_ONLY",
     "the zone lies on a read-only file system: it can be searched, but not updated"},
    {kStatusZoneInterrupted, "MSG_STATUS_ZONE_INTERRUPTED",
     "an update of the zone was interrupted; open the zone once where its folder is writable"},
    {kStatusDiskFull, "MSG_STATUS_DISK_FULL", "the disk of the zone is full (no space left on the device)"},
    {kStatusWriteFailed, "MSG_STATUS_WRITE_FAILED", "the zone could not be written (an input/output error)"},
    {kStatusZoneOrphanFiles, "MSG_STATUS_ZONE_ORPHAN_FILES",
     "the folder of the new zone holds the files of a zone; they are replaced only when asked to"},
    {kStatusZoneDamaged, "MSG_STATUS_ZONE_DAMAGED",
     "the zone is damaged (its database.ini or its record store); it must be rebuilt"},
    {kStatusReadFailed, "MSG_STATUS_READ_FAILED", "a file of the zone cannot be read (input/output error)"},
    {kStatusDamaged, "MSG_STATUS_DAMAGED", "the word index is damaged (fwtool zone index rebuilds the zone)"},
    {kServerIndexingOpen, "MSG_STATUS_INDEXING_OPEN", nullptr},
    {kServerNoBlock, "MSG_STATUS_NO_BLOCK", nullptr},
    {kStoreChainElsewhere, "MSG_STATUS_CHAIN_ELSEWHERE", nullptr},
    {kStoreErrSeek, "MSG_STATUS_STORE_SEEK", nullptr},
    {kStoreErrAdd, "MSG_STATUS_STORE_ADD", nullptr},
    {kStoreErrMagic, "STORAGE_ERR_MAGIC", nullptr},
    {kStoreErrChunkNumber, "MSG_STATUS_STORE_CHUNK_NUMBER", nullptr},
    {kStoreErrIdsExhausted, "MSG_STATUS_STORE_IDS_EXHAUSTED", nullptr},
    {kStoreErrCreateIndex, "MSG_STATUS_STORE_CREATE_INDEX", nullptr},
};

// The row of a status; null for a number that is no status of the engine.
constexpr const QXStatusText* FindStatusText(int status) {
  for (const QXStatusText& s : kStatusTexts)
    if (s.Status == status) return &s;
  return nullptr;
}

namespace qxstatus_detail {
constexpr bool EveryStatusHasOneRow() {
  for (const QXStatusText& s : kStatusTexts)
    if (FindStatusText(s.Status) != &s) return false;
  return true;
}
}  // namespace qxstatus_detail
static_assert(qxstatus_detail::EveryStatusHasOneRow(), "a status number has two rows in kStatusTexts");
