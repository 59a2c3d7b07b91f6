// File mappings that survive a page their reader cannot get. A process that
// reads a mapped page gets SIGBUS, which ends it, when the page lies past
// the file's present end (a backup restore or a sync tool shortened the
// file) or when the disk cannot read it (an input/output error under the
// mapping): either would kill a search. Every mapping of a file is
// registered here: a read that faults inside a registered mapping finds the
// rest of the mapping turned into zero pages (by a SIGBUS handler, which
// then lets the read go on), and the mapping notes the first page that
// faulted. Readers read in place as before and ask once they have used what
// they read: bytes read from a faulted mapping are none of the file's
// (zeros, or bytes of before the cut). The handler cannot tell the two
// causes apart; its owner does afterwards, by the file's size then
// (plat::RandomFile::MappingFault): a file that still reaches the page
// could not be read there, one that ends before it was cut. A fault outside
// every registered mapping goes to the handler that was there before (the
// default one ends the process, as it always did).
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
// True once a read of the mapping faulted (its file's end, or a page its
// disk could not read); the mapping reads as zeros from that page on.
bool Faulted(const Region* region);
// The offset in the mapping of the lowest page whose read faulted (0 when
// none did).
size_t FaultOffset(const Region* region);
// The number of mappings registered now (for tests).
size_t Registered();

}  // namespace plat::mapguard
