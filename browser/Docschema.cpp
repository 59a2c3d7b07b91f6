/*
 * Splits a SCHEMA text into grid rows: entries are cut off a local copy one "|" at a time, each
 * split at its first "/".
 */
#include "browser/Docschema.h"

#include "core/Qxtext.h"

std::vector<QXSchemaItem> ParseSchema(std::string schema) {
  std::vector<QXSchemaItem> items;
  while (!schema.empty()) {
    std::string entry = CutToken(schema, "|");
    const size_t slash = entry.find('/');
    QXSchemaItem item;
    item.Field = entry.substr(0, slash);
    if (slash != std::string::npos) item.Style = entry.substr(slash + 1);
    if (!item.Field.empty()) items.push_back(std::move(item));
  }
  return items;
}
