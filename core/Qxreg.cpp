#include "core/Qxreg.h"

#include "core/Qxapp.h"
#include "platform/ini.h"
#include "platform/ui.h"

namespace reg = plat::reg;

namespace {
void DeniedBox(const char* routine, std::string_view key) {
  plat::ui::MessageBox(AppName, std::string("ERROR_ACCESS_DENIED  ") + routine + "(" + std::string(key) + ")",
                       plat::ui::kOk, plat::ui::kIconError);
}
}  // namespace

std::string RegReadString(RegRoot root, std::string_view key, std::string_view name) {
  const reg::Result o = reg::OpenKey(root, key);
  if (o == reg::Result::AccessDenied) DeniedBox("RegReadString", key);
  if (o != reg::Result::Ok) return std::string();
  reg::Value v;
  if (reg::Query(root, key, name, v) != reg::Result::Ok) return std::string();
  const size_t z = v.data.find('\0');
  return z == std::string::npos ? v.data : v.data.substr(0, z);
}

int RegReadInt(RegRoot root, std::string_view key, std::string_view name) {
  const reg::Result o = reg::OpenKey(root, key);
  if (o == reg::Result::AccessDenied) DeniedBox("RegReadInt", key);
  if (o != reg::Result::Ok) return -1;
  reg::Value v;
  if (reg::Query(root, key, name, v) != reg::Result::Ok || v.type != reg::Type::Dword) return 0;
  return static_cast<int>(v.AsDword());
}

int RegWriteString(RegRoot root, std::string_view key, std::string_view name, std::string_view text) {
  const reg::Result r = reg::Set(root, key, name, reg::Value::String(text));
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteString", key);
  return r == reg::Result::Ok ? 1 : 0;
}

int RegWriteInt(RegRoot root, std::string_view key, std::string_view name, int value) {
  const reg::Result r = reg::Set(root, key, name, reg::Value::Dword(static_cast<uint32_t>(value)));
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteInt", key);
  return r == reg::Result::Ok ? 1 : 0;
}

int RegReadList(RegRoot root, std::string_view key, QXStrings& list) {
  const int count = RegReadInt(root, key, "Count");
  for (int i = 0; i < count; ++i) {
    std::string item = RegReadString(root, key, "Data" + std::to_string(i));
    if (!item.empty()) list.push_back(std::move(item));
  }
  return count;
}

int RegWriteList(RegRoot root, std::string_view key, const QXStrings& list) {
  // Count and the items go in one write: a reader never sees a new Count
  // with old items.
  std::vector<reg::NamedValue> values;
  values.emplace_back("Count", reg::Value::Dword(static_cast<uint32_t>(list.size())));
  for (size_t i = 0; i < list.size(); ++i) values.emplace_back("Data" + std::to_string(i), reg::Value::String(list[i]));
  const reg::Result r = reg::SetMany(root, key, values);
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteInt", key);
  return r == reg::Result::Ok ? static_cast<int>(list.size()) : 0;
}

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key) {
  plat::ini::Document doc;
  plat::ini::Load(path, doc);
  std::string v;
  doc.Get(section, key, v);
  return v;
}

int IniReadInteger(const std::string& path, std::string_view section, std::string_view key) {
  return StrToIntDef(IniReadString(path, section, key), 0);
}

int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view text) {
  const auto r = plat::ini::Update(path, [&](plat::ini::Document& d) { d.Set(section, key, text); });
  return r == plat::fileio::IoStatus::Ok ? 1 : 0;
}

int IniWriteInteger(const std::string& path, std::string_view section, std::string_view key, int value) {
  return IniWriteString(path, section, key, std::to_string(value));
}

int IniReadSection(const std::string& path, std::string_view section, QXStrings& list) {
  list.clear();
  plat::ini::Document doc;
  plat::ini::Load(path, doc);
  list = doc.SectionLines(section);
  return static_cast<int>(list.size());
}

int IniReadList(const std::string& path, std::string_view section, QXStrings& list) {
  list.clear();
  plat::ini::Document doc;
  plat::ini::Load(path, doc);
  std::string v;
  const int count = doc.Get(section, "Count", v) ? StrToIntDef(v, 0) : 0;
  for (int i = 0; i < count; ++i) {
    std::string item;
    if (doc.Get(section, "Data" + std::to_string(i), item) && !item.empty()) list.push_back(std::move(item));
  }
  return count;
}

int IniWriteList(const std::string& path, std::string_view section, const QXStrings& list) {
  const auto r = plat::ini::Update(path, [&](plat::ini::Document& d) {
    d.Set(section, "Count", std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) d.Set(section, "Data" + std::to_string(i), list[i]);
  });
  return r == plat::fileio::IoStatus::Ok ? static_cast<int>(list.size()) : 0;
}
