// The chains of a zone's active documents, sorted: what an indexing test
// compares after each run; and one stored value of a document.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Qxkernel.h"
#include "core/Qxchain.h"
#include "core/Qxsubject.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"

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

// What a query (in the texts' own code page) finds in a zone of the
// "Documents" subject area: the path of each result's first hop below docs,
// with the part after "//" for a part of a message; sorted. "status N" when
// the search does not answer.
inline std::vector<std::string> FoundFirstHops(QXDataModule& dm, const std::string& zone, const std::string& query,
                                               const std::string& docs) {
  QXQueryProxy proxy("QueryProxy", dm.SubjectAreas->Find("Documents"), query);
  proxy.ZoneName = zone;
  const int r = proxy.Status == QR_OK ? dm.RunSearch(&proxy, 0, nullptr) : proxy.Status;
  if (r != 1) return {"status " + std::to_string(r)};
  std::vector<std::string> found;
  {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect(zone));
    for (uint32_t e : proxy.Results.Entries()) {
      std::string chain = FirstValue(dm, zc.get(), kKindDocumentChain, e & kIdMask);
      std::string source, path;
      CutChainHop(chain, source, path);
      found.push_back(path.substr(docs.size() + 1));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace fwtest
