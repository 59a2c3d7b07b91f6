// The types and helpers the word index server's units share: a block's
// files and state, the stamped id set of a lookup, a frame of the subtree
// walk, and the small text helpers of the debug and error lines. Only the
// server's own .cpp files include this header; callers use Qxdataserver.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "DataSources/QXComDS4/server/Qxdataserver.h"
#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxwords.h"

namespace qxserver {

// A descent or subtree walk deeper than this is damage: a node is never
// made below the longest word (300 bytes).
inline constexpr uint32_t kMaxDepth = kMaxWordChars + 20;
// The error list keeps this many lines at most.
inline constexpr size_t kMaxErrorLines = 10000;

inline std::string Num(uint64_t v) { return std::to_string(v); }

// Debug lines never carry an indexed word in the clear: its length and a
// short hash tell lines about one word apart.
inline std::string Masked(std::string_view w) {
  uint32_t h = 2166136261u;
  for (unsigned char c : w) h = (h ^ c) * 16777619u;
  char buf[48];
  std::snprintf(buf, sizeof buf, "<%zu bytes #%08X>", w.size(), h);
  return buf;
}

inline const QXRecString* FieldNamed(const QXRecBlock* block, std::string_view name) {
  if (!block) return nullptr;
  for (const QXRecString* f : *block)
    if (f->Name == name) return f;
  return nullptr;
}

}  // namespace qxserver

struct QXDataServerImpl::Block {
  std::string Base;
  QXBlockFile Index;
  QXBlockFile Chunks;
  // The chunks' checks (Block_<n>.SUM), open while the block is checked.
  QXBlockFile Sums;
  char Header[qxserver::kHeaderSize] = {};
  bool Writable = false;
  bool Marked = false;   // our mark "being written" is on disk
  bool InFlux = false;   // another connection is writing it now
  bool Damaged = false;
  // Every node carries its check in entry 0 and every chunk its check in
  // Sums: reads verify them, and a writer keeps them as it changes the
  // block. False for a block an earlier version wrote last (read as it
  // stands until the next update makes its checks).
  bool Checked = false;
  // The chunk file's length the checks file was found to fit.
  uint64_t SumsFit = 0;
  // A reader that maps its files (else it reads them by call or through a
  // cache of its own).
  bool Mapped = false;
  // A reader's ends were taken while this process held the zone's writer
  // lock (and has held it since): no other process can have grown the files.
  bool Current = false;
};

// A set of 32-bit values for one lookup; starting a new lookup clears
// nothing (stamps).
class QXDataServerImpl::IdSet {
 public:
  void Reset() {
    count_ = 0;
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 1;
    }
  }
  // True when v was not in the set.
  bool Insert(uint32_t v) {
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    const size_t mask = keys_.size() - 1;
    size_t s = (v * 2654435761u) & mask;
    while (stamps_[s] == stamp_) {
      if (keys_[s] == v) return false;
      s = (s + 1) & mask;
    }
    keys_[s] = v;
    stamps_[s] = stamp_;
    ++count_;
    return true;
  }

 private:
  void Grow() {
    std::vector<uint32_t> old_keys, old_stamps;
    old_keys.swap(keys_);
    old_stamps.swap(stamps_);
    const size_t size = old_keys.empty() ? 1024 : old_keys.size() * 2;
    keys_.assign(size, 0);
    stamps_.assign(size, 0);
    if (stamp_ == 0) stamp_ = 1;
    const uint32_t stamp = stamp_;
    count_ = 0;
    for (size_t i = 0; i < old_keys.size(); ++i)
      if (old_stamps[i] == stamp) Insert(old_keys[i]);
  }
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 1;
  size_t count_ = 0;
};

struct QXDataServerImpl::SubtreeFrame {
  uint32_t node;
  uint32_t next;
  int32_t entries[qxserver::kNodeEntries];
};
