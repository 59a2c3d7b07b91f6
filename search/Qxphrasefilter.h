// Phrase filters: for each document of a zone, which two counted words
// follow each other in the first text of its default field (a Bloom filter
// of 64-byte blocks, QXTextProcessor::WordPairsInPieces), so that a phrase
// search reads only the texts that may hold the phrase. A document with
// further texts of that field (a message's later body parts) has them read
// by every phrase search: its entry tells of the first text alone.
//
// Two files beside the record store: "phrases.dat" holds the entries one
// after another (appended, never changed), "phrases.idx" 8 bytes per id:
// where the id's entry starts, plus one (0: none yet; all bits set: the
// document had no text when the entries were made). An entry tells the id,
// the field (RID, IID, flags), where the text it was made from lies in the
// store (chunk, offset, length), the word breaker's fingerprint, and a
// checksum of all these. A search takes an entry only when every one of them
// is what it reads now: a committed document's text never moves in its
// chunk (ids committed once are never given again, and chunks only grow
// until a rebuild, which removes these files with the store it replaces), so
// an entry that matches was made from that very text. Where the text lies
// is confirmed from the record at the place the entry names
// (QXStoreView::RecordText), else from the document's chain. Anything else
// (no entry, a damaged or stale one, another breaker) reads the text as
// before.
//
// The header of an entry this version makes also holds the digest of the
// text's record header and whether that record was its chain's last (its
// offset then takes 32 bits, as the store's offsets do): a search that
// finds that record header as it was confirms the place without reading
// the record's body.
//
// Each block of an entry this version makes carries its own check (the
// header's magic says so, under the header's checksum): 480 bits of the
// filter, then the CRC-32C of the entry's id, the block's number in the
// entry and those bits (never 0). A block whose check fails (a zeroed page,
// a changed byte) tells nothing: the search reads the text. Entries of
// earlier versions (the other magic) have 512 bits a block and no checks,
// and are read as they stand.
//
// Slot 0 of the index file (no id has it) holds what the last build left:
// a digest of the data file's identity as the file system tells it (inode,
// size, modification time), of the index file's slots and of the store's
// chunk files as they were then (QXStoreView::ChunksStamp). When the files
// are not what that build left over the store as the run found it (written
// by something else, cut or zeroed by a power loss, left by a build that did
// not finish, or by an earlier version, which leaves slot 0 as it is, or the
// store written by something else than this version's index runs), the
// next build reads every entry the slots point at against its checks and
// each record header against the entry's digest of it, and makes the
// damaged and stale ones anew. So while the stamp holds over the store as
// it is, every checked entry was made from its text's record as it is
// (index runs only append records, and delete documents in the store's
// index): a search then takes an entry's word on its record without
// reading it (Reader::SealedOver).
//
// Entries are made after an index run's last commit, for the ids without
// one, and appended in the order they are made; the data file is synced
// once before the index file points at them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/largemem.h"
#include "platform/randomfile.h"

class QXSubjectArea;
class QXStoreView;

