// An in-memory mail-store provider, for the tests and for fwshot's pictures
// of the mail windows: stores with messages and attachments given as
// property maps, folders that hold them, a receive folder, and counts of
// what was called. Header only; nothing in the product includes it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataSources/QXEMail/mapi/MailStore.h"

namespace fake {

// An entry id: four flag bytes, then the given tail.
inline std::string Id(const std::string& tail) { return std::string(4, '\0') + tail; }

inline mapi::PropValue Text(uint32_t tag, const std::string& s) {
  mapi::PropValue v;
  v.Tag = tag;
  v.Bytes = s;
  return v;
}
inline mapi::PropValue Long(uint32_t tag, int32_t n) {
  mapi::PropValue v;
  v.Tag = tag;
  v.Long = n;
  return v;
}
inline mapi::PropValue Time(uint32_t tag, uint64_t filetime) {
  mapi::PropValue v;
  v.Tag = tag;
  v.FileTime = filetime;
  return v;
}
// The file time of a moment given in seconds since 1970 (UTC).
inline uint64_t FileTimeOf(int64_t unix_seconds) {
  // The constant shifts the start of the count, and the product turns seconds into ticks of 100
  // nanoseconds.
  return static_cast<uint64_t>(unix_seconds + 11644473600ll) * 10000000ull;
}

using Props = std::map<uint32_t, mapi::PropValue>;

// An attachment left out of the table can still be opened by OpenAttach, which ignores in_table.
struct Attachment {
  Props props;  // PR_ATTACH_NUM, PR_ATTACH_METHOD, sizes and names
  std::string data;
  bool in_table = true;  // listed with its PR_ATTACH_NUM in the table
  bool opens = true;     // false: damaged, OpenAttach fails
};

struct Message {
  // OpenEntry reports this type for the message, whatever its props say.
  uint32_t type = mapi::MAPI_MESSAGE;
  Props props;
  std::map<uint32_t, std::string> streams;
  std::vector<Attachment> attachments;
  bool table_reads = true;  // false: damaged, the attachment table fails
};

// A folder: its entry identifier, properties (PR_DISPLAY_NAME ...), its
// subfolders and the entry identifiers of its messages.
struct Folder {
  std::string entryid;
  Props props;
  std::vector<Folder> folders;
  std::vector<std::string> messages;
  bool opens = true;        // false: damaged, OpenFolder fails
  bool tables_read = true;  // false: damaged, its tables fail

  Folder& AddFolder(const std::string& name, const std::string& id) {
    // The returned reference lasts only until another folder is added to the same parent, since
    // push_back may reallocate.
    folders.push_back(Folder{id, {{mapi::PR_DISPLAY_NAME, Text(mapi::PR_DISPLAY_NAME, name)}}, {}, {}, true, true});
    return folders.back();
  }
};

struct Store {
  std::string name;
  std::string entryid;
  std::map<std::string, Message> messages;  // by entry identifier
  bool opens = true;
  // The top of the folders (its entry identifier is the store's
  // PR_IPM_SUBTREE_ENTRYID); the receive folder's identifier, empty: none.
  Folder root;
  std::string receive;
  bool available = true;
  const std::atomic<bool>* cancel = nullptr;

  const Folder* FindFolder(const std::string& id) const { return Find(root, id, 0); }

 private:
  // Depth first; folders more than 65 levels below the root are never matched.
  static const Folder* Find(const Folder& f, const std::string& id, int depth) {
    if (f.entryid == id) return &f;
    if (depth > 64) return nullptr;
    for (const Folder& sub : f.folders)
      if (const Folder* r = Find(sub, id, depth + 1)) return r;
    return nullptr;
  }
};

// Reads are copies out of the maps; without a streams map, Stream always fails, as for
// attachments.
class PropHolder {
 public:
  PropHolder(const Props* props, const std::map<uint32_t, std::string>* streams) : props_(props), streams_(streams) {}
  bool Get(uint32_t tag, mapi::PropValue& v) const {
    auto it = props_->find(tag);
    if (it == props_->end()) return false;
    v = it->second;
    return true;
  }
  bool Stream(uint32_t tag, std::string& data) const {
    if (!streams_) return false;
    auto it = streams_->find(tag);
    if (it == streams_->end()) return false;
    data = it->second;
    return true;
  }

