// Builds mailbox files (.dbx) and store folders for the tests from the layout
// the reader reads: a file header whose value at 48 names the root table;
// tables (24-byte header pointing to itself, 12-byte entries of record and
// child table, ended by two zeros); records (16-byte header pointing to
// itself, one skipped value, index entries of index byte + 24-bit value);
// folder-name records (index 0x8A, then the mark 906 and the two names);
// text chains of blocks (16-byte header: itself, -, data length, next).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace dbxtest {

class DbxBuilder {
 public:
  struct Entry {
    uint32_t record;
    uint32_t child;
  };

  explicit DbxBuilder(uint32_t size = 0x200) : bytes_(size, '\0') { Put32(0, 0xFE12ADCF); }

  void Put32(uint32_t pos, uint32_t v) {
    Grow(pos + 4);
    for (int i = 0; i < 4; ++i) bytes_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void PutBytes(uint32_t pos, const std::string& s) {
    Grow(pos + static_cast<uint32_t>(s.size()));
    bytes_.replace(pos, s.size(), s);
  }
  void Root(uint32_t pos) { Put32(48, pos); }

  // A table; next08 and next0C name further tables walked before it.
  void Table(uint32_t pos, const std::vector<Entry>& entries, uint32_t next08 = 0, uint32_t next0C = 0) {
    Put32(pos, pos);
    Put32(pos + 8, next08);
    Put32(pos + 12, next0C);
    uint32_t p = pos + 24;
    for (const Entry& e : entries) {
      Put32(p, e.record);
      Put32(p + 4, e.child);
      Put32(p + 8, 0);
      p += 12;
    }
    Put32(p, 0);
    Put32(p + 4, 0);
    Put32(p + 8, 0);
  }
  // A message record whose text starts at text (index 0x84).
  void MessageRecord(uint32_t pos, uint32_t text) {
    Put32(pos, pos);
    Put32(pos + 16, 0);
    Put32(pos + 20, 0x02 | (7u << 8));  // another index first
    Put32(pos + 24, 0x84 | (text << 8));
    Put32(pos + 28, 0);  // index 0 ends the entries
  }
  // A record without index 0x84: the text position is the second value
  // after its entries.
  void TrailingTextRecord(uint32_t pos, uint32_t text) {
    Put32(pos, pos);
    Put32(pos + 16, 0);
    Put32(pos + 20, 0x05 | (1u << 8));
    Put32(pos + 24, 0x80);  // low seven bits 0: the end
    Put32(pos + 28, 0x12345678);
    Put32(pos + 32, text);
  }
  void FolderRecord(uint32_t pos, const std::string& display, const std::string& file) {
    Put32(pos, pos);
    Put32(pos + 16, 0);
    Put32(pos + 20, 0x8A);
    Put32(pos + 24, 906);
    std::string names = display + std::string(1, '\0') + file + std::string(1, '\0');
    names.resize(256, '\0');
    PutBytes(pos + 28, names);
  }
  void Block(uint32_t pos, const std::string& data, uint32_t next) {
    Put32(pos, pos);
    Put32(pos + 4, 0x200);
    Put32(pos + 8, static_cast<uint32_t>(data.size()));
    Put32(pos + 12, next);
    PutBytes(pos + 16, data);
  }
  // text spread evenly over blocks at the positions given, chained in order.
  void Chain(const std::vector<uint32_t>& positions, const std::string& text) {
    const size_t n = positions.size();
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t len = i + 1 == n ? text.size() - from : text.size() / n;
      Block(positions[i], text.substr(from, len), i + 1 == n ? 0 : positions[i + 1]);
      from += len;
    }
  }

  const std::string& Bytes() const { return bytes_; }
  void Save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  void Grow(uint32_t end) {
    if (bytes_.size() < end) bytes_.resize(end, '\0');
  }
  std::string bytes_;
};

// A mail message as a message file holds it.
inline std::string Message(const std::string& subject, const std::string& body) {
  return "From: Ivan Petrov <ivan@example.com>\r\n"
         "To: anna@example.com\r\n"
         "Subject: " + subject + "\r\n"
         "Date: Sun, 07 Mar 2004 09:05:03 +0000\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "\r\n" + body + "\r\n";
}

// What the reader writes for a message text: its lines with CR LF and one
// empty line more.
inline std::string Copied(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (!text.empty() && text.back() != '\n') out += "\r\n";
  return out + "\r\n";
}

// A mailbox file: one root table at 0x100 whose entries name one record per
// text, each text chained over two blocks from its position on.
inline DbxBuilder Mailbox(const std::vector<std::pair<uint32_t, std::string>>& texts) {
  DbxBuilder b;
  b.Root(0x100);
  std::vector<DbxBuilder::Entry> entries;
  uint32_t rec = 0x180 + 12 * static_cast<uint32_t>(texts.size());
  for (const auto& [pos, text] : texts) {
    b.MessageRecord(rec, pos);
    entries.push_back({rec, 0});
    b.Chain({pos, pos + 16 + static_cast<uint32_t>(text.size() / 2)}, text);
    rec += 40;
  }
  b.Table(0x100, entries);
  return b;
}

// Folders.dbx naming (display name, file name) pairs.
inline DbxBuilder FolderList(const std::vector<std::pair<std::string, std::string>>& folders) {
  DbxBuilder b;
  b.Root(0x100);
  std::vector<DbxBuilder::Entry> entries;
  uint32_t rec = 0x400;
  for (const auto& [display, file] : folders) {
    b.FolderRecord(rec, display, file);
    entries.push_back({rec, 0});
    rec += 300;
  }
  b.Table(0x100, entries);
  return b;
}

}  // namespace dbxtest