namespace phrasefilter {

inline constexpr const char* kDataFile = "phrases.dat";
inline constexpr const char* kIndexFile = "phrases.idx";
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kBlockSize = 64;
// The bits of a checked block (the last 4 bytes hold its check), and of a
// block of an earlier version's entry (no check).
inline constexpr unsigned kCheckedBlockBits = 480;
inline constexpr unsigned kUncheckedBlockBits = 512;
// A filter holds no more blocks than this (32 MiB, enough for ~160 MB of
// text at 10 bits a pair): a longer text shares them, so more of its
// absent pairs pass and it is read more often, never wrongly turned away.
inline constexpr uint32_t kMaxBlocks = 1u << 19;
// A text longer than this also gets a filter per segment of 2^kSegmentShift
// bytes (64 KiB) of the pairs whose first word begins there, so that a
// search reads such a text only from where the phrase's first two words may
// stand together: kSegmentBlocks blocks a segment (8 KiB, about 8 bits a
// pair: ~2% of a segment's absent pairs pass), stored after the text's
// blocks, block-major (block b of every segment, then block b + 1), so that
// one read gives a pair's block in every segment.
// A text of more than kMaxSegments segments (256 MiB) gets segments of as
// many times the size as keep it to kMaxSegments (32 MiB of blocks).
inline constexpr uint64_t kSegmentedText = uint64_t{1} << 20;
inline constexpr uint32_t kSegmentShift = 16;
inline constexpr uint32_t kSegmentBlocks = 128;
inline constexpr uint32_t kMaxSegments = 4096;

struct Header {
  uint32_t id = 0;
  uint16_t rid = 0, iid = 0;
  uint32_t flags = 0;
  int32_t chunk = -1;
  uint64_t at = 0, length = 0;  // where the text lies in its chunk
  uint64_t fingerprint = 0;     // of the word breaker
  uint32_t blocks = 0;
  // The segments' filters (none for a shorter text, or an entry made before
  // they were): how many segments, of 2^segment_shift bytes, of how many
  // blocks each.
  uint32_t segments = 0;
  uint16_t segment_shift = 0, segment_blocks = 0;
  // Whether the blocks carry their checks (every entry this version makes;
  // false for an earlier version's).
  bool checked = true;
  // Of a checked entry: the digest of the text's record header as it was
  // when the entry was made (QXStoreView::RecordDigest, 31 bits), so that
  // a search confirms the place by reading that header alone; and whether
  // that record was then its chain's last (the document had no further
  // text of the field).
  uint32_t record = 0;
  bool last = false;
};

// The 64 bytes of a header (with its magic and checksum).
std::string EncodeHeader(const Header& h);
// False for bytes that are no header (magic or checksum wrong, no blocks,
// segments that do not fit the text's length).
bool DecodeHeader(std::string_view bytes, Header& h);
// The bytes of the entry a header begins (header, blocks, segments).
uint64_t EntryBytes(const Header& h);
// Makes h's segments for a text of its length (none for a short one).
void SetSegments(Header& h);

// Blocks for a text of that many bytes (about 10 bits per word pair), checked
// or not.
uint32_t BlocksFor(uint64_t text_length, bool checked = true);
// The block of a pair, and whether a block holds it (checked: in its 480
// bits; its check is not looked at).
uint32_t BlockOf(uint64_t pair, uint32_t blocks);
void AddToBlock(char* block, uint64_t pair, bool checked);
bool BlockHolds(const char* block, uint64_t pair, bool checked);
// A checked block's check: the block numbered n (0 the first after the
// header, the segments' blocks numbered on after the text's) of id's entry.
void SealBlock(char* block, uint32_t id, uint64_t n);
bool BlockCheckHolds(const char* block, uint32_t id, uint64_t n);
// Whether the block numbered n of the entry (checked or not) may hold the
// pair: true too where a checked block's check fails (it tells nothing).
bool EntryBlockMayHold(const Header& h, const char* block, uint64_t n, uint64_t pair);

// The word breaker's fingerprint as a number.
uint64_t BreakerFingerprint(const QXSubjectArea* area);

// What a search reads: the files as they were when it was opened.
class Reader {
 public:
  explicit Reader(const std::string& folder);
  bool IsOpen() const { return data_size_ > 0 && index_size_ > 0; }
  // True when the entry of id was made from the text at (chunk, at,
  // length) of that field with that breaker, and it lacks one of the pairs:
  // the text cannot hold the phrase. False (read the text) otherwise.
  bool Excludes(uint32_t id, const Header& text, const std::vector<uint64_t>& pairs) const;

  // An entry as read: its header and the bytes read with it (mostly its
  // blocks too).
  struct Entry {
    Header header;
    uint64_t at = 0;  // where it starts in the data file
    uint64_t got = 0;
    char head[4096];
  };
  // The entry of id made from a text of the field (rid, iid, flags) of
  // text with its breaker (fingerprint); where that text lay is the
  // entry's to tell (header.chunk, at, length), the caller's to check.
  bool Find(uint32_t id, const Header& text, Entry& entry) const;
  // True when the entry lacks one of the pairs.
  bool Lacks(const Entry& entry, const std::vector<uint64_t>& pairs) const;
  // Lacks for many ids at once, with as few reads as their entries allow:
  // the entries sorted by place, those that lie near each other read in one
  // call (at most kRunBytes at once, into buffer). verdicts[i] tells of
  // ids[i]: found (the entry is id's, made from a text of that field with
  // that breaker; where that text lay and its record's digest, as the
  // entry's header tells them) and lacks. A run of fewer than min_run
  // entries is not read (found false): one read each, such entries are
  // read as cheaply by Find, on whatever thread the caller has.
  struct Verdict {
    int32_t chunk = -1;
    uint32_t record = 0;
    uint64_t at = 0, length = 0;
    bool last = false;
    bool found = false;
    bool lacks = false;
  };
  static constexpr uint64_t kRunBytes = 256 * 1024;
  void Judge(const std::vector<uint32_t>& ids, const Header& text, const std::vector<uint64_t>& pairs,
             std::vector<Verdict>& verdicts, plat::LargeMemory& buffer, size_t min_run = 1) const;
  // Whether the files are as the last build left them over the store whose
  // chunks' stamp (QXStoreView::ChunksStamp) is store: every checked entry
  // then tells of its record as it is.
  bool SealedOver(uint64_t store) const;
  // Where the entry has segments: may[s] tells whether segment s (bytes
  // [s << shift, (s + 1) << shift) of the text) may hold a pair that begins
  // there. False (nothing told) without segments or when they cannot be read.
  bool PairSegments(const Entry& entry, uint64_t pair, std::vector<char>& may, uint32_t& shift) const;

