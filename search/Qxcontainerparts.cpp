/*
 * Reads and writes the part tallies kept in a zone's "containers.lst", and groups the stored
 * documents by the container they lie in. Begin forgets everything, records the folder and digest,
 * and loads the last run's tallies only when the file decodes and carries that same digest. Keep
 * then fills this run's tallies, and Save writes them back only into the folder Begin recorded.
 * AddChain keeps every document's chain and files each active one under its container through
 * AddStored.
 */
#include "search/Qxcontainerparts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "core/Qxchain.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

constexpr const char* kFirstLine = "fernwhistle containers 1";

// What separates a container's path from a part's own path in the part's
// first hop.
constexpr std::string_view kPartSeparator = "//";

// Zero-padded to 16 lower-case digits (255 gives "00000000000000ff"), the one form ParseHex16
// reads back; the buffer holds 16 digits plus the terminator.
std::string Hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

// Takes exactly 16 lower-case hex digits; upper case, a sign or shorter text fails.
bool ParseHex16(std::string_view text, uint64_t& v) {
  if (text.size() != 16) return false;
  v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

// At most 18 digits, so v never overflows int64_t (999999999999999999 is below 2^63); no sign is
// read, so a count is never negative.
bool ParseCount(std::string_view text, int64_t& v) {
  if (text.empty() || text.size() > 18) return false;
  v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// The grouping key of a container: its source and path, apart by a byte no
// source name holds.
std::string StoredKey(const std::string& source, std::string_view path) {
  std::string key = source;
  key.push_back('\0');
  key.append(path);
  return key;
}

}  // namespace

uint64_t QXContainerParts::Hash(const std::string& text) {
  // The 64-bit FNV-1a offset basis and prime: each byte is XORed in before the multiply.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

uint64_t QXContainerParts::Key(const std::string& chain, const std::string& sign) {
  // The zero byte between them keeps ("ab", "c") and ("a", "bc") from hashing the same text.
  return Hash(chain + std::string(1, '\0') + sign);
}

std::string QXContainerParts::Encode(uint64_t digest, const Tallies& tallies) {
  std::string out = std::string(kFirstLine) + "\n" + Hex16(digest) + "\n";
  // The map iterates in key order, so the lines come out in key order.
  for (const auto& [key, t] : tallies) out += Hex16(key) + " " + std::to_string(t.Parts) + " " + std::to_string(t.Size) + "\n";
  return out;
}

bool QXContainerParts::Decode(const std::string& text, uint64_t& digest, Tallies& tallies) {
  std::string_view rest = text;
  auto next_line = [&](std::string_view& line) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view line;
  uint64_t d = 0;
  if (!next_line(line) || line != kFirstLine || !next_line(line) || !ParseHex16(line, d)) return false;
  Tallies read;
  // Each line must end in '\n': trailing text without one fails the whole decode.
  while (!rest.empty()) {
    if (!next_line(line)) return false;
    const size_t a = line.find(' ');
    // b stays npos when there is no first space, so the one check below covers both spaces.
    const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    uint64_t key = 0;
    QXPartTally t;
    if (b == std::string_view::npos || !ParseHex16(line.substr(0, a), key) ||
        !ParseCount(line.substr(a + 1, b - a - 1), t.Parts) || !ParseCount(line.substr(b + 1), t.Size))
      return false;
    // A key that comes twice keeps its later line.
    read[key] = t;
  }
  // Both outputs are set only once every line has parsed, so a failed decode leaves them as they
  // were.
  digest = d;
  tallies = std::move(read);
  return true;
}

void QXContainerParts::Begin(const std::string& folder, uint64_t digest) {
  Clear();
  folder_ = folder;
  digest_ = digest;
  std::string text;
  uint64_t file_digest = 0;
  Tallies read;
  // An empty folder, an unreadable file, a bad format or another digest all leave last_run_ empty,
  // so every container is listed again.
  if (!folder.empty() &&
      plat::fileio::ReadFile(plat::path::Join(folder, kFileName), text) == plat::fileio::IoStatus::Ok &&
      Decode(text, file_digest, read) && file_digest == digest)
    last_run_ = std::move(read);
}

const QXPartTally* QXContainerParts::Last(uint64_t key) const {
  const auto it = last_run_.find(key);
  return it == last_run_.end() ? nullptr : &it->second;
}

bool QXContainerParts::Save(const std::string& folder) const {
  // Any folder other than the one Begin recorded is refused, so one zone's tallies never land in
  // another's folder.
  if (folder.empty() || folder != folder_) return false;
  return plat::fileio::WriteFileAtomic(plat::path::Join(folder, kFileName), Encode(digest_, this_run_), 0600) ==
         plat::fileio::IoStatus::Ok;
}

void QXContainerParts::Clear() {
  folder_.clear();
  digest_ = 0;
  last_run_.clear();
  this_run_.clear();
  ClearStored();
  have_stored_ = false;
  stored_usable_ = false;
}

void QXContainerParts::AddStored(uint32_t id, const std::string& chain) {
  std::string rest = chain, source, path;
  if (!CutChainHop(rest, source, path)) return;
  // For path "/m/box.eml//att1.pdf" the cut is at 10, and the id is grouped under the source and
  // "/m/box.eml"; a path that starts with "//" is not grouped here.
  const size_t cut = path.find(kPartSeparator);
  if (cut != std::string::npos && cut > 0) {
    stored_[StoredKey(source, std::string_view(path).substr(0, cut))].push_back(id);
    return;
  }
  // A container that its place source gives out (a message of a mail
  // store): its parts follow it as a hop of their own, "//" and the part.
  std::string part_source, part;
  // Only a non-empty path without "//" whose next hop's path is "//" plus at least one more
  // character counts as such a container.
  if (cut == std::string::npos && !path.empty() && CutChainHop(rest, part_source, part) &&
      part.starts_with(kPartSeparator) && part.size() > kPartSeparator.size())
    stored_[StoredKey(source, path)].push_back(id);
}

const std::vector<uint32_t>* QXContainerParts::Stored(const std::string& source, const std::string& path) const {
  const auto it = stored_.find(StoredKey(source, path));
  return it == stored_.end() ? nullptr : &it->second;
}

void QXContainerParts::AddChain(uint32_t id, const std::string& chain, bool active) {
  // Inactive ids keep their chain too; only active ones are grouped by container.
  chains_[id] = chain;
  if (active) {
    // Growing to at least double keeps a run of rising ids from reallocating at each call.
    if (id >= active_.size()) active_.resize(std::max<size_t>(id + 1, active_.size() * 2), false);
    active_[id] = true;
    AddStored(id, chain);
  }
}

const std::string* QXContainerParts::ChainOf(uint32_t id) const {
  const auto it = chains_.find(id);
  return it == chains_.end() ? nullptr : &it->second;
}
