// Helpers for the statuses of zone writes and zone locks (kStatusZoneLocked
// ... kStatusZoneDamaged of core/Qxstatus.h), shared by the data module, the
// record store and the word index server.
#pragma once

#include "core/Qxstatus.h"

// The status of a failed write: no space, or an I/O error.
int StatusFromWriteError(int err);
// True for the statuses of a failed write.
inline bool IsWriteFailure(int status) { return status == kStatusDiskFull || status == kStatusWriteFailed; }
