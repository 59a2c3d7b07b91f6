// A zone's record store files can be damaged or foreign: any index, chunk and
// sort index bytes must open (or be refused) and answer every command without
// a crash, a hang or a read outside the files.
//
// Input: five little-endian 16-bit lengths, then the bytes of "index",
// "Stor_0.CNK", "Stor_1.CNK", "NAME.sidx" and "NAME.srec" in that order (a
// length of 0: no such file); the bytes left over choose the commands run on
// the store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/Qxsubject.h"
#include "core/Storage.h"
#include "core/Storageindex.h"
#include "core/Storeview.h"
#include "platform/fileio.h"
#include "platform/ui.h"

namespace {

class SilentUi : public plat::ui::Host {
 public:
  int MessageBox(const std::string&, const std::string&, int, int) override { return plat::ui::kAnswerOk; }
  void ProcessMessages() override {}
};

const std::string& Zone() {
  static const std::string dir = [] {
    static SilentUi ui;
    plat::ui::SetHost(&ui);
    QXStorage::MaxChunkSize = 2048;
    return plat::fileio::CreateTempDir("store_fuzz");
  }();
  return dir;
}

// A length of 0 leaves the file out.
void Put(const std::string& path, const uint8_t*& p, const uint8_t* end, size_t n) {
  if (n > static_cast<size_t>(end - p)) n = static_cast<size_t>(end - p);
  if (n == 0) return;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (n) std::fwrite(p, 1, n, f);
  std::fclose(f);
  p += n;
}

int Next(const uint8_t*& p, const uint8_t* end) { return p < end ? *p++ : 0; }

QXDataSet* NewSet(int command) {
  // An area without definitions: commands read their ids like on a zone.
  static QXSubjectArea area{std::string()};
  auto* set = new QXDataSet("zone");
  set->SubjectArea = &area;
  set->Command = command;
  set->SourceName = "Storage";
  set->Table = "tbStorage";
  return set;
}

void RunCommands(QXStorage& s, const uint8_t*& p, const uint8_t* end) {
  for (int step = 0; step < 12 && p < end; ++step) {
    const int op = Next(p, end) % 6;
    const std::string id = std::to_string(Next(p, end) % 8);
    std::unique_ptr<QXDataSet> set;
    switch (op) {
      case 0:  // the whole document
        set.reset(NewSet(CMD_SELECT));
        set->Params->AddField("RData", "");
        set->Where->AddField("IDD", id);
        break;
      case 1:  // records by their numbers, in every document
        set.reset(NewSet(CMD_SELECT));
        set->Params->AddField("IDD", "");
        set->Params->AddField("RData", "");
        set->Where->AddField("RID", std::to_string(Next(p, end) % 4));
        break;
      case 2:  // active documents
        set.reset(NewSet(CMD_SELECT));
        set->Params->AddField("IDD", "");
        set->Where->AddField("Flags", "DF_ACTIVE");
        break;
      case 3: {  // append records to a document, or make a new one
        set.reset(NewSet(CMD_INSERT));
        QXRecBlock records("RData");
        records.AddFieldFlags("NAME", std::string(static_cast<size_t>(Next(p, end)) * 7, 'n'), RF_STORE);
        records.AddFieldFlags("TXT", "t", RF_STORE);
        set->RData = &records;
        if (id != "0") set->Params->AddField("IDD", id);
        s.Execute(set.get());
        set->RData = nullptr;
        set.reset();
        continue;
      }
      case 4:
        set.reset(NewSet(CMD_DELETE));
        set->Where->AddField("IDD", id);
        break;
      default:
        set.reset(NewSet(CMD_DELETE));
        set->Table = "tbRecStorage";
        set->Where->AddField("IDD", id);
        set->Where->AddField("RID", "2");
        break;
    }
    s.Execute(set.get());
    s.ReleaseData(set.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& zone = Zone();
  if (zone.empty() || size < 10) return 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(zone, ec)) std::filesystem::remove(e.path(), ec);
  size_t len[5];
  for (int i = 0; i < 5; ++i) len[i] = static_cast<size_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const uint8_t* p = data + 10;
  const uint8_t* end = data + size;
  Put(zone + "/index", p, end, len[0]);
  Put(zone + "/Stor_0.CNK", p, end, len[1]);
  Put(zone + "/Stor_1.CNK", p, end, len[2]);
  Put(zone + "/NAME.sidx", p, end, len[3]);
  Put(zone + "/NAME.srec", p, end, len[4]);
  const std::string ini = zone + "/database.ini";
  if (std::FILE* f = std::fopen(ini.c_str(), "wb")) {
    const std::string text = "[Storage]\nAlias=Storage\n[StorageChunks]\nCount=2\nData0=Stor_0.CNK\nData1=Stor_1.CNK\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  {
    QXStorage s;
    if (s.Connect(("Alias=" + ini).c_str()) == 1) RunCommands(s, p, end);
  }

  // The checks of a search and of an update, and the view a search reads
  // texts through, on the same files (as committed ids, and sums of the
  // sort index, say).
  if (std::FILE* f = std::fopen(ini.c_str(), "ab")) {
    const std::string text = "[Storage]\nCount=4\n[SortKeys]\nNAME=6 1da7880b0e21a0af 12 00000000000000ab\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  {
    std::string why;
    StoreCheck(zone, false, why);
    StoreCheck(zone, true, why);
    QXStoreView view(zone);
    plat::LargeMemory buffer;
    std::string_view text;
    uint64_t total = 0;
    QXStoreView::TextPlace place;
    for (uint32_t id = 0; id <= 8; ++id) {
      view.FieldText(id, 0, 0, 0, buffer, text);
      if (view.FieldText(id, id % 3, 0, 0, 1, 7, buffer, text, total, &place)) view.ReadText(place, 3, 5, buffer, text);
      // The document's further texts of that field, from the link its
      // record holds on.
      QXStoreView::TextPlace from = place, next;
      for (int n = 0; n < 8 && view.NextFieldText(id, from, id % 3, 0, 0, next); ++n, from = next)
        view.ReadText(next, 0, 9, buffer, text);
      // A place told by a phrase filter's entry (which may be foreign):
      // the one found, and places near it or anywhere in the chunks.
      const int chunk = view.ChunkNumber(place);
      const uint64_t at = place.at;
      for (const uint64_t near : {at, at + id, at - id, uint64_t{id} * 97, uint64_t{1} << 32}) {
        QXStoreView::TextPlace told;
        if (view.RecordText(chunk >= 0 ? chunk : static_cast<int>(id % 3), near, total + id % 2, id % 3, 0, id, told)) {
          view.ReadText(told, 0, 9, buffer, text);
          QXStoreView::TextPlace after;
          view.NextFieldText(id, told, id % 3, 0, 0, after);
        }
      }
    }
    view.Check();
    QXStorageIndex checked("NAME", zone);
    checked.Verify(true, &why);
  }

  QXStorageIndexAdapter sort(zone);
  sort.SortRecs = "NAME,";
  TIDList ids;
  for (uint32_t id = 0; id < 10; ++id) ids.Add(MakeIdEntry(id, id * 3 % 10));
  sort.SortIds(ids, "NAME");
  TIDList range;
  sort.SelectRange("NAME", "a", "z", range);
  sort.AddKey(4, QXRecString("NAME", "key"));
  sort.SaveAll();
  return 0;
}
