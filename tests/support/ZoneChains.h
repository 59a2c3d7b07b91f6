// The chains of a zone's active documents, sorted: what an indexing test
// compares after each run.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/Qxkernel.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"

namespace fwtest {

inline std::vector<std::string> ActiveChains(QXDataModule& dm, const std::string& zone) {
  std::vector<std::string> chains;
  const int zc = TheKernel->Connect(zone);
  QXKernelAnswer ids = dm.KernelCommand(kKindActiveIds, zc);
  for (QXDataSet* s = ids.Set; s && !s->Eof(); s->Next()) {
    QXKernelAnswer dd = dm.KernelCommand(kKindDocumentChain, zc, std::to_string(s->GetID(s->Row)));
    if (dd.Set && dd.Set->RData && dd.Set->RData->Find("DD")) chains.push_back(dd.Set->RData->Find("DD")->Value);
    dm.FreeResult(dd.Set);
  }
  dm.FreeResult(ids.Set);
  TheKernel->Disconnect(zc);
  std::sort(chains.begin(), chains.end());
  return chains;
}

}  // namespace fwtest
