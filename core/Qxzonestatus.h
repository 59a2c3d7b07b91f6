// Statuses of zone writes and zone locks, shared by the data module, the
// record store and the word index server (beside 258 and 259 of
// Qxdatabase.h, which a zone that cannot be made or opened answers).
#pragma once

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
// The record store's index is shorter than what was committed: the zone is
// rebuilt.
inline constexpr int kStatusZoneDamaged = 277;

// The status of a failed write: no space, or an I/O error.
int StatusFromWriteError(int err);
// True for the statuses of a failed write.
inline bool IsWriteFailure(int status) { return status == kStatusDiskFull || status == kStatusWriteFailed; }
