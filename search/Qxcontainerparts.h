// What an update knows about the parts of container files (message files
// whose attachments are documents of their own) without decoding them again.
//
// A walk that lists a container which is itself a stored document (or the
// twin of one: a mail-store message listed for its attachments) tallies the
// parts the listing gave (how many, and the sum of their sizes) under a key
// made of the container's chain and sign (for a message, the sign of its own
// size and time). The tallies of a completed
// run are kept in the zone folder's "containers.lst", beside a digest of
// everything the listing depends on besides the file itself (the zone's type
// selection and data-source lists, the settings' lists, the excluded places,
// the sign length). The next update takes a container whose chain and sign
// are unchanged for listed already when the digest is the same, the file
// has a tally for it, and the store holds exactly that many active parts
// of it; anything else lists it again.
//
// "containers.lst" (text, "\n" ends each line):
//   line 1 "fernwhistle containers 1"
//   line 2 the digest, 16 lower-case hex digits
//   then one line per container: key (16 hex digits) " " parts " " size,
//   in key order.
// A file that does not read as such holds no tallies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct QXPartTally {
  int64_t Parts = 0;
  int64_t Size = 0;
  bool operator==(const QXPartTally&) const = default;
};

class QXContainerParts {
 public:
  static constexpr const char* kFileName = "containers.lst";
  using Tallies = std::map<uint64_t, QXPartTally>;

  // FNV-1a, 64 bits: the key of a container and the digest of a text.
  static uint64_t Hash(const std::string& text);
  static uint64_t Key(const std::string& chain, const std::string& sign);

  static std::string Encode(uint64_t digest, const Tallies& tallies);
  // False, with nothing taken, for a text that is not such a file.
  static bool Decode(const std::string& text, uint64_t& digest, Tallies& tallies);

  // Starts a walk of the zone in folder: reads the tallies of the last run
  // when they were taken under the same digest, and forgets this run's and
  // the stored parts.
  void Begin(const std::string& folder, uint64_t digest);
  const std::string& Folder() const { return folder_; }
  // The last run's tally of a container; null when there is none.
  const QXPartTally* Last(uint64_t key) const;
  // This run's tally of a container.
  void Keep(uint64_t key, const QXPartTally& tally) { this_run_[key] = tally; }
  // Writes this run's tallies into the folder the walk began with (folder
  // must be it); false when the write fails.
  bool Save(const std::string& folder) const;
  // True when the walk began with folder (its tallies are for that zone).
  bool Covers(const std::string& folder) const { return !folder.empty() && folder == folder_; }
  // The file Save writes.
  std::string Encoded() const { return Encode(digest_, this_run_); }
  // Forgets the walk.
  void Clear();

  // The stored documents by the container they lie in, from the chains of
  // the active documents: a part's first hop is source + "|" + container
  // path + "//" + its own path, or (a container its place source gives out,
  // a message of a mail store) the container's hop is followed by a hop
  // whose path is "//" + the part's own path.
  bool HaveStored() const { return have_stored_; }
  void BeginStored() {
    ClearStored();
    have_stored_ = true;
    stored_usable_ = true;
  }
  // The store's answer could not be grouped: no container is skipped.
  void StoredUnusable() {
    ClearStored();
    stored_usable_ = false;
  }
  bool StoredUsable() const { return have_stored_ && stored_usable_; }
  void AddStored(uint32_t id, const std::string& chain);
  // The stored parts of the container at path listed by source; null when
  // none. Ids come in the order they were added.
  const std::vector<uint32_t>* Stored(const std::string& source, const std::string& path) const;
  // The same pass keeps every document's chain (deleted ones too) and
  // whether it is active, for a walk under which the store does not change.
  void AddChain(uint32_t id, const std::string& chain, bool active);
  // Null for an id without a stored chain.
  const std::string* ChainOf(uint32_t id) const;
  bool IsActive(uint32_t id) const { return id < active_.size() && active_[id]; }

 private:
  void ClearStored() {
    stored_.clear();
    chains_.clear();
    active_.clear();
  }
  std::string folder_;
  uint64_t digest_ = 0;
  Tallies last_run_, this_run_;
  bool have_stored_ = false;
  bool stored_usable_ = false;
  std::unordered_map<std::string, std::vector<uint32_t>> stored_;
  std::unordered_map<uint32_t, std::string> chains_;
  std::vector<bool> active_;
};
