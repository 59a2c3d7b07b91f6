// fwtool store: the record store of a zone folder, driven through its
// data-source interface with the default subject area (field names give the
// record definitions; only RF_STORE fields are stored).
//   store FOLDER insert      form-B record on stdin -> the new document id
//   store FOLDER get ID      the document's records in form B
//   store FOLDER delete ID   marks the document deleted
//   store FOLDER count       the number of documents (deleted ones too)
#include <cstdio>
#include <string>

#include "core/Qxdefaults.h"
#include "core/Qxsubject.h"
#include "core/Storage.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tools/fwtool/fwtool.h"

namespace {

void Put(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

int Fail(const char* what, int status) {
  std::fprintf(stderr, "fwtool store: %s (status %d)\n", what, status);
  return 1;
}

int RunStore(const FwArgs& a) {
  if (a.size() < 2) return FwUsage("store");
  const std::string& folder = a[0];
  const std::string& verb = a[1];
  const bool with_id = verb == "get" || verb == "delete";
  if (with_id ? a.size() != 3 : a.size() != 2 || (verb != "insert" && verb != "count")) return FwUsage("store");
  if (!plat::fileio::DirExists(folder)) {
    std::fprintf(stderr, "fwtool store: %s is not a folder\n", folder.c_str());
    return 1;
  }
  QXSubjectArea area{std::string(kDefaultSubjectArea)};
  if (area.Recs.Count() == 0) {
    std::fprintf(stderr, "fwtool store: the subject area %s has no record definitions\n",
                 std::string(kDefaultSubjectArea).c_str());
    return 1;
  }

  QXStorage store;
  const std::string params = "Alias=" + plat::path::Join(folder, "database.ini");
  const int connected = store.Connect(params.c_str());
  if (connected != 1) return Fail("the store could not be opened", connected);

  QXDataSet set("store");
  set.SourceName = "Storage";
  set.Table = "tbStorage";
  set.SubjectArea = &area;
  if (with_id) set.Where->AddField("IDD", a[2]);

  if (verb == "insert") {
    QXRecBlock block("RData");
    block.ParseText(FwReadStdin());
    area.MapFieldsByName(&block);
    set.Command = CMD_INSERT;
    set.RData = &block;
    const int r = store.Execute(&set);
    set.RData = nullptr;
    if (r != QR_OK) return Fail("nothing was inserted", r);
    std::printf("%d\n", set.Result);
  } else if (verb == "get") {
    set.Command = CMD_SELECT;
    set.Params->AddField("RData", "");
    const int r = store.Execute(&set);
    const bool found = r == QR_OK && set.RData && set.RData->Count() > 0;
    if (found) Put(set.RData->ToValueText());
    store.ReleaseData(&set);
    if (!found) return Fail("no such document", r);
  } else if (verb == "delete") {
    set.Command = CMD_DELETE;
    const int r = store.Execute(&set);
    if (r != QR_OK) return Fail("no such document", r);
  } else {
    set.Command = CMD_SELECT;
    set.Params->AddField("Count", "");
    const int r = store.Execute(&set);
    if (r != QR_OK) return Fail("the count failed", r);
    std::printf("%d\n", set.Result);
  }
  const int closed = store.Close();
  return closed == 1 ? 0 : Fail("the store could not be closed", closed);
}

FWTOOL_COMMAND("store", "store FOLDER insert | get ID | delete ID | count   (record store of a zone folder)", RunStore);

}  // namespace
