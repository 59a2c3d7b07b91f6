/*
 * Keeps an undo journal for the files of a zone folder, so that an interrupted transaction can be
 * rolled back. Before a file's bytes change, QXJournal appends a record of the file's old length
 * and the old bytes of each page the write overwrites. It also notes files it creates and
 * hard-links aside files it replaces. Records are buffered, written in batches and synced before
 * the data writes that rely on them, and Finish commits by removing the journal file. ReadJournal
 * parses a journal up to its first bad record, and RollbackJournalFile puts the old bytes and
 * files back from it. RecoverZoneJournals applies this to a master journal and its module
 * journals, with the master last; a witness in one data file's header records how far a module
 * journal was synced.
 */
#include "core/Qxjournal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "core/Fixedint.h"
#include "core/Qxzonestatus.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// Every journal begins with this tag. ReadJournal treats a file without it as no journal.
constexpr char kMagic[8] = {'F', 'W', 'J', 'R', 'N', 'L', '0', '1'};
constexpr char kWitnessTag[4] = {'J', 'W', 'I', 'T'};
constexpr size_t kMaxMasterName = 24;
// A record with a larger payload, or with a file offset from 2^42 up, counts as bad and ends the
// reading.
constexpr uint32_t kMaxPayload = 1u << 20;
constexpr uint64_t kMaxOffset = uint64_t{1} << 42;
// Records are written out in batches of about this size.
constexpr size_t kBatch = 256 * 1024;

enum Kind : uint8_t { kFile = 1, kPage = 2, kMade = 3, kKept = 4, kModule = 5 };

// The salt is drawn anew for each journal, so records written under another salt fail the check.
uint32_t Checksum(uint64_t salt, const char* a, size_t an, const char* b, size_t bn) {
  // FNV-1a over the salt and the bytes, folded to 32 bits.
  uint64_t h = 14695981039346656037ull ^ salt;
  auto mix = [&](const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
  };
  mix(a, an);
  mix(b, bn);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

std::string Hex16(uint64_t v) {
  static const char* d = "0123456789abcdef";
  std::string s(16, '0');
  // Fills from the last digit, so the width is always 16: 0x1f gives "000000000000001f".
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = d[v & 15];
  return s;
}

// A name a journal may speak of: one plain file in the zone folder.
bool UsableName(const std::string& name) { return !name.empty() && name.size() < 256 && plat::path::IsPlainName(name); }

}  // namespace

// Names the hard link that holds a replaced file's old contents: "index" with salt 0x1f becomes
// "index.keep-000000000000001f".
std::string KeptName(const std::string& name, uint64_t salt) { return name + ".keep-" + Hex16(salt); }

