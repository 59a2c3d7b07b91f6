// Fixed-width little-endian integers in byte buffers, the ground of every
// on-disk format of the record store and the word index.
#pragma once

#include <cstdint>

inline void EncodeFixed16(char* dst, uint16_t v) {
  auto* p = reinterpret_cast<unsigned char*>(dst);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void EncodeFixed32(char* dst, uint32_t v) {
  auto* p = reinterpret_cast<unsigned char*>(dst);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint16_t DecodeFixed16(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DecodeFixed32(const char* src) {
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void EncodeFixed64(char* dst, uint64_t v) {
  EncodeFixed32(dst, static_cast<uint32_t>(v));
  EncodeFixed32(dst + 4, static_cast<uint32_t>(v >> 32));
}

inline uint64_t DecodeFixed64(const char* src) {
  return uint64_t{DecodeFixed32(src)} | uint64_t{DecodeFixed32(src + 4)} << 32;
}

// The same over unsigned bytes, as readers of outside files hold them.
inline uint16_t DecodeFixed16(const unsigned char* src) { return DecodeFixed16(reinterpret_cast<const char*>(src)); }
inline uint32_t DecodeFixed32(const unsigned char* src) { return DecodeFixed32(reinterpret_cast<const char*>(src)); }
inline uint64_t DecodeFixed64(const unsigned char* src) {
  return uint64_t{DecodeFixed32(src)} | uint64_t{DecodeFixed32(src + 4)} << 32;
}
