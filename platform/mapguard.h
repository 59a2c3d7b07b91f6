// File mappings that survive their file being cut under them. A process that
// reads a mapped page past its file's present end gets SIGBUS, which ends
// it: a backup restore, a sync tool or a failing disk that shortens a zone
// file would kill a search. Every mapping of a file is registered here: a
// read past the file's end inside a registered mapping finds the rest of the
// mapping turned into zero pages (by a SIGBUS handler, which then lets the
// read go on) and the mapping marked as cut. Readers read in place as
// before and ask Cut once they have used what they read: bytes read from a
// cut mapping are none of the file's (zeros, or bytes of before the cut),
// and the read reports the file as damaged. A fault outside every
// registered mapping goes to the handler that was there before (the default
// one ends the process, as it always did).
//
// The handler is installed once per copy of this code (the program and each
// plug-in link their own; each chains to the handler it found) and reads
// the registry without locks: a fixed table of regions, each claimed and
// let go with atomic operations.
#pragma once

#include <cstddef>

namespace plat::mapguard {

struct Region;

// Registers the mapping [start, start + size) of a file; null when the table
// is full (the caller then reads the file by call instead).
Region* Register(const void* start, size_t size);
// Before the mapping is unmapped.
void Unregister(Region* region);
// True once a read of the mapping met its file's end.
bool Cut(const Region* region);
// The number of mappings registered now (for tests).
size_t Registered();

}  // namespace plat::mapguard