 private:
  const Props* props_;
  const std::map<uint32_t, std::string>* streams_;
};

class FakeAttach : public mapi::Attach {
 public:
  explicit FakeAttach(const Attachment* a) : a_(a) {}
  bool GetProp(uint32_t tag, mapi::PropValue& v) override { return PropHolder(&a_->props, nullptr).Get(tag, v); }
  bool OpenStream(uint32_t tag, std::string& data) override {
    // Only the data property opens as a stream; every other tag fails.
    if (tag != mapi::PR_ATTACH_DATA_BIN) return false;
    data = a_->data;
    return true;
  }

 private:
  const Attachment* a_;
};

class FakeMessage : public mapi::Message {
 public:
  explicit FakeMessage(const fake::Message* m) : m_(m) {}
  bool GetProp(uint32_t tag, mapi::PropValue& v) override { return PropHolder(&m_->props, &m_->streams).Get(tag, v); }
  bool OpenStream(uint32_t tag, std::string& data) override {
    return PropHolder(&m_->props, &m_->streams).Stream(tag, data);
  }
  // Each listed attachment gives a row holding just its PR_ATTACH_NUM, or an empty row if it has
  // none.
  bool AttachmentTable(std::vector<mapi::Row>& rows) override {
    rows.clear();
    if (!m_->table_reads) return false;
    for (const Attachment& a : m_->attachments) {
      if (!a.in_table) continue;
      auto it = a.props.find(mapi::PR_ATTACH_NUM);
      mapi::Row row;
      if (it != a.props.end()) row.push_back(it->second);
      rows.push_back(row);
    }
    return true;
  }
  std::unique_ptr<mapi::Attach> OpenAttach(int32_t number) override {
    // The first attachment with that number wins; if it does not open, the result is null even if
    // a later one matches.
    for (const Attachment& a : m_->attachments) {
      auto it = a.props.find(mapi::PR_ATTACH_NUM);
      if (it != a.props.end() && it->second.Long == number) return a.opens ? std::make_unique<FakeAttach>(&a) : nullptr;
    }
    return nullptr;
  }

 private:
  const fake::Message* m_;
};

// Rows of a folder's tables: PR_ENTRYID, then the item's own properties
// that a table carries.
inline mapi::Row TableRow(const std::string& entryid, const Props& props, bool message) {
  mapi::Row row;
  mapi::PropValue id;
  id.Tag = mapi::PR_ENTRYID;
  id.Bytes = entryid;
  row.push_back(id);
  auto subject = props.find(message ? mapi::PR_SUBJECT : mapi::PR_DISPLAY_NAME);
  if (subject != props.end()) row.push_back(Text(mapi::PR_DISPLAY_NAME, subject->second.Bytes));
  for (uint32_t tag : {mapi::PR_MESSAGE_SIZE, mapi::PR_LAST_MODIFICATION_TIME}) {
    auto it = props.find(tag);
    if (it != props.end()) row.push_back(it->second);
  }
  return row;
}

class FakeFolder : public mapi::Folder {
 public:
  FakeFolder(const Store* s, const fake::Folder* f) : s_(s), f_(f) {}
  bool GetProp(uint32_t tag, mapi::PropValue& v) override { return PropHolder(&f_->props, nullptr).Get(tag, v); }
  bool OpenStream(uint32_t, std::string&) override { return false; }
  bool HierarchyTable(std::vector<mapi::Row>& rows) override {
    rows.clear();
    if (!s_->available || !f_->tables_read) return false;
    for (const fake::Folder& sub : f_->folders) rows.push_back(TableRow(sub.entryid, sub.props, false));
    return true;
  }
  bool ContentsTable(std::vector<mapi::Row>& rows) override {
    rows.clear();
    // Once the cancel flag a caller installed reads true, the contents table fails.
    if (!s_->available || !f_->tables_read || (s_->cancel && s_->cancel->load())) return false;
    for (const std::string& id : f_->messages) {
      auto it = s_->messages.find(id);
      // A message id with no entry in the store still gets a row holding only PR_ENTRYID.
      rows.push_back(TableRow(id, it == s_->messages.end() ? Props() : it->second.props, true));
    }
    return true;
  }

