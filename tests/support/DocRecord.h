// The document record a converter source answers for one file, asked
// through the host as the indexing run asks it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Qxdatasource.h"

namespace fwtest {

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
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  set.Table = "tbDoc";
  set.Params->AddField("RData", "");
  set.Where->AddField("Desc", path);
  r.status = src.Execute(&set);
  r.flags = set.Flags;
  if (set.RData)
    for (int i = 0; i < set.RData->Count(); ++i) {
      r.names.push_back(set.RData->Items(i)->Name);
      r.values.push_back(set.RData->Items(i)->Value);
    }
  return r;
}

}  // namespace fwtest
