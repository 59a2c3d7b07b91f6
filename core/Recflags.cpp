/*
 * Turns flag words into names and back using two tables of name and bit pairs. DescribeFlags walks
 * the command, source and field table in its order and joins the name of each bit that is set.
 * ParseRecordFlags searches text for each document-entry and record name and ORs in that name's
 * bit.
 */
#include "core/Recflags.h"

namespace {

struct FlagName {
  const char* name;
  int bit;
};

// The order of the names in DescribeFlags.
constexpr FlagName kDescribed[] = {
    {"CMD_INFO", CMD_INFO},         {"CMD_SELECT", CMD_SELECT},     {"CMD_INSERT", CMD_INSERT},
    {"CMD_UPDATE", CMD_UPDATE},     {"CMD_DELETE", CMD_DELETE},     {"CMD_CREATE", CMD_CREATE},
    {"CMD_DROP", CMD_DROP},         {"DS_COMPLEX", DS_COMPLEX},     {"DS_TREEVIEW", DS_TREEVIEW},
    {"DS_PERSISTENT", DS_PERSISTENT}, {"DS_TEMPORY", DS_TEMPORY},   {"DS_COMPLETE", DS_COMPLETE},
    {"DS_NUMBERED", DS_NUMBERED},   {"DS_CACHED", DS_CACHED},       {"FIELD_INT", FIELD_INT},
    {"FIELD_STRING", FIELD_STRING}, {"FIELD_BLOB", FIELD_BLOB},     {"FIELD_RDATA", FIELD_RDATA},
};

// Only the DF_ and RF_ bits are listed here, all below 0x10000, so the uint16_t result of
// ParseRecordFlags keeps every one of them.
constexpr FlagName kRecordFlags[] = {
    {"DF_DELETED", DF_DELETED}, {"DF_ACTIVE", DF_ACTIVE}, {"RF_DELETED", RF_DELETED},   {"RF_ACTIVE", RF_ACTIVE},
    {"RF_INDEX", RF_INDEX},     {"RF_STORE", RF_STORE},   {"RF_NOTPARSE", RF_NOTPARSE}, {"RF_DATADESC", RF_DATADESC},
};

}  // namespace

std::string DescribeFlags(int flags) {
  std::string r;
  for (const FlagName& f : kDescribed) {
    if (!(flags & f.bit)) continue;
    if (!r.empty()) r += " | ";
    r += f.name;
  }
  return r;
}

// No name in the table occurs inside another, so a plain substring search is enough:
// "RF_ACTIVE|RF_INDEX" gives 0x1000 | 0x1 = 0x1001.
uint16_t ParseRecordFlags(std::string_view text) {
  uint16_t r = 0;
  for (const FlagName& f : kRecordFlags)
    if (text.find(f.name) != std::string_view::npos) r = static_cast<uint16_t>(r | f.bit);
  return r;
}
