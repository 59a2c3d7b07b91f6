// Helpers for the statuses of zone writes and zone locks (kStatusZoneLocked
// ... kStatusZoneDamaged of core/Qxstatus.h), shared by the data module, the
// record store and the word index server.
#pragma once

#include "core/Qxstatus.h"

// A read that failed, kept where a transaction keeps its first error (an
// errno): the errno with this bit, which StatusFromWriteError words as a
// read (kStatusReadFailed), not a write.
inline constexpr int kReadErrorFlag = 1 << 24;
inline int ReadErrorCode(int err) { return (err ? err : 5) | kReadErrorFlag; }
// The status of a failed write: no space, or an I/O error (or a read that
// failed, ReadErrorCode).
int StatusFromWriteError(int err);
// True for the statuses of a failed write.
inline bool IsWriteFailure(int status) { return status == kStatusDiskFull || status == kStatusWriteFailed; }
// True for the statuses that say a zone's answers cannot be trusted: its
// word index or store is damaged, or a file of it cannot be read.
inline bool IsZoneFailure(int status) {
  return status == kStatusDamaged || status == kStatusZoneDamaged || status == kStatusReadFailed;
}