 private:
  // Where id's entry starts in the data file; false for none.
  bool EntryAt(uint32_t id, uint64_t& at) const;
  // The entry at `at` (got bytes of it at bytes) if it is id's, made from a
  // text of that field with that breaker, and wholly in the file.
  bool TakeEntry(uint32_t id, const Header& text, uint64_t at, const char* bytes, uint64_t got, Header& h) const;
  // Lacks for an entry of which got bytes from its start are at bytes.
  bool LacksIn(const Header& h, uint64_t at, const char* bytes, uint64_t got, const std::vector<uint64_t>& pairs) const;

  plat::RandomFile data_, index_;
  uint64_t data_size_ = 0, index_size_ = 0;
  const char* index_map_ = nullptr;  // the index's mapping, when it could be had
};

// The memory the entries being made may hold at once (one larger entry is
// made alone; the largest, kMaxBlocks blocks and kMaxSegments segments, is
// 64 MiB): a zone of large texts is built in bounded memory, while the
// entries of texts up to about 23 MiB (8 MiB each with their segments) are
// still made on eight threads at once, and those of the largest texts the
// converters give (64 MiB, 22 MiB entries) on two.
inline constexpr uint64_t kBuildBytes = uint64_t{64} << 20;

// A build's reading of the files where they are not what the last build
// left: every entry the slots of ids 1 .. count (slots: the index's bytes,
// at least 8 * (count + 1)) point at, read against its header's checksum and
// (checked entries) every block's check; the slot of one that does not
// hold, or that points at no entry of its id, becomes 0, so that the build
// makes it anew. The slots of ids 1 .. sealed were none of them 0 when the
// files were last left whole: a 0 there is damage too. Answers how many did
// not hold, or -1 when the data file (data_size bytes) could not be read.
// Each entry that holds is handed to each, when given.
int VerifyEntries(const plat::RandomFile& data, uint64_t data_size, std::string& slots, uint32_t count,
                  uint32_t sealed, const std::function<void(const Header&)>& each = nullptr);

// What a build met beyond the entries it made.
struct BuildOutcome {
  // Entries found damaged (or slots pointing at none) and made anew.
  int remade = 0;
  // Entries whose record changed since they were made (the store written
  // by something else than an index run), made anew.
  int stale = 0;
  // Why the build failed (-1): kStatusReadFailed, kStatusDiskFull or
  // kStatusWriteFailed (0: the entries could not be made, for memory or
  // a stop), and the file and its errno.
  int status = 0;
  std::string file;
  int error = 0;
};

// Makes the entries of the zone's documents that have none, reading their
// texts through the store on the helper threads, each entry appended as
// soon as it is made, with at most budget bytes of entries in memory.
// First, where the files are not what the last build left over the store
// as store_at_start gives it (its QXStoreView::ChunksStamp before the run
// wrote to it; 0: as it is now), reads every entry against its checks and
// its record, and makes the damaged and stale ones anew.
// Called by the zone's writer after a commit. Answers how many entries were
// written, or -1 when a file could not be read or written or the entries
// could not be made (nothing is lost: the searches read the texts of
// documents without an entry); outcome, when given, tells more.
int Build(const std::string& folder, QXSubjectArea* area, uint64_t budget = kBuildBytes,
          BuildOutcome* outcome = nullptr, uint64_t store_at_start = 0);

}  // namespace phrasefilter