bool IsKeptName(const std::string& name) {
  const size_t at = name.rfind(".keep-");
  // The suffix must be ".keep-" plus exactly 16 hex digits, and a name made only of the suffix
  // does not count.
  if (at == std::string::npos || at == 0 || name.size() - at != 6 + 16) return false;
  for (size_t i = at + 6; i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

uint64_t NewJournalNumber() {
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  // 0 is never answered, because ParseTransactionText refuses 0.
  return v ? v : 1;
}

std::string TransactionText(uint64_t tx) { return Hex16(tx); }

// Takes 1 to 16 hex digits in either case: "1F" gives 31. Seventeen digits, any other character,
// or a value of 0 fail.
bool ParseTransactionText(const std::string& text, uint64_t& tx) {
  if (text.empty() || text.size() > 16) return false;
  tx = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    tx = tx << 4 | static_cast<uint64_t>(d);
  }
  return tx != 0;
}

// ---------------------------------------------------------------------------
// Reading

QXJournalContents ReadJournal(const std::string& path) {
  QXJournalContents c;
  plat::RandomFile f;
  const plat::fileio::IoStatus st = f.Open(path, plat::RandomFile::Mode::ReadOnly);
  if (st != plat::fileio::IoStatus::Ok) {
    // Only EIO on opening counts as a read error. A journal that is missing or fails to open for
    // another reason comes back invalid, and callers treat it as no journal.
    if (f.LastError() == EIO) c.ReadError = EIO;
    return c;
  }
  const int64_t size = f.Size();
  char h[kJournalHeaderSize];
  // A read that fails is noted: what it would have given is not known.
  const auto read = [&](uint64_t at, char* buf, size_t n) {
    const int64_t got = f.ReadAt(at, buf, n);
    if (got < 0) c.ReadError = errno ? errno : EIO;
    return got == static_cast<int64_t>(n);
  };
  if (size < static_cast<int64_t>(kJournalHeaderSize) || !read(0, h, sizeof h)) return c;
  if (std::memcmp(h, kMagic, 8) != 0) return c;
  c.Salt = DecodeFixed64(h + 8);
  // The checksum covers bytes 0..55: magic, salt, number, page size, name length and name. A
  // header that fails it leaves the contents invalid.
  if (DecodeFixed32(h + 56) != Checksum(c.Salt, h, 56, nullptr, 0)) return c;
  c.Tx = DecodeFixed64(h + 16);
  const uint32_t page = DecodeFixed32(h + 24);
  const uint16_t mlen = DecodeFixed16(h + 28);
  // A journal written with another page size, or with a master name over 24 bytes, is not read.
  if (page != kJournalPage || mlen > kMaxMasterName) return c;
  c.Master.assign(h + 32, mlen);
  c.Valid = true;
  c.End = kJournalHeaderSize;

  uint64_t at = kJournalHeaderSize;
  std::string payload;
  // Each record is a fixed header (kind, file number, payload length, value, and a checksum over
  // its first 16 bytes and the payload) followed by the payload. The first record that is cut
  // short, fails its checksum or breaks a rule ends the loop; nothing after it is used.
  for (;;) {
    char r[kJournalRecordSize];
    if (at + kJournalRecordSize > static_cast<uint64_t>(size) || !read(at, r, sizeof r)) break;
    const uint8_t kind = static_cast<uint8_t>(r[0]);
    const uint16_t file = DecodeFixed16(r + 2);
    const uint32_t len = DecodeFixed32(r + 4);
    const uint64_t value = DecodeFixed64(r + 8);
    const uint32_t sum = DecodeFixed32(r + 16);
    if (len > kMaxPayload || at + kJournalRecordSize + len > static_cast<uint64_t>(size)) break;
    payload.resize(len);
    if (len && !read(at + kJournalRecordSize, payload.data(), len)) break;
    if (sum != Checksum(c.Salt, r, 16, payload.data(), len)) break;
    bool ok = true;
    switch (kind) {
      case kFile:
        // File records must number the files 0, 1, 2 in order, so a page's file number always
        // names an earlier file record. value is the file's length before the transaction.
        ok = UsableName(payload) && file == c.Files.size() && value < kMaxOffset;
        if (ok) c.Files.push_back({payload, value});
        break;
      case kPage:
        // A page holds at most one page of old bytes, taken from a page-aligned offset. Only the
        // place of those bytes in the journal is kept, not the bytes themselves.
        ok = file < c.Files.size() && len <= kJournalPage && value % kJournalPage == 0 && value < kMaxOffset;
        if (ok) c.Pages.push_back({file, value, at + kJournalRecordSize, len});
        break;
      case kMade:
        ok = UsableName(payload);
        if (ok) c.Made.push_back(payload);
        break;
      case kKept:
        ok = UsableName(payload);
        if (ok) c.Keeps.push_back({payload, value != 0});
        break;
      case kModule:
        ok = UsableName(payload);
        if (ok) c.Modules.push_back(payload);
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    at += kJournalRecordSize + len;
    c.End = at;
  }
  return c;
}

// ---------------------------------------------------------------------------
// Rollback from the file

int RollbackJournalFile(const std::string& folder, const std::string& name) {
  const std::string path = plat::path::Join(folder, name);
  const QXJournalContents c = ReadJournal(path);
  // A journal that cannot be read whole stays for the next try: rolled back
  // in part it would leave the files neither old nor new.
  if (c.ReadError) return ReadErrorCode(c.ReadError);
  // Only the first failure is answered, but the later steps still run, so as much as possible is
  // put back.
  int first = 0;
  auto note = [&](int e) {
    if (e && !first) first = e;
  };
  // An invalid journal has no usable records, so it is removed below without touching any file.
  if (c.Valid) {
    plat::RandomFile journal;
    note(journal.Open(path, plat::RandomFile::Mode::ReadOnly) == plat::fileio::IoStatus::Ok ? 0 : journal.LastError());
    std::vector<plat::RandomFile> files(c.Files.size());
    std::vector<bool> opened(c.Files.size(), false), missing(c.Files.size(), false);
    // Opens each target file on first use. A file that no longer exists is skipped for good, and
    // one that cannot be opened is noted and skipped too.
    auto target = [&](uint16_t i) -> plat::RandomFile* {
      if (missing[i]) return nullptr;
      if (!opened[i]) {
        const auto st = files[i].Open(plat::path::Join(folder, c.Files[i].Name), plat::RandomFile::Mode::ReadWrite);
        if (st == plat::fileio::IoStatus::NotFound) {
          missing[i] = true;  // nothing left to put back
          return nullptr;
        }
        if (st != plat::fileio::IoStatus::Ok) {
          note(files[i].LastError() ? files[i].LastError() : EIO);
          missing[i] = true;
          return nullptr;
        }
        opened[i] = true;
      }
      return &files[i];
    };
    std::string bytes;
    for (const auto& p : c.Pages) {
      plat::RandomFile* f = target(p.File);
      if (!f) continue;
      bytes.resize(p.Length);
      const int64_t got = journal.ReadAt(p.At, bytes.data(), p.Length);
      if (got != static_cast<int64_t>(p.Length)) {
        note(got < 0 ? ReadErrorCode(errno) : EIO);
        continue;
      }
      if (!f->WriteAt(p.Offset, bytes.data(), p.Length)) note(f->LastError());
    }
    for (uint16_t i = 0; i < c.Files.size(); ++i) {
      plat::RandomFile* f = target(i);
      if (!f) continue;
      const int64_t size = f->Size();
      // A file grown during the transaction is cut back to its recorded length. A shorter file is
      // not lengthened here.
      if (size > static_cast<int64_t>(c.Files[i].Length) && !f->Truncate(c.Files[i].Length)) note(f->LastError());
      if (!f->Sync()) note(f->LastError());
    }
    for (const std::string& m : c.Made) note(plat::fileio::RemoveFile(plat::path::Join(folder, m)));
    for (const auto& k : c.Keeps) {
      const std::string file = plat::path::Join(folder, k.Name);
      // A replaced file that did not exist before is removed. One that did exist gets its kept
      // link renamed back over it.
      if (!k.Existed) {
        note(plat::fileio::RemoveFile(file));
        continue;
      }
      const std::string kept = plat::path::Join(folder, KeptName(k.Name, c.Salt));
      // A kept file that is gone was put back before (an earlier try).
      if (plat::fileio::FileSize(kept) >= 0) note(plat::fileio::RenameFile(kept, file));
    }
    note(plat::fileio::SyncDir(folder));
  }
  // Any failure leaves the journal in place, so the next recovery repeats the whole rollback.
  if (first) return first;
  note(plat::fileio::RemoveFile(path));
  return first;
}

bool ZoneHasJournals(const std::string& folder) {
  for (const char* n : {kMasterJournal, kStoreJournal, kServerJournal})
    if (plat::fileio::FileSize(plat::path::Join(folder, n)) >= 0) return true;
  return false;
}

// Removes every kept copy in the folder and syncs the folder only when one was removed. An error
// while listing the folder ends the walk quietly.
void RemoveStaleKeptCopies(const std::string& folder) {
  bool removed = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (IsKeptName(n) && plat::fileio::RemoveFile(plat::path::Join(folder, n)) == 0) removed = true;
  }
  if (removed) plat::fileio::SyncDir(folder);
}

bool DecodeJournalWitness(const char* header, size_t n, QXJournalWitness& w) {
  if (n < kJournalWitnessOffset + kJournalWitnessSize) return false;
  const char* p = header + kJournalWitnessOffset;
  if (std::memcmp(p, kWitnessTag, 4) != 0) return false;
  w.Tx = DecodeFixed64(p + 8);
  w.Length = DecodeFixed64(p + 16);
  return true;
}

namespace {

// The zone files whose headers may keep a module journal's witness.
std::vector<std::string> WitnessFiles(const std::string& folder, const std::string& module) {
  std::vector<std::string> out;
  // "index" holds the store journal's witness, and each "Block_*.IND" file holds the server
  // journal's. Any other module has no witness files, so its witness always holds.
  if (module == kStoreJournal) {
    out.push_back("index");
  } else if (module == kServerJournal) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (n.rfind("Block_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".IND") == 0) out.push_back(n);
    }
  }
  return out;
}

}  // namespace

bool WitnessHolds(const std::string& folder, const std::string& module, uint64_t tx, const QXJournalContents& j,
                  int& read_error) {
  // Files that cannot be opened, are too short, or carry no witness of transaction tx are passed
  // over.
  for (const std::string& name : WitnessFiles(folder, module)) {
    plat::RandomFile f;
    if (f.Open(plat::path::Join(folder, name), plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok)
      continue;
    char h[kJournalWitnessOffset + kJournalWitnessSize];
    const int64_t got = f.ReadAt(0, h, sizeof h);
    if (got < 0) {
      if (!read_error) read_error = ReadErrorCode(errno);
      return false;
    }
    QXJournalWitness w;
    if (!DecodeJournalWitness(h, static_cast<size_t>(got), w) || w.Tx != tx) continue;
    // A witness of this transaction says the module journal was synced up to w.Length. It holds
    // only when the journal is valid, names the same master and transaction, and reaches at least
    // that far.
    if (!j.Valid || j.Tx != tx || j.Master != kMasterJournal || j.End < w.Length) return false;
  }
  return true;
}

int RecoverZoneJournals(const std::string& folder) {
  int first = 0;
  auto note = [&](int e) {
    if (e && !first) first = e;
  };
  const std::string master_path = plat::path::Join(folder, kMasterJournal);
  const bool master_there = plat::fileio::FileSize(master_path) >= 0;
  const QXJournalContents master = master_there ? ReadJournal(master_path) : QXJournalContents();
  // The store and server journals are always checked, together with any module the master lists.
  // The master's own name is never treated as a module.
  std::set<std::string> modules = {kStoreJournal, kServerJournal};
  for (const std::string& m : master.Modules) modules.insert(m);
  modules.erase(kMasterJournal);
  // A master that the disk cannot read stops recovery before any module is touched.
  if (master.ReadError) return ReadErrorCode(master.ReadError);
  // Every journal must be readable before any is rolled back: one the disk
  // cannot read leaves the whole zone as it is for the next try.
  for (const std::string& m : modules) {
    const std::string path = plat::path::Join(folder, m);
    if (plat::fileio::FileSize(path) < 0) continue;
    if (const QXJournalContents j = ReadJournal(path); j.ReadError) return ReadErrorCode(j.ReadError);
  }
  for (const std::string& m : modules) {
    const std::string path = plat::path::Join(folder, m);
    const bool there = plat::fileio::FileSize(path) >= 0;
    const QXJournalContents j = there ? ReadJournal(path) : QXJournalContents();
    if (j.ReadError) {
      note(ReadErrorCode(j.ReadError));
      continue;
    }
    // The module's witness: the journal must hold what it synced before its
    // last write, or the rollback would leave part of the transaction.
    int witness_error = 0;
    // When the witness fails, the journal is not rolled back. It is removed, or, if a witness file
    // could not be read, it is kept and the error is noted.
    if (master.Valid && !WitnessHolds(folder, m, master.Tx, j, witness_error)) {
      if (witness_error) note(witness_error);  // a witness the disk cannot read
      else if (there) note(plat::fileio::RemoveFile(path));
      continue;
    }
    if (!there) continue;
    // Only a module journal that names this master and its transaction is rolled back.
    if (master.Valid && j.Valid && j.Master == kMasterJournal && j.Tx == master.Tx) note(RollbackJournalFile(folder, m));
    else note(plat::fileio::RemoveFile(path));  // a committed transaction's, or never begun
  }
  // The master goes last: while it is there, the transaction is undone again.
  if (!first && master_there) {
    if (master.Valid) note(RollbackJournalFile(folder, kMasterJournal));
    else note(plat::fileio::RemoveFile(master_path));
  }
  if (first) return first;
  std::error_code ec;
  // Kept copies left by any journal are removed only once every rollback has succeeded.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (IsKeptName(n)) note(plat::fileio::RemoveFile(plat::path::Join(folder, n)));
  }
  note(plat::fileio::SyncDir(folder));
  return first;
}

// ---------------------------------------------------------------------------
// QXJournal

QXJournal::~QXJournal() { file_.Close(); }

// Setup forgets every tracked file, while Reset alone keeps them, so the numbers Slot gives stay
// valid across transactions.
void QXJournal::Setup(const std::string& folder, const std::string& name) {
  file_.Close();
  folder_ = folder;
  name_ = name;
  slots_.clear();
  by_name_.clear();
  witness_slot_ = -1;
  Reset();
}

std::string QXJournal::Path() const { return plat::path::Join(folder_, name_); }

void QXJournal::Reset() {
  active_ = false;
  error_ = 0;
  tx_ = 0;
  salt_ = 0;
  master_.clear();
  file_.Close();
  file_made_ = new_file_ = need_sync_ = false;
  end_ = synced_ = syncs_ = 0;
  pending_.clear();
  files_ = 0;
  keeps_.clear();
  witness_journaled_ = false;
  witness_closed_ = false;
  witnessed_ = 0;
  witness_file_.Close();
  for (auto& t : slots_) {
    t->Touched = t->Made = t->Written = t->Kept = false;
    t->Length = t->FileAt = 0;
    t->Pages.clear();
    t->Reader.Close();
  }
}

// Only the first error is kept, and from then on each step answers false until Reset. An error of
// 0 is stored as EIO.
bool QXJournal::Fail(int err) {
  if (!error_) error_ = err ? err : EIO;
  return false;
}

// master is the master journal's name when this is a module's journal, and empty for the master
// itself. A name over 24 bytes leaves the journal inactive.
bool QXJournal::Begin(const std::string& master, uint64_t tx) {
  if (active_ || folder_.empty()) return false;
  Reset();
  if (master.size() > kMaxMasterName) return false;
  active_ = true;
  master_ = master;
  tx_ = tx;
  salt_ = NewJournalNumber();
  return true;
}

// Slots are found by name and made on first use, so a file keeps its number until Setup.
int QXJournal::Slot(const std::string& name) {
  auto it = by_name_.find(name);
  if (it != by_name_.end()) return it->second;
  auto t = std::make_unique<Tracked>();
  t->Name = name;
  slots_.push_back(std::move(t));
  const int slot = static_cast<int>(slots_.size() - 1);
  by_name_[name] = slot;
  return slot;
}

// The journal file is opened only with the first record, so a transaction that changes nothing
// leaves no journal. The header is buffered together with that record.
bool QXJournal::Append(uint8_t kind, uint16_t file, uint64_t value, const void* payload, size_t n) {
  if (error_) return false;
  if (!file_made_) {
    // The journal file is new for each transaction.
    if (file_.Open(Path(), plat::RandomFile::Mode::Replace) != plat::fileio::IoStatus::Ok)
      return Fail(file_.LastError());
    file_made_ = new_file_ = true;
    synced_ = 0;
    char h[kJournalHeaderSize] = {};
    std::memcpy(h, kMagic, 8);
    EncodeFixed64(h + 8, salt_);
    EncodeFixed64(h + 16, tx_);
    EncodeFixed32(h + 24, kJournalPage);
    EncodeFixed16(h + 28, static_cast<uint16_t>(master_.size()));
    std::memcpy(h + 32, master_.data(), master_.size());
    EncodeFixed32(h + 56, Checksum(salt_, h, 56, nullptr, 0));
    pending_.assign(h, sizeof h);
    end_ = 0;
  }
  char r[kJournalRecordSize] = {};
  r[0] = static_cast<char>(kind);
  EncodeFixed16(r + 2, file);
  EncodeFixed32(r + 4, static_cast<uint32_t>(n));
  EncodeFixed64(r + 8, value);
  EncodeFixed32(r + 16, Checksum(salt_, r, 16, static_cast<const char*>(payload), n));
  pending_.append(r, sizeof r);
  pending_.append(static_cast<const char*>(payload), n);
  need_sync_ = true;
  // Records wait in pending_ until about 256 KiB gather. Nothing reaches the disk before Flush or
  // Sync.
  return pending_.size() < kBatch || Flush();
}

bool QXJournal::Flush() {
  if (error_) return false;
  if (pending_.empty()) return true;
  if (!file_.WriteAt(end_, pending_.data(), pending_.size())) return Fail(file_.LastError());
  end_ += pending_.size();
  pending_.clear();
  return true;
}

bool QXJournal::Sync() {
  if (error_) return false;
  if (!need_sync_) return true;
  if (!Flush()) return false;
  // A failed sync is never tried again: the transaction is rolled back.
  if (!file_.Sync()) return Fail(file_.LastError());
  ++syncs_;
  // The first sync of a new journal file, or the first sync after a kept link, also syncs the
  // folder so that the folder entries are on the disk.
  if (new_file_) {
    if (const int e = plat::fileio::SyncDir(folder_)) return Fail(e);
    new_file_ = false;
  }
  need_sync_ = false;
  synced_ = end_;
  // The witness says what is on the disk now: its page was journaled
  // before this sync, so it may change without another.
  if (witness_journaled_ && !witness_closed_ && synced_ > witnessed_ && !WriteWitness(synced_)) return false;
  return true;
}

bool QXJournal::SetWitness(const std::string& name) {
  const int slot = name.empty() ? -1 : Slot(name);
  if (slot == witness_slot_) return true;
  // A file that leaves the transaction's witness carries none on.
  const bool ok = !active_ || !witness_journaled_ || witnessed_ == 0 || WriteWitness(0);
  witness_file_.Close();
  witness_slot_ = slot;
  witness_journaled_ = false;
  witnessed_ = 0;
  return ok;
}

// The witness holds the tag, the transaction number and length, the synced size of the journal.
// Length 0 writes zeros, which read as no witness.
bool QXJournal::WriteWitness(uint64_t length) {
  Tracked& t = *slots_[static_cast<size_t>(witness_slot_)];
  if (!witness_file_.IsOpen() &&
      witness_file_.Open(plat::path::Join(folder_, t.Name), plat::RandomFile::Mode::ReadWrite) !=
          plat::fileio::IoStatus::Ok)
    return Fail(witness_file_.LastError());
  char w[kJournalWitnessSize] = {};
  if (length) {
    std::memcpy(w, kWitnessTag, 4);
    EncodeFixed64(w + 8, tx_);
    EncodeFixed64(w + 16, length);
  }
  if (!witness_file_.WriteAt(kJournalWitnessOffset, w, sizeof w)) return Fail(witness_file_.LastError());
  // The file is marked written so that SyncFiles syncs the witness file too.
  t.Written = true;
  witnessed_ = length;
  return true;
}

bool QXJournal::ClearWitness() {
  if (!active_ || !witness_journaled_) return true;
  if (error_) return false;
  // Whatever is still to sync goes first (its sync would write the witness
  // again); then the witness goes for the rest of the transaction.
  if (!Sync()) return false;
  witness_closed_ = true;
  return witnessed_ == 0 || WriteWitness(0);
}

// Copies one page's old bytes into a page record. Page k of a file of length L covers
// k*kJournalPage up to the smaller of (k+1)*kJournalPage and L, so only the last page can be
// short. The caller makes sure the page starts below L.
bool QXJournal::JournalPage(Tracked& t, uint64_t page) {
  const uint64_t start = page * kJournalPage;
  const uint64_t n = std::min<uint64_t>(kJournalPage, t.Length - start);
  if (!t.Reader.IsOpen() && t.Reader.Open(plat::path::Join(folder_, t.Name), plat::RandomFile::Mode::ReadOnly) !=
                                plat::fileio::IoStatus::Ok)
    return Fail(t.Reader.LastError());
  char buf[kJournalPage];
  const int64_t got = t.Reader.ReadAt(start, buf, n);
  if (got != static_cast<int64_t>(n)) return Fail(got < 0 ? ReadErrorCode(errno) : EIO);
  if (!Append(kPage, t.Number, start, buf, n)) return false;
  // The record's position is kept, so a later write to the same page does not journal it again and
  // can compare it with synced_.
  t.Pages[page] = Position();
  return true;
}

bool QXJournal::JournalWitnessPage() {
  Tracked& w = *slots_[static_cast<size_t>(witness_slot_)];
  witness_journaled_ = true;
  // A file created or kept in this transaction is restored whole, so its header needs no page.
  if (w.Made || w.Kept) return true;
  if (!w.Touched) {
    if (files_ == UINT16_MAX) return Fail(EFBIG);
    const int64_t size = plat::fileio::FileSize(plat::path::Join(folder_, w.Name));
    // A file too short to hold the witness area takes no witness for this transaction.
    if (size < static_cast<int64_t>(kJournalWitnessOffset + kJournalWitnessSize)) {
      witness_journaled_ = false;  // no header to keep a witness in
      witness_slot_ = -1;
      return true;
    }
    w.Length = static_cast<uint64_t>(size);
    if (!Append(kFile, files_, w.Length, w.Name.data(), w.Name.size())) return false;
    w.Number = files_++;
    w.FileAt = Position();
    w.Touched = true;
  }
  return w.Pages.count(0) || JournalPage(w, 0);
}

// Call this before writing n bytes at offset into slot's file. Set sync when the write must wait
// until the journal is on the disk.
bool QXJournal::BeforeWrite(int slot, uint64_t offset, uint64_t n, bool sync) {
  if (!active_) return true;
  if (error_) return false;
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return Fail(EINVAL);
  // The witness's page goes to the journal before anything is written, so
  // that the first sync covers it.
  if (witness_slot_ >= 0 && !witness_journaled_ && !JournalWitnessPage()) return false;
  Tracked& t = *slots_[static_cast<size_t>(slot)];
  t.Written = true;
  if (t.Made || t.Kept) return true;  // a new file: a rollback removes or replaces it whole
  if (!t.Touched) {
    // File numbers take 16 bits in a record, so at most 65535 files take part in one transaction.
    if (files_ == UINT16_MAX) return Fail(EFBIG);
    const int64_t size = plat::fileio::FileSize(plat::path::Join(folder_, t.Name));
    t.Length = size > 0 ? static_cast<uint64_t>(size) : 0;
    if (!Append(kFile, files_, t.Length, t.Name.data(), t.Name.size())) return false;
    t.Number = files_++;
    t.FileAt = Position();
    t.Touched = true;
  }
  // The journal bytes this write relies on: the file's length, and the old
  // bytes of every page it overwrites.
  uint64_t needed = t.FileAt;
  // Bytes beyond the old length need no pages, because the rollback cuts them off. For example,
  // 100 bytes written at 2*kJournalPage-50 into a file at least 2*kJournalPage+50 long journal
  // pages 1 and 2.
  const uint64_t end = std::min(offset + n, t.Length);
  for (uint64_t page = offset / kJournalPage; page * kJournalPage < end; ++page) {
    auto it = t.Pages.find(page);
    if (it == t.Pages.end()) {
      if (!JournalPage(t, page)) return false;
      it = t.Pages.find(page);
    }
    needed = std::max(needed, it->second);
  }
  // Without sync, the records may still be pending. With sync, Sync runs only when a record this
  // write needs lies past synced_.
  return !sync || needed <= synced_ || Sync();
}

// True when a write of n bytes at offset needs no new record and no sync, because the file record
// and every page it overwrites are already synced. Made and kept files always answer true.
bool QXJournal::Ready(int slot, uint64_t offset, uint64_t n) const {
  if (!active_) return true;
  if (error_ || slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return false;
  const Tracked& t = *slots_[static_cast<size_t>(slot)];
  if (t.Made || t.Kept) return true;
  if (!t.Touched || t.FileAt > synced_) return false;
  const uint64_t end = std::min(offset + n, t.Length);
  for (uint64_t page = offset / kJournalPage; page * kJournalPage < end; ++page) {
    const auto it = t.Pages.find(page);
    if (it == t.Pages.end() || it->second > synced_) return false;
  }
  return true;
}

bool QXJournal::BeforeCreate(const std::string& name, bool sync) {
  if (!active_) return true;
  if (error_) return false;
  // An existing file is hard-linked aside through Keep instead of being journaled as new.
  if (plat::fileio::FileSize(plat::path::Join(folder_, name)) >= 0) return Keep(name, sync);
  Tracked& t = *slots_[static_cast<size_t>(Slot(name))];
  if (t.Made || t.Kept) return true;
  if (!Append(kMade, 0, 0, name.data(), name.size())) return false;
  t.Made = true;
  t.Written = true;
  return sync ? Sync() : true;
}

bool QXJournal::Keep(const std::string& name, bool sync) {
  if (!active_) return true;
  if (error_) return false;
  Tracked& t = *slots_[static_cast<size_t>(Slot(name))];
  if (t.Made || t.Kept) return true;
  const std::string path = plat::path::Join(folder_, name);
  const bool existed = plat::fileio::FileSize(path) >= 0;
  if (existed) {
    const std::string kept = plat::path::Join(folder_, KeptName(name, salt_));
    if (plat::fileio::FileSize(kept) >= 0)
      if (const int e = plat::fileio::RemoveFile(kept)) return Fail(e);
    // The link holds the old contents under the kept name, without a copy, while the file itself
    // is replaced.
    if (const int e = plat::fileio::LinkFile(path, kept)) return Fail(e);
    keeps_.push_back(kept);
    new_file_ = true;  // the link must be in the folder before the file changes
  }
  // value 1 tells the rollback to rename the link back; value 0 tells it to remove the file.
  if (!Append(kKept, 0, existed ? 1 : 0, name.data(), name.size())) return false;
  t.Kept = true;
  return sync ? Sync() : true;
}

// Names a module journal in the master's journal so that recovery handles it. Unlike the other
// calls, it fails when no transaction is active.
bool QXJournal::AddModule(const std::string& journal) {
  if (!active_) return false;
  return Append(kModule, 0, 0, journal.data(), journal.size());
}

// Syncs the journal first, then every written or created file that still exists, and then the
// folder when dir is set.
bool QXJournal::SyncFiles(bool dir) {
  if (!active_) return true;
  if (!Sync()) return false;
  for (auto& t : slots_) {
    if (!t->Written) continue;
    plat::RandomFile f;
    const auto st = f.Open(plat::path::Join(folder_, t->Name), plat::RandomFile::Mode::ReadOnly);
    if (st == plat::fileio::IoStatus::NotFound) continue;
    if (st != plat::fileio::IoStatus::Ok) return Fail(f.LastError());
    if (!f.Sync()) return Fail(f.LastError());
  }
  if (dir)
    if (const int e = plat::fileio::SyncDir(folder_)) return Fail(e);
  return true;
}

bool QXJournal::Finish() {
  if (!active_) return true;
  if (error_) return false;
  const bool made = file_made_;
  file_.Close();
  if (made) {
    if (const int e = plat::fileio::RemoveFile(Path())) {
      // A module's transaction is committed once its master is gone: a
      // journal of it that stays behind is stale (the next opening removes
      // it, its transaction number being no master's) and is never rolled
      // back. The module is done with it; the next transaction writes a new
      // one over it. Error() still says why, for the module's answer.
      if (!master_.empty()) {
        // Failures to remove kept copies are ignored here and on success, because
        // RecoverZoneJournals and RemoveStaleKeptCopies remove leftovers.
        for (const std::string& k : keeps_) plat::fileio::RemoveFile(k);
        Reset();
        error_ = e;
        return false;
      }
      return Fail(e);
    }
    // For the master this is the commit point: it must be on the disk.
    if (master_.empty())
      if (const int e = plat::fileio::SyncDir(folder_)) return Fail(e);
  }
  for (const std::string& k : keeps_) plat::fileio::RemoveFile(k);
  Reset();
  return true;
}

// Drops the transaction without touching any file. A journal already written stays on the disk for
// recovery.
void QXJournal::Abandon() {
  pending_.clear();
  Reset();
}

bool QXJournal::Rollback() {
  if (!active_) return true;
  const bool made = file_made_;
  // Whatever was gathered but not written cannot have been acted on.
  pending_.clear();
  file_.Close();
  for (auto& t : slots_) t->Reader.Close();
  int e = 0;
  // Reads the journal back from the disk as recovery would. A failure leaves the journal for the
  // next recovery and is kept in error_.
  if (made) e = RollbackJournalFile(folder_, name_);
  // A link made for a record that never reached the journal is left over.
  if (!e)
    for (const std::string& k : keeps_) plat::fileio::RemoveFile(k);
  Reset();
  if (e) {
    error_ = e;
    return false;
  }
  return true;
}
