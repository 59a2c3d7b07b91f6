/*
 * Computes CRC-32C checksums, using the SSE4.2 crc32 instruction on x86-64 when the processor
 * reports it and eight-way table slicing otherwise. The internal helpers carry the raw register;
 * the public functions invert it on the way in and out, which lets Crc32cExtend continue a
 * checksum across pieces. The ByTables functions always take the table path, whatever the
 * processor. The batch forms write one check per 8-byte word or per block into out, which the
 * caller sizes.
 */
#include "core/Crc32c.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPoly = 0x82F63B78u;  // the Castagnoli polynomial, reflected

// Slicing tables: kTables[0] is the byte table, kTables[k] the CRC of a byte
// followed by k zero bytes.
struct Tables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  // Built at compile time: t[0][i] runs byte i through eight reflected polynomial steps, and each
  // later table folds in one more zero byte through t[0].
  constexpr Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? kPoly : 0);
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr Tables kTables;

// Takes the raw register in and out. Each step XORs it into the low four bytes of an 8-byte word.
// Each byte is then looked up in the table for the number of bytes after it: byte 0 has seven,
// hence t[7]. A tail shorter than 8 bytes goes byte by byte.
uint32_t SoftwareRaw(uint32_t c, const unsigned char* p, size_t n) {
  const auto& t = kTables.t;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    v ^= c;
    c = t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
        t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t HardwareRaw(uint32_t c, const unsigned char* p, size_t n) {
  // The 64-bit instruction form keeps the CRC in its low 32 bits only.
  uint64_t c64 = c;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    c64 = __builtin_ia32_crc32di(c64, v);
    p += 8;
    n -= 8;
  }
  c = static_cast<uint32_t>(c64);
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}

// Each word is masked and then checked on its own from an all-ones start. The result is the
// complete CRC-32C of the 8 masked bytes, the same value as Crc32cOfWordsByTables.
__attribute__((target("sse4.2"))) void HardwareWords(const unsigned char* p, size_t n, uint64_t mask, uint32_t* out) {
  for (size_t i = 0; i < n; ++i) {
    uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    out[i] = ~static_cast<uint32_t>(__builtin_ia32_crc32di(0xFFFFFFFFu, v & mask));
  }
}

// Three blocks of `block` bytes (a multiple of 8) at p, p + block and
// p + 2 * block: three chains of the instruction interleaved.
__attribute__((target("sse4.2"))) void HardwareThreeBlocks(const unsigned char* p, size_t block, uint32_t* out) {
  // Three independent chains, so the instruction's latency overlaps across blocks.
  uint64_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu, c2 = 0xFFFFFFFFu;
  const unsigned char* q = p + block;
  const unsigned char* r = q + block;
  for (size_t i = 0; i < block; i += 8) {
    uint64_t a, b, c;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, q + i, 8);
    std::memcpy(&c, r + i, 8);
    c0 = __builtin_ia32_crc32di(c0, a);
    c1 = __builtin_ia32_crc32di(c1, b);
    c2 = __builtin_ia32_crc32di(c2, c);
  }
  out[0] = ~static_cast<uint32_t>(c0);
  out[1] = ~static_cast<uint32_t>(c1);
  out[2] = ~static_cast<uint32_t>(c2);
}

bool HaveHardware() {
  // A function-local static, so the processor is queried only once.
  static const bool have = __builtin_cpu_supports("sse4.2");
  return have;
}
#endif

uint32_t Raw(uint32_t c, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  if (HaveHardware()) return HardwareRaw(c, p, n);
#endif
  return SoftwareRaw(c, p, n);
}

}  // namespace

// A crc of 0 starts a fresh checksum, so Crc32cExtend(Crc32c(a), b) equals the CRC of a followed
// by b.
uint32_t Crc32cExtend(uint32_t crc, const void* data, size_t n) { return ~Raw(~crc, data, n); }

uint32_t Crc32c(const void* data, size_t n) { return Crc32cExtend(0, data, n); }

void Crc32cOfWords(const void* data, size_t n, uint64_t mask, uint32_t* out) {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  if (HaveHardware()) {
    HardwareWords(p, n, mask, out);
    return;
  }
#endif
  Crc32cOfWordsByTables(p, n, mask, out);
}

void Crc32cOfBlocks(const void* data, size_t n, size_t block, uint32_t* out) {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
  // The three-block helper reads whole 8-byte words, so other block sizes take the tables.
  if (HaveHardware() && block % 8 == 0 && block > 0) {
    size_t k = 0;
    // Example: with n 10000 and block 4096, no group of three fits (12288 > 10000). The next loop
    // then fills out[0..2], the last entry covering 1808 bytes.
    for (; (k + 3) * block <= n; k += 3) HardwareThreeBlocks(p + k * block, block, out + k);
    for (; k * block < n; ++k) out[k] = ~HardwareRaw(0xFFFFFFFFu, p + k * block, std::min(block, n - k * block));
    return;
  }
#endif
  Crc32cOfBlocksByTables(p, n, block, out);
}

void Crc32cOfBlocksByTables(const void* data, size_t n, size_t block, uint32_t* out) {
  const auto* p = static_cast<const unsigned char*>(data);
  // A block of 0 writes nothing.
  for (size_t k = 0; block > 0 && k * block < n; ++k)
    out[k] = ~SoftwareRaw(0xFFFFFFFFu, p + k * block, std::min(block, n - k * block));
}

uint32_t Crc32cByTables(const void* data, size_t n) {
  return ~SoftwareRaw(0xFFFFFFFFu, static_cast<const unsigned char*>(data), n);
}

void Crc32cOfWordsByTables(const void* data, size_t n, uint64_t mask, uint32_t* out) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    unsigned char b[8];
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(p[8 * i + k] & (mask >> (8 * k)));
    out[i] = ~SoftwareRaw(0xFFFFFFFFu, b, 8);
  }
}

// Returns the CRC of zeros zero bytes followed by data, feeding the zeros 64 at a time, so the
// cost grows with zeros.
uint32_t Crc32cAfterZeros(size_t zeros, const void* data, size_t n) {
  static constexpr unsigned char kZeros[64] = {};
  uint32_t c = 0;
  while (zeros > 0) {
    const size_t k = zeros < sizeof kZeros ? zeros : sizeof kZeros;
    c = Crc32cExtend(c, kZeros, k);
    zeros -= k;
  }
  return Crc32cExtend(c, data, n);
}
