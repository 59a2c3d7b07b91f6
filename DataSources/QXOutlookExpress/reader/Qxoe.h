// The mailbox store reader: finds the user's store folder through the
// registry, reads its folder list (Folders.dbx) and its mailbox files
// (.dbx: tables, records, text chains), scans damaged files for tables, and
// copies one message out as a message file. Every position read from a file
// is checked against the file, walks keep a list of visited positions, text
// chains stop at a repeated block, and one opened file is read with a bounded
// amount of work, so a damaged file ends in time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/Qxidlist.h"
#include "core/Qxobject.h"
#include "core/Qxtext.h"

// Lines the reader reports about damage and recovery (diagnostics only).
using QXOEDiagnostics = std::function<void(const std::string& line)>;

// The state of one opened mailbox file.
class QXDbxReader {
 public:
  static constexpr int kOk = 0;
  static constexpr int kCannotOpen = 1;
  static constexpr int kRecovered = 5;

  QXDbxReader() = default;
  ~QXDbxReader() { Close(); }
  QXDbxReader(const QXDbxReader&) = delete;
  QXDbxReader& operator=(const QXDbxReader&) = delete;

  // Opens a regular file for reading; false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Exactly n bytes at pos; false when they lie outside the file, cannot be
  // read, or the file's work allowance is spent.
  bool Read(uint64_t pos, void* buf, size_t n);
  bool ReadU32(uint64_t pos, uint32_t& value);
  // Reads without charging the work allowance (the recovery scan reads each
  // value of the file once by construction).
  bool ReadU32Free(uint64_t pos, uint32_t& value);
  // Marks pos visited; false when it was visited before.
  bool Visit(uint32_t pos) { return Visited.insert(pos).second; }
  bool WasVisited(uint32_t pos) const { return Visited.count(pos) != 0; }

  uint64_t Size = 0;
  // Tables and records already read (positions), so loops end.
  std::unordered_set<uint32_t> Visited;
  int Status = kOk;
  // Set when the work allowance ran out: the file is damaged beyond use.
  bool Exhausted = false;

  // Bytes one opened file may cost: a sound file is read about once.
  static uint64_t WorkAllowance(uint64_t size) { return 16 * size + (1u << 20); }

 private:
  bool Fill(uint64_t pos, size_t n);

  int fd_ = -1;
  uint64_t budget_ = 0;
  // A window of the file, so the many small reads cost no system call each.
  std::string window_;
  uint64_t window_pos_ = 0;
};

// One mailbox file of the store.
class QXOEFolder : public QXObject {
 public:
  // Name is the folder's display name (Windows-1251 as stored).
  QXOEFolder(const std::string& name, const std::string& path);
  ~QXOEFolder() override;

  // Builds Messages and Sizes. A listing that was cancelled leaves both
  // empty, so the next request builds them again.
  void Index();
  // Copies message number (its index in Messages) into a new file at path
  // (created, or emptied when present; CR LF line ends). False when there is
  // no such message, the file cannot be written, or its text chain broke
  // off (the text read so far stays in the file).
  bool ExtractMessage(int number, const std::string& path);

  // The reading engine on the current reader.
  int OpenDbx(const std::string& path);
  std::unique_ptr<QXDbxReader> ReadIndex(const std::string& path);
  int WalkTable(uint32_t position);
  int ReadRecord(uint32_t position);
  int ReadChain(uint32_t position, bool text_flag);
  std::string ReadFolderName(uint64_t position);
  void RecoverTables();
  int CopyMessage(const std::string& path, uint32_t position);
  void EmitLine(const std::string& text);

  // The mailbox file.
  std::string Path;
  // One decimal file position per message: where its text chain starts.
  QXStrings Messages;
  // One estimated size per message (one entry, 10000, when there is none).
  TIDList Sizes;
  // Set while Messages is being built.
  bool Listing = false;
  // The status of the last listing's reader (QXDbxReader::kOk ...).
  int LastStatus = QXDbxReader::kOk;
  // The folder's own name in extraction paths, given by the store (unique
  // among its folders).
  std::string Component;
  // The host's cancel flag for the call in progress; long loops test it.
  const std::atomic<bool>* Cancel = nullptr;
  QXOEDiagnostics Diagnostics;
  // Also report where each text chain starts (one line per message).
  bool DetailedDiagnostics = false;

  // One estimated size per message: the distance to the next message's
  // text where both positions allow (never below 1, never beyond 24 bits),
  // else 1000; the last message 10000; an empty list gets one entry 10000.
  static void EstimateSizes(const QXStrings& messages, TIDList& sizes);

  // Where a listing starts when the file names no root table.
  static constexpr uint32_t kDefaultRoot = 123476;
  // Tables open at once in a walk (nested tables).
  static constexpr size_t kMaxTableDepth = 65536;

 private:
  bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
  void Report(const std::string& line, bool detail = false) const;
  bool WriteOut(const char* data, size_t n);
  void FlushOut();

  QXDbxReader* reader_ = nullptr;
  // The message file being written (only while a message is copied).
  int out_fd_ = -1;
  bool out_failed_ = false;
  std::string out_buf_;
};

// The store: its folder and its mailbox files, in the order of its folder
// list.
class QXOE : public QXClassAdapter<QXOEFolder> {
 public:
  // Finds the store of the current user (registry) and lists its folders.
  explicit QXOE(const std::string& name, const std::atomic<bool>* cancel = nullptr,
                QXOEDiagnostics diagnostics = nullptr);
  ~QXOE() override;

  // The store folder the registry names ("Store Root" of the default
  // identity, environment parts expanded); empty when there is none.
  static std::string StoreFolderFromRegistry();
  // Lists the mailbox files that folder's Folders.dbx names.
  void LoadStore(const std::string& folder);
  // The first folder of that display name (exact comparison).
  QXOEFolder* FindFolder(const std::string& name) const;

  // The store folder.
  std::string Folder;
  // True when the folder list was cut short by the cancel flag.
  bool Cancelled = false;

 private:
  const std::atomic<bool>* cancel_;
  QXOEDiagnostics diagnostics_;
};

// A text that is wholly a decimal number fitting 32 bits.
bool ParseDecimal32(const std::string& text, uint32_t& value);
