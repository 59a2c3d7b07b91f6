/*
 * Counts a field's words in an open-addressed hash table, and a per-field stamp decides which
 * slots are live, so Clear resets only the vectors and a counter rather than every slot. Each
 * word's bytes are copied once into a shared arena, and entries refer to them by offset and
 * length. Sort builds an order over entry indices; Word, Count and QXFieldWeights read through
 * that order. For each field, Clear comes first, then the Adds, then Sort before any Word or
 * Count.
 */
#include "DataSources/QXComDS4/server/Qxwordtable.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

uint32_t HashWord(std::string_view w) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : w) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

void QXWordTable::Clear() {
  arena_.clear();
  entries_.clear();
  order_.clear();
  total_ = 0;
  // stamp_ starts at 0, so the first Clear makes it 1 and the zero stamps of fresh slots read as
  // empty.
  if (++stamp_ == 0) {
    // The stamps wrapped: every slot must read as empty again.
    std::fill(stamps_.begin(), stamps_.end(), 0);
    stamp_ = 1;
  }
}

void QXWordTable::Grow() {
  // The size stays a power of two (256, 512, ...), so masking the hash picks a slot.
  const size_t size = slots_.empty() ? 256 : slots_.size() * 2;
  slots_.assign(size, 0);
  stamps_.assign(size, 0);
  // An Add before any Clear has stamp_ 0, which would match every fresh zero stamp; 1 makes them
  // empty.
  if (stamp_ == 0) stamp_ = 1;
  const size_t mask = size - 1;
  // Entries are already distinct, so rehashing reinserts them by their stored hash with no byte
  // compare.
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    size_t s = entries_[i].hash & mask;
    while (stamps_[s] == stamp_) s = (s + 1) & mask;
    slots_[s] = i + 1;
    stamps_[s] = stamp_;
  }
}

void QXWordTable::Add(std::string_view word, uint32_t count) {
  // The total counts every occurrence, including repeats of a word already held.
  total_ += count;
  // Keeps the load at most half: with 256 slots, the 129th entry triggers growth to 512, so
  // probing always meets a free slot.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint32_t h = HashWord(word);
  const size_t mask = slots_.size() - 1;
  size_t s = h & mask;
  // Linear probing; a slot whose stamp differs from the current one is free for this field.
  while (stamps_[s] == stamp_) {
    Entry& e = entries_[slots_[s] - 1];
    if (e.hash == h && e.length == word.size() && std::memcmp(arena_.data() + e.offset, word.data(), word.size()) == 0) {
      e.count += count;
      return;
    }
    s = (s + 1) & mask;
  }
  const uint32_t offset = static_cast<uint32_t>(arena_.size());
  // The arena may reallocate, which is why entries keep offsets rather than pointers.
  arena_.insert(arena_.end(), word.begin(), word.end());
  entries_.push_back(Entry{offset, static_cast<uint32_t>(word.size()), count, h});
  // The slot stores index + 1, so 0 never names an entry.
  slots_[s] = static_cast<uint32_t>(entries_.size());
  stamps_[s] = stamp_;
}

void QXWordTable::Sort() {
  order_.resize(entries_.size());
  for (uint32_t i = 0; i < order_.size(); ++i) {
    const Entry& e = entries_[i];
    uint64_t key = 0;
    // Shorter words pad with zero bytes, so a word sorts before the longer words it begins.
    for (uint32_t k = 0; k < 8; ++k)
      key = (key << 8) | (k < e.length ? static_cast<unsigned char>(arena_[e.offset + k]) : 0);
    order_[i] = {key, i};
  }
  // Ties on the 8-byte key fall back to a full byte compare, and entries are distinct, so the
  // order is total despite std::sort being unstable.
  std::sort(order_.begin(), order_.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const Entry& x = entries_[a.second];
    const Entry& y = entries_[b.second];
    return std::string_view(arena_.data() + x.offset, x.length) < std::string_view(arena_.data() + y.offset, y.length);
  });
}

void QXFieldWeights(const QXWordTable& table, const QXWeightParams& params, std::vector<uint32_t>& weights) {
  const uint32_t D = table.Distinct();
  const uint32_t N = table.Total();
  weights.assign(D, params.MinWeight);
  if (N == 0 || D == 0) return;
  // Stored as 32-bit floats where the weighting keeps them so; the products
  // and the final scaling are done in double precision from those values.
  const float w1 = D < 3 ? 0.04f : static_cast<float>(1.0 - 1.0 / (std::log(static_cast<double>(D)) * params.Kut));
  const float w2 = N < 3 ? 0.04f : static_cast<float>(1.0 - 1.0 / (std::log(static_cast<double>(N)) * params.Ktc));
  const float W = static_cast<float>(static_cast<double>(w1) * static_cast<double>(w2));
  float fmax = 0.0f;
  float fmin = 1.0f;
  for (uint32_t i = 0; i < D; ++i) {
    const float f = static_cast<float>(static_cast<double>(table.Count(i)) / N);
    fmax = std::max(fmax, f);
    fmin = std::min(fmin, f);
  }
  // When all words share one frequency, fmin drops to 0 so each gets W * 255 rather than 0.
  // Example: two words once each, N = 2, D = 2, W = 0.04 * 0.04 = 0.0016, w = 0.5 * 0.0016 / 0.5 *
  // 255 = 0.408, which truncates to 0 and is raised to MinWeight.
  if (fmax == fmin) fmin = 0.0f;
  for (uint32_t i = 0; i < D; ++i) {
    const float f = static_cast<float>(static_cast<double>(table.Count(i)) / N);
    // The most frequent word gets W * 255 and the least frequent 0 before MinWeight is applied.
    const double w = (static_cast<double>(f) - fmin) * static_cast<double>(W) / fmax * 255.0;
    uint32_t weight = w > 0 ? static_cast<uint32_t>(w) : 0;
    if (weight < params.MinWeight) weight = params.MinWeight;
    weights[i] = weight;
  }
}