 private:
  const Store* s_;
  const fake::Folder* f_;
};

class FakeStore : public mapi::MsgStore {
 public:
  explicit FakeStore(Store* s) : s_(s) {}
  bool GetProp(uint32_t tag, mapi::PropValue& v) override {
    if (tag == mapi::PR_DISPLAY_NAME) {
      v = Text(tag, s_->name);
      return true;
    }
    if (tag == mapi::PR_IPM_SUBTREE_ENTRYID) {
      v.Tag = tag;
      v.Bytes = s_->root.entryid;
      return true;
    }
    return false;
  }
  // Only this store's folder tree is searched, and an unavailable store opens nothing.
  std::unique_ptr<mapi::Folder> OpenFolder(const std::string& entryid) override {
    if (!s_->available) return nullptr;
    const fake::Folder* f = s_->FindFolder(entryid);
    return f && f->opens ? std::make_unique<FakeFolder>(s_, f) : nullptr;
  }
  bool GetReceiveFolder(std::string& entryid) override {
    if (s_->receive.empty()) return false;
    entryid = s_->receive;
    return true;
  }
  bool Available() override { return s_->available; }
  void SetCancelFlag(const std::atomic<bool>* cancel) override { s_->cancel = cancel; }
  bool OpenStream(uint32_t, std::string&) override { return false; }
  std::unique_ptr<mapi::Message> OpenEntry(const std::string& entryid, uint32_t& type) override {
    if (!s_->available) return nullptr;
    // A folder id is recognised and typed, but no object is returned for it.
    if (s_->FindFolder(entryid)) {
      type = mapi::MAPI_FOLDER;
      return nullptr;
    }
    auto it = s_->messages.find(entryid);
    if (it == s_->messages.end()) return nullptr;
    type = it->second.type;
    return std::make_unique<FakeMessage>(&it->second);
  }

 private:
  Store* s_;
};

// Declared ahead because FakeSession's methods, defined after MailStore, reach its stores and
// counters.
class MailStore;

class FakeSession : public mapi::Session {
 public:
  explicit FakeSession(MailStore* owner) : owner_(owner) {}
  bool StoresTable(size_t max_rows, std::vector<mapi::Row>& rows) override;
  std::unique_ptr<mapi::MsgStore> OpenMsgStore(const std::string& entryid) override;
  void Logoff() override;

 private:
  MailStore* owner_;
};

class MailStore : public mapi::Provider {
 public:
  std::vector<Store> stores;
  // These counters record how often each provider and session call was made, for tests to check.
  int initialized = 0, uninitialized = 0, logons = 0, logoffs = 0;
  uint32_t last_flags = 0;
  plat::com::HRESULT init_result = plat::com::S_OK;

  // A store whose folder top is "Top of Personal Folders"; the stores
  // vector must not grow while sessions hold its stores.
  Store& AddStore(const std::string& name) {
    Store s;
    s.name = name;
    // Ids follow the order of addition (STORE0, STORE1, ...); the root's id has the same four zero
    // bytes as Id gives.
    s.entryid = "STORE" + std::to_string(stores.size());
    s.root.entryid = std::string(4, '\0') + "ROOT" + s.entryid;
    s.root.props[mapi::PR_DISPLAY_NAME] = Text(mapi::PR_DISPLAY_NAME, "Top of Personal Folders");
    stores.push_back(std::move(s));
    return stores.back();
  }

  plat::com::HRESULT Initialize() override {
    ++initialized;
    return init_result;
  }
  void Uninitialize() override { ++uninitialized; }
  // Logon succeeds whatever init_result is, and each call hands out a new session that points back
  // to this provider.
  plat::com::HRESULT Logon(uint32_t flags, std::unique_ptr<mapi::Session>& session) override {
    ++logons;
    last_flags = flags;
    session = std::make_unique<FakeSession>(this);
    return plat::com::S_OK;
  }
};

// At most max_rows stores are listed, in the order they were added.
inline bool FakeSession::StoresTable(size_t max_rows, std::vector<mapi::Row>& rows) {
  rows.clear();
  for (const Store& s : owner_->stores) {
    if (rows.size() >= max_rows) break;
    mapi::PropValue id;
    id.Tag = mapi::PR_ENTRYID;
    id.Bytes = s.entryid;
    rows.push_back({id, Text(mapi::PR_DISPLAY_NAME, s.name)});
  }
  return true;
}

inline std::unique_ptr<mapi::MsgStore> FakeSession::OpenMsgStore(const std::string& entryid) {
  for (Store& s : owner_->stores)
    if (s.entryid == entryid) return s.opens ? std::make_unique<FakeStore>(&s) : nullptr;
  return nullptr;
}

inline void FakeSession::Logoff() { ++owner_->logoffs; }

// Installs a provider for the length of a scope.
class Installed {
 public:
  // Installs the provider on construction and passes nullptr on destruction; the provider must
  // outlive this object.
  explicit Installed(mapi::Provider* p) { mapi::InstallProvider(p); }
  ~Installed() { mapi::InstallProvider(nullptr); }
};

}  // namespace fake
