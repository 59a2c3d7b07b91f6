// The chains of a zone's active documents, sorted: what an indexing test
// compares after each run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Qxkernel.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"

namespace fwtest {

// The active documents of a zone: (id, chain) in id order.
inline std::vector<std::pair<uint32_t, std::string>> ActiveDocuments(QXDataModule& dm, const std::string& zone) {
  std::vector<std::pair<uint32_t, std::string>> docs;
  const int zc = TheKernel->Connect(zone);
  QXKernelAnswer ids = dm.KernelCommand(kKindActiveIds, zc);
  for (QXDataSet* s = ids.Set; s && !s->Eof(); s->Next()) {
    const uint32_t id = s->GetID(s->Row);
    QXKernelAnswer dd = dm.KernelCommand(kKindDocumentChain, zc, std::to_string(id));
    if (dd.Set && dd.Set->RData && dd.Set->RData->Find("DD")) docs.emplace_back(id, dd.Set->RData->Find("DD")->Value);
    dm.FreeResult(dd.Set);
  }
  dm.FreeResult(ids.Set);
  TheKernel->Disconnect(zc);
  return docs;
}

inline std::vector<std::string> ActiveChains(QXDataModule& dm, const std::string& zone) {
  std::vector<std::string> chains;
  for (auto& [id, chain] : ActiveDocuments(dm, zone)) chains.push_back(std::move(chain));
  std::sort(chains.begin(), chains.end());
  return chains;
}

}  // namespace fwtest
