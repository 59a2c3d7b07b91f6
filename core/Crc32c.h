// CRC-32C (Castagnoli), the check of the word index's nodes and chunks and of
// the record store's index entries. Being a CRC of degree 32 it tells every
// change of a single run of up to 32 bits, so a single changed byte anywhere
// is always seen. Computed by the processor's crc32 instruction where it has
// one (SSE 4.2), else by tables; both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32C of n bytes (initial value and final xor 0xFFFFFFFF, as iSCSI
// and ext4 use it): Crc32c("123456789", 9) == 0xE3069283.
uint32_t Crc32c(const void* data, size_t n);
// Continues a CRC over more bytes: Crc32cExtend(Crc32c(a), b) == Crc32c(ab).
uint32_t Crc32cExtend(uint32_t crc, const void* data, size_t n);
// The CRC of n zero bytes followed by data: the check of a record whose first
// n bytes hold the check itself (taken as zeros).
uint32_t Crc32cAfterZeros(size_t zeros, const void* data, size_t n);
// The CRC-32C of each of n 8-byte records at data, each read as a
// little-endian 64-bit word and and-ed with mask first (Crc32c of those 8
// bytes), into out: many short records at the cost of one call.
void Crc32cOfWords(const void* data, size_t n, uint64_t mask, uint32_t* out);

// The CRC-32C of each `block` bytes of n bytes at data (the last piece
// shorter), into out (one per piece): with the instruction, three pieces
// side by side, each instruction waiting for none of the others. block is a
// multiple of 8.
void Crc32cOfBlocks(const void* data, size_t n, size_t block, uint32_t* out);

// The same by the tables alone (what a processor without the instruction
// computes): tests compare both ways.
uint32_t Crc32cByTables(const void* data, size_t n);
void Crc32cOfWordsByTables(const void* data, size_t n, uint64_t mask, uint32_t* out);
void Crc32cOfBlocksByTables(const void* data, size_t n, size_t block, uint32_t* out);
