// fwtool sql: runs one command text on a kernel connection and prints the
// answer. Further arguments are bound to the "?" of the text, in order.
#include <cstdio>

#include "core/Qxkernel.h"
#include "tools/fwtool/fwtool.h"

namespace {

void PrintRows(QXKernel& k, int result) {
  QXDataSet* set = nullptr;
  if (!k.Fetch(result, &set) || !set) return;
  int row = 0;
  for (; !set->Eof(); set->Next(), ++row) {
    if (row) std::printf("\n");
    if (set->IDs) std::printf("ID=%u\n", set->GetID(set->Row));
    if (!set->RData) continue;
    if (set->RData->Name == "RData" || set->FieldCount <= 0) {
      // One record: every field of the block.
      for (QXRecString* f : *set->RData) std::printf("%s=%s\n", f->Name.c_str(), f->Value.c_str());
      break;
    }
    for (int i = 0; i < set->FieldCount; ++i) {
      QXRecString* f = set->RData->Items(set->Row * set->FieldCount + i);
      if (f) std::printf("%s=%s\n", f->Name.c_str(), f->Value.c_str());
    }
  }
}

int RunSql(const FwArgs& a) {
  if (a.size() < 2) return FwUsage("sql");
  QXKernel kernel(DefaultKernelConfig());
  const int conn = kernel.Connect(a[0]);
  if (!conn) {
    std::fprintf(stderr, "fwtool: no zone '%s'\n", a[0].c_str());
    return 1;
  }
  QXStrings bound(a.begin() + 2, a.end());
  const int r = a.size() > 2 ? kernel.ExecSQL(conn, a[1], bound) : kernel.ExecSQL(conn, a[1]);
  std::printf("status=%d\nconnection status=%d\n", r, kernel.GetConnectionStatus(conn));
  if (r > 1000) PrintRows(kernel, r);
  else if (r == QR_OK) std::printf("result=%d\n", kernel.GetConnectionResult(conn));
  return r ? 0 : 1;
}

FWTOOL_COMMAND("sql",
               "sql CONNECTION 'COMMAND' [VALUE...]   (CONNECTION: Kernel or a zone name; each \"?\" of the\n"
               "        command stands for the next VALUE)",
               RunSql);

}  // namespace
