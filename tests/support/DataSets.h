// Data sets as the host's callers build them, for tests of data sources: a
// SELECT request, and the document record a converter source answers for
// one file, asked through the host as the indexing run asks it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Qxdatasource.h"

namespace fwtest {

// A SELECT of table with the given fields and WHERE items.
inline std::unique_ptr<QXDataSet> SelectSet(const std::string& table, const std::vector<std::string>& fields,
                                            const std::vector<std::pair<std::string, std::string>>& where) {
  auto s = std::make_unique<QXDataSet>("Kernel");
  s->Command = CMD_SELECT;
  s->Table = table;
  for (const auto& f : fields) s->Params->AddField(f, "");
  for (const auto& [n, v] : where) s->Where->AddField(n, v);
  return s;
}

struct DocRecord {
  int status = 0;
  int flags = 0;
  std::vector<std::string> names;
  std::vector<std::string> values;
  // The field's value, "<none>" when the record has no such field.
  std::string Field(const std::string& n) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return values[i];
    return "<none>";
  }
};

inline DocRecord ConvertDocument(const std::string& progid, const std::string& path) {
  QXDataSource src(progid, "Kernel");
  DocRecord r;
  if (!src.Discovered) {
    ADD_FAILURE() << progid << " was not discovered";
    return r;
  }
  const std::unique_ptr<QXDataSet> set = SelectSet("tbDoc", {"RData"}, {{"Desc", path}});
  r.status = src.Execute(set.get());
  r.flags = set->Flags;
  if (set->RData)
    for (int i = 0; i < set->RData->Count(); ++i) {
      r.names.push_back(set->RData->Items(i)->Name);
      r.values.push_back(set->RData->Items(i)->Value);
    }
  return r;
}

}  // namespace fwtest
