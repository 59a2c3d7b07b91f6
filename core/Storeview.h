// QXStoreView: a read-only look at a zone's record store for a search that
// reads many stored texts (the phrase check, excerpts). The index file and
// the chunk files are mapped (the mappings are the process's shared
// read-only ones, see plat::RandomFile::Map, so a resident process maps a
// file once), and a document's field is handed out where it lies, without a
// copy. Reads through one view may run on any number of threads at once.
//
// The owner holds the zone's readers' lock for as long as the view and the
// texts it handed out are used: no writer changes the files meanwhile, and
// every offset is checked against the sizes the files had when the view was
// made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/randomfile.h"

class QXStoreView {
 public:
  // Opens the store of the zone folder; IsOpen tells whether it could.
  explicit QXStoreView(const std::string& folder);
  ~QXStoreView();
  QXStoreView(const QXStoreView&) = delete;
  QXStoreView& operator=(const QXStoreView&) = delete;

  bool IsOpen() const { return index_ != nullptr; }
  // The number of ids the index file holds.
  uint32_t Count() const { return count_; }

  // The text of the first record of document id's chain whose RID and IID
  // are rid and iid (0: any) and whose stored flags hold every bit of flags
  // (the record store's selection of one field), in place and without its
  // zero byte. False when the document has no such record, or its entry or
  // chain is damaged (nothing is logged: the store's own reading does that).
  bool FieldText(uint32_t id, int rid, int iid, uint32_t flags, std::string_view& text) const;

  // Asks the OS to map the pages of text now, in one call, instead of one
  // fault per page as the text is read (the mappings are made for random
  // access). text must come from this view.
  static void Prefetch(std::string_view text);

 private:
  struct Mapped {
    plat::RandomFile file;
    const char* data = nullptr;
    uint64_t size = 0;
    int number = -1;
  };
  static std::unique_ptr<Mapped> MapFile(const std::string& path);
  const Mapped* Chunk(int number) const;

  std::unique_ptr<Mapped> index_;
  uint32_t count_ = 0;
  std::vector<std::unique_ptr<Mapped>> chunks_;  // in the zone's list order
};
