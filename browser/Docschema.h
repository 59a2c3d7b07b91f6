// The display schema of a document record. A record's field SCHEMA says which of its fields the
// frame's information grid shows, in which order and in which style:
// entries separated by "|", each a field name optionally followed by "/" and
// a style ("B" bold, "L" a link to the document's folder, anything else
// plain). No Qt here.
#pragma once

#include <string>
#include <vector>

// The schema of a record that carries none.
inline constexpr const char* kDefaultSchema = "FOLDER/L|NAME/B|DATE";

struct QXSchemaItem {
  std::string Field;  // the record field the row shows
  std::string Style;  // "B", "L", or anything else (plain)
  bool operator==(const QXSchemaItem&) const = default;
};

// The items of a schema in order. Entries are cut at each "|"; the field
// name is the text before the entry's first "/", the style all after it.
// Entries without a field name are skipped; nothing is trimmed and case
// counts.
std::vector<QXSchemaItem> ParseSchema(std::string schema);
