// The chains of a zone's active documents, sorted: what an indexing test
// compares after each run; and one stored value of a document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Qxkernel.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"

namespace fwtest {

// The active documents of a zone: (id, chain) in id order.
inline std::vector<std::pair<uint32_t, std::string>> ActiveDocuments(QXDataModule& dm, const std::string& zone) {
  std::vector<std::pair<uint32_t, std::string>> docs;
  const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
  const QXSetHolder ids(dm, dm.KernelCommand(kKindActiveIds, zc.get()).Set);
  for (QXDataSet* s = ids.get(); s && !s->Eof(); s->Next()) {
    const uint32_t id = s->GetID(s->Row);
    const QXSetHolder dd(dm, dm.KernelCommand(kKindDocumentChain, zc.get(), std::to_string(id)).Set);
    if (dd && dd->RData && dd->RData->Find("DD")) docs.emplace_back(id, dd->RData->Find("DD")->Value);
  }
  return docs;
}

// The first value of a document's one-record answer on a zone connection:
// its chain (kKindDocumentChain) or a field (kKindDocumentField); empty when
// there is none.
inline std::string FirstValue(QXDataModule& dm, int zone_conn, int kind, uint32_t id,
                              const std::string& field = std::string()) {
  const QXSetHolder set(dm, dm.KernelCommand(kind, zone_conn, std::to_string(id), field).Set);
  return set && set->RData && set->RData->Count() ? set->RData->Items(0)->Value : std::string();
}

inline std::vector<std::string> ActiveChains(QXDataModule& dm, const std::string& zone) {
  std::vector<std::string> chains;
  for (auto& [id, chain] : ActiveDocuments(dm, zone)) chains.push_back(std::move(chain));
  std::sort(chains.begin(), chains.end());
  return chains;
}

}  // namespace fwtest
