/*
 * Binds one mail-store provider for the whole process and turns its sessions, stores, entries and
 * messages into text for callers. The binding state sits behind one mutex. The first counted
 * QXMapi session loads the installed provider, or the built-in one when none is installed, and the
 * last release unloads it. A QXMapi logs on, opens the store at one index of the stores table and
 * reads messages as text fields with attachment lists, converting each property to text.
 * QXMapiStores holds one session per store under unique names, and FindStore, SplitMailStoreItem
 * and ReadStoreItem resolve a path to its store and message. Every provider call is wrapped so
 * that an exception becomes a failure result.
 */
#include "DataSources/QXEMail/mapi/Qxmapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "DataSources/QXEMail/mapi/PffProvider.h"
#include "core/Qxfiles.h"
#include "platform/fileio.h"
#include "platform/percent.h"

using plat::com::E_FAIL;
using plat::com::HRESULT;

namespace {

// The binding state is shared by every session of the library; requests of
// two sources of one library can run on two worker threads at once.
std::mutex g_bind_mu;
// The installed pointer is atomic so InstalledProvider can read it without the mutex; g_bound and
// g_sessions are read and written only under g_bind_mu.
std::atomic<mapi::Provider*> g_installed{nullptr};
mapi::Provider* g_bound = nullptr;
int g_sessions = 0;

mapi::Provider* Bound() {
  std::lock_guard<std::mutex> lock(g_bind_mu);
  return g_bound;
}

// A property read as a number; false for a missing or non-numeric one.
bool PropertyNumber(mapi::PropObject* object, uint32_t tag, int& value) {
  int64_t v = 0;
  if (!TryParseInt(QXMapi::PropertyText(object, tag), v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Formats through the file-date record: date and time joined by a space, or the date alone, or the
// time alone.
std::string TimeText(QXDateTime dt, bool date, bool time) {
  QX_FILEDATETIME rec;
  MakeFileDateTime(rec, dt);
  if (date && time) return rec.Date + " " + rec.Time;
  return date ? rec.Date : rec.Time;
}

// ft counts 100 ns units from 1601; dividing by 10^7 gives seconds, and subtracting 11644473600
// gives Unix seconds, so ft = 116444736000000000 becomes 0, the 1970 epoch. Values with the top
// bit set are rejected before the signed cast. Local time is tried first and UTC is the fallback.
// Years outside 1..9999 give an empty text.
std::string FileTimeText(uint64_t ft) {
  constexpr uint64_t kUnitsPerSecond = 10000000ull;
  constexpr int64_t kSecondsTo1970 = 11644473600ll;
  if (ft >= 0x8000000000000000ull) return std::string();
  const int64_t seconds = static_cast<int64_t>(ft / kUnitsPerSecond) - kSecondsTo1970;
  std::time_t tt = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) {
    if (!gmtime_r(&tt, &tm)) return std::string();
  }
  const int year = tm.tm_year + 1900;
  if (year < 1 || year > 9999) return std::string();
  const QXDateTime dt = EncodeDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // An exact midnight is shown as a date alone, and a value with a whole-day part of zero as a
  // time alone.
  const bool midnight = tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
  if (midnight) return TimeText(dt, true, false);
  if (dt >= 0 && dt < 1) return TimeText(dt, false, true);
  return TimeText(dt, true, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Provider binding

namespace mapi {
// Installing only sets the pointer: a provider already bound stays bound until it is unloaded, and
// the new one is used at the next load.
void InstallProvider(Provider* provider) { g_installed.store(provider); }
Provider* InstalledProvider() { return g_installed.load(); }
}  // namespace mapi

namespace {

// The caller must hold g_bind_mu. An Initialize that throws counts as E_FAIL. The provider is
// bound only on success, so a failed load is retried on the next call.
HRESULT LoadLocked() {
  if (g_bound) return plat::com::S_OK;
  // Without an installed provider the built-in one reads the profile's files.
  mapi::Provider* p = g_installed.load();
  if (!p) p = &mapi::BuiltinProvider();
  HRESULT hr = E_FAIL;
  try {
    hr = p->Initialize();
  } catch (...) {
    hr = E_FAIL;
  }
  if (plat::com::Succeeded(hr)) g_bound = p;
  return hr;
}

// Exceptions from Uninitialize are swallowed so that g_bound is always cleared.
void UnloadLocked() {
  if (!g_bound) return;
  try {
    g_bound->Uninitialize();
  } catch (...) {
  }
  g_bound = nullptr;
}

}  // namespace

HRESULT LoadMapi() {
  std::lock_guard<std::mutex> lock(g_bind_mu);
  return LoadLocked();
}

void UnloadMapi() {
  std::lock_guard<std::mutex> lock(g_bind_mu);
  UnloadLocked();
}

bool MapiBound() { return Bound() != nullptr; }

// The caller's counted flag makes repeated calls count once. Only the first session triggers a
// load. If that load fails, or nothing is bound while other sessions exist, the flag stays false,
// so the matching release does nothing.
void MapiSessionAddRef(bool& counted) {
  if (counted) return;
  std::lock_guard<std::mutex> lock(g_bind_mu);
  if (g_sessions == 0 && !plat::com::Succeeded(LoadLocked())) return;
  if (!g_bound) return;
  ++g_sessions;
  counted = true;
}

// The flag is cleared before locking, so a second release of the same owner is a no-op. The count
// is clamped at zero, and reaching it unloads the provider.
void MapiSessionRelease(bool& counted) {
  if (!counted) return;
  counted = false;
  std::lock_guard<std::mutex> lock(g_bind_mu);
  if (--g_sessions <= 0) {
    g_sessions = 0;
    UnloadLocked();
  }
}

// ---------------------------------------------------------------------------
// Entries

QXMapiEntry::QXMapiEntry(size_t count, const void* identifier) {
  // A null identifier leaves Identifier empty but the entry still valid, with text built from it.
  if (identifier) Identifier.assign(static_cast<const char*>(identifier), count);
  Valid = true;
  MakeText();
}

// Accepts "flags_hex" or bare hex (flags 0). The flags part must be a plain int32 with no
// surrounding blanks. On any rejection Text keeps the input while Identifier is empty and Valid is
// false.
bool QXMapiEntry::SetText(const std::string& text) {
  Text = text;
  Identifier.clear();
  Valid = false;
  int64_t flags = 0;
  std::string digits = text;
  const size_t us = text.find('_');
  if (us != std::string::npos) {
    const std::string number = text.substr(0, us);
    // TryParseInt trims; the flags part must be the number alone.
    if (number.empty() || number != TrimText(number) || !TryParseInt(number, flags) || flags < INT32_MIN ||
        flags > INT32_MAX)
      return false;
    digits = text.substr(us + 1);
  }
  if (digits.size() % 2 != 0 || digits.size() > kMaxDigits) return false;
  const size_t n = digits.size() / 2;
  std::string buffer(n + 4, '\0');
  // The flags are stored as four little-endian bytes, so -1 becomes FF FF FF FF, followed by one
  // byte per pair of hex digits.
  const uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(flags));
  for (int i = 0; i < 4; ++i) buffer[static_cast<size_t>(i)] = static_cast<char>((f >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < n; ++i) {
    const int hi = plat::HexValue(digits[2 * i]), lo = plat::HexValue(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    buffer[4 + i] = static_cast<char>(hi * 16 + lo);
  }
  buffer.resize(n);
  Identifier = std::move(buffer);
  Valid = true;
  return true;
}

// Up to the first four bytes are read little-endian as a signed flag number. For example the
// 6-byte identifier 01 00 00 00 AB CD gives "1_ABCD00000000".
void QXMapiEntry::MakeText() {
  static const char kHex[] = "0123456789ABCDEF";
  const size_t count = Identifier.size();
  uint32_t f = 0;
  for (size_t i = 0; i < 4 && i < count; ++i) f |= static_cast<uint32_t>(static_cast<unsigned char>(Identifier[i])) << (8 * i);
  std::string text = std::to_string(static_cast<int32_t>(f)) + "_";
  // As many bytes as the identifier has: the bytes after the flag bytes,
  // then zero filler in place of what would lie beyond the identifier.
  for (size_t i = 0; i < count; ++i) {
    const unsigned char b = 4 + i < count ? static_cast<unsigned char>(Identifier[4 + i]) : 0;
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  Text = std::move(text);
}

// ---------------------------------------------------------------------------
// Messages

std::string QXMapiMessage::AsText() const {
  std::string out;
  auto line = [&out](const std::string& s) {
    out += s;
    out += "\r\n";
  };
  line("From: " + From);
  line("To  : " + To);
  line("CC  : " + CC);
  line("BCC : " + BCC);
  line("Recived   : " + Received);
  line("Created   : " + Created);
  line("Delivered : " + Delivered);
  line("Size : " + Size);
  line("Subj : " + Subject);
  line("Class: " + Class);
  line("\n---- Body ------------------");
  if (!Body.empty()) line(Body);
  else if (!HtmlBody.empty()) line(HtmlBody);
  else line("[Text attached as HTML and can't shown there]");
  if (Attachments.Count() > 0) {
    line("---- Attachments -----");
    for (const QXMapiAttachment* a : Attachments) {
      switch (a->Flags) {
        case QXMapiAttachment::kByValue:
          line("ATTACH_BY_VALUE   FileName : " + a->Name);
          break;
        case QXMapiAttachment::kByReference:
          line("ATTACH_BY_REF   FileName : " + a->Name);
          break;
        default:
          line("Attach type unknown");
          break;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Sessions

// The session log lives in the private temporary folder; without one there
// is no log (never a file of that name elsewhere).
QXMapi::QXMapi() : Log(GetTempFolder().empty() ? std::string() : GetTempFolder() + "qxmapi.log", 0) {
  if (!Log.Name.empty()) Log.Clear();
  MapiSessionAddRef(counted_);
}

QXMapi::~QXMapi() {
  Logoff();
  MapiSessionRelease(counted_);
}

// StoreIndex is recorded even when logon fails. Logon reports success once the session exists,
// even if OpenStore then fails; that failure shows as a null Store and in open_error_.
bool QXMapi::Logon(int storeIndex) {
  StoreIndex = storeIndex;
  mapi::Provider* p = Bound();
  if (!p) return false;
  std::unique_ptr<mapi::Session> s;
  try {
    if (!plat::com::Succeeded(p->Logon(kLogonFlags, s)) || !s) return false;
  } catch (...) {
    return false;
  }
  Session = std::move(s);
  OpenStore(storeIndex);
  return true;
}

void QXMapi::Logoff() {
  if (!Session) return;
  // Objects opened through the session are released before the session logs off.
  Root.reset();
  Store.reset();
  try {
    Session->Logoff();
  } catch (...) {
  }
  Session.reset();
}

int QXMapi::StoreCount() {
  if (!Session) return 0;
  std::vector<mapi::Row> rows;
  try {
    if (!Session->StoresTable(kMaxStores, rows)) return 0;
  } catch (...) {
    return 0;
  }
  // The count is capped at kMaxStores, matching the index check in OpenStore.
  return static_cast<int>(std::min(rows.size(), kMaxStores));
}

// The first column of the store's row is used as the store's entry identifier. A failed open keeps
// the session's error, or a message numbering the store from one. The display name is passed
// through StoreNameText so it can serve as one path segment.
void QXMapi::OpenStore(int storeIndex) {
  if (!Session || storeIndex < 0) return;
  try {
    std::vector<mapi::Row> rows;
    if (!Session->StoresTable(kMaxStores, rows)) return;
    const size_t i = static_cast<size_t>(storeIndex);
    if (i >= rows.size() || i >= kMaxStores || rows[i].empty()) return;
    Store = Session->OpenMsgStore(rows[i][0].Bytes);
    if (!Store) {
      open_error_ = Session->LastError();
      if (open_error_.empty()) open_error_ = "store " + std::to_string(storeIndex + 1) + " of the profile cannot be opened";
      return;
    }
    mapi::PropValue root;
    if (Store->GetProp(mapi::PR_IPM_SUBTREE_ENTRYID, root))
      Root = std::make_unique<QXMapiEntry>(root.Bytes.size(), root.Bytes.data());
    Name = StoreNameText(PropertyText(Store.get(), mapi::PR_DISPLAY_NAME));
  } catch (...) {
  }
}

bool QXMapi::Available() {
  try {
    return Store && Store->Available();
  } catch (...) {
    return false;
  }
}

std::string QXMapi::LastError() {
  // Before a store is open, the error saved by OpenStore is returned.
  if (!Store) return open_error_;
  try {
    return Store->LastError();
  } catch (...) {
    return std::string();
  }
}

// Gives "store name\folder name"; when the folder cannot be opened, the result ends with the
// backslash alone.
std::string QXMapi::ReceiveFolderPath() {
  if (!Store) return std::string();
  std::string name;
  try {
    std::string id;
    if (!Store->GetReceiveFolder(id)) return std::string();
    const QXMapiEntry entry(id.size(), id.data());
    if (std::unique_ptr<mapi::Folder> folder = Store->OpenFolder(entry.Identifier))
      name = PropertyText(folder.get(), mapi::PR_DISPLAY_NAME);
  } catch (...) {
    return std::string();
  }
  return Name + "\\" + name;
}

// A null object, a missing property or a throwing provider all give kPropMissing. Longs become
// decimal, 8-bit strings pass through, system times go through FileTimeText, and any other type
// gives kPropUnsupported.
std::string QXMapi::PropertyText(mapi::PropObject* object, uint32_t tag) {
  if (!object) return kPropMissing;
  mapi::PropValue v;
  try {
    if (!object->GetProp(tag, v)) return kPropMissing;
  } catch (...) {
    return kPropMissing;
  }
  switch (mapi::PropType(v.Tag)) {
    case mapi::PT_LONG:
      return std::to_string(v.Long);
    case mapi::PT_STRING8:
      return v.Bytes;
    case mapi::PT_SYSTIME:
      return FileTimeText(v.FileTime);
    default:
      return kPropUnsupported;
  }
}

// Gives null without a store or when the entry is not a message. Otherwise the fields are filled
// one by one, so whatever was read before a provider exception stays in the result with ReadFailed
// set.
std::unique_ptr<QXMapiMessage> QXMapi::ReadMessage(const QXMapiEntry& entry) {
  if (!Store) return nullptr;
  std::unique_ptr<QXMapiMessage> m;
  try {
    uint32_t type = 0;
    std::unique_ptr<mapi::Message> msg = Store->OpenEntry(entry.Identifier, type);
    if (!msg || type != mapi::MAPI_MESSAGE) return nullptr;
    m = std::make_unique<QXMapiMessage>(entry.Text);
    mapi::Message* o = msg.get();
    m->From = PropertyText(o, mapi::PR_SENT_REPRESENTING_NAME);
    m->To = PropertyText(o, mapi::PR_DISPLAY_TO);
    m->CC = PropertyText(o, mapi::PR_DISPLAY_CC);
    m->BCC = PropertyText(o, mapi::PR_DISPLAY_BCC);
    m->Received = PropertyText(o, mapi::PR_CLIENT_SUBMIT_TIME);
    m->Created = PropertyText(o, mapi::PR_CREATION_TIME);
    m->Delivered = PropertyText(o, mapi::PR_MESSAGE_DELIVERY_TIME);
    m->Size = PropertyText(o, mapi::PR_MESSAGE_SIZE);
    m->Subject = PropertyText(o, mapi::PR_SUBJECT);
    m->Body = PropertyText(o, mapi::PR_BODY);
    std::string data;
    // An empty or missing PR_BODY property falls back to reading the body as a stream.
    if (m->Body == kPropMissing || m->Body.empty()) {
      m->Body.clear();
      if (o->OpenStream(mapi::PR_BODY, data)) m->Body = CrLfLines(data);
    }
    m->Class = PropertyText(o, mapi::PR_MESSAGE_CLASS);

    // Attachments. A number that cannot be read ends the reading of the
    // message; what was read so far is kept.
    bool complete = true;
    std::vector<mapi::Row> rows;
    if (!o->AttachmentTable(rows)) m->ReadFailed = true;
    else {
      for (const mapi::Row& row : rows) {
        // Rows without an attachment number are skipped; the number is then read again from the
        // opened attachment itself.
        const mapi::PropValue* num = nullptr;
        for (const mapi::PropValue& v : row)
          if (v.Tag == mapi::PR_ATTACH_NUM) num = &v;
        if (!num) continue;
        std::unique_ptr<mapi::Attach> a = o->OpenAttach(num->Long);
        // An attachment that cannot be opened only marks the message and lets reading go on with
        // the next row.
        if (!a) {
          m->ReadFailed = true;
          continue;
        }
        int number = 0, method = 0, size = 0;
        if (!PropertyNumber(a.get(), mapi::PR_ATTACH_NUM, number) ||
            !PropertyNumber(a.get(), mapi::PR_ATTACH_METHOD, method)) {
          complete = false;
          if (a->ReadError()) m->ReadFailed = true;
          break;
        }
        int kind = QXMapiAttachment::kOther;
        std::string name;
        // Methods 1, 5 and 6 count as by-value and need a readable size, with the long file name
        // preferred. Methods 2 to 4 are references, with the long path preferred. Any other method
        // is kOther with an empty name and size 0.
        if (method == 1 || method == 5 || method == 6) {
          kind = QXMapiAttachment::kByValue;
          if (!PropertyNumber(a.get(), mapi::PR_ATTACH_SIZE, size)) {
            complete = false;
            if (a->ReadError()) m->ReadFailed = true;
            break;
          }
          name = PropertyText(a.get(), mapi::PR_ATTACH_LONG_FILENAME);
          if (name == kPropMissing || name.empty()) name = PropertyText(a.get(), mapi::PR_ATTACH_FILENAME);
        } else if (method >= 2 && method <= 4) {
          kind = QXMapiAttachment::kByReference;
          name = PropertyText(a.get(), mapi::PR_ATTACH_LONG_PATHNAME);
          if (name == kPropMissing || name.empty()) name = PropertyText(a.get(), mapi::PR_ATTACH_PATHNAME);
        }
        if (a->ReadError()) m->ReadFailed = true;
        m->Attachments.Add(new QXMapiAttachment(number, name, size, kind));
      }
    }
    // The HTML body is read only when the attachment loop finished and there is no plain body.
    if (complete && m->Body.empty()) {
      data.clear();
      if (o->OpenStream(mapi::PR_BODY_HTML, data)) m->HtmlBody = CrLfLines(data);
    }
  } catch (const std::exception&) {
    // The provider failed: what was read stays.
    if (m) m->ReadFailed = true;
  } catch (...) {
    if (m) m->ReadFailed = true;
  }
  // A missing submit time is taken from the delivery time, then the creation time, and finally the
  // current time.
  if (m && m->Received == kPropMissing) {
    if (m->Delivered != kPropMissing) m->Received = m->Delivered;
    else if (m->Created != kPropMissing) m->Received = m->Created;
    else m->Received = TimeText(NowDateTime(), true, true);
  }
  return m;
}

// Reopens the message from its entry and writes the attachment's binary data to path. Each failed
// step, or an exception, gives false.
bool QXMapi::SaveAttachment(const QXMapiEntry& entry, int number, const std::string& path) {
  if (!Store) return false;
  try {
    uint32_t type = 0;
    std::unique_ptr<mapi::Message> msg = Store->OpenEntry(entry.Identifier, type);
    if (!msg || type != mapi::MAPI_MESSAGE) return false;
    std::unique_ptr<mapi::Attach> a = msg->OpenAttach(number);
    if (!a) return false;
    std::string data;
    if (!a->OpenStream(mapi::PR_ATTACH_DATA_BIN, data)) return false;
    return plat::fileio::WritePrivateFile(path, data, false);
  } catch (...) {
    return false;
  }
}

bool QXMapi::MessageText(const QXMapiEntry& entry, std::string& text) {
  if (!Store) return false;
  try {
    uint32_t type = 0;
    std::unique_ptr<mapi::Message> msg = Store->OpenEntry(entry.Identifier, type);
    // The RFC 822 text comes from the provider's own AsRfc822.
    return msg && type == mapi::MAPI_MESSAGE && msg->AsRfc822(text);
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Stores

QXMapiStores::QXMapiStores() {
  // A probe session on store 0 gives the count. Ok becomes true once the probe logs on, even if
  // the count is 0. The probe is destroyed before the loop, and each later session counts itself
  // again.
  Ok = false;
  int count = 0;
  {
    auto first = std::make_unique<QXMapi>();
    if (!first->Logon(0)) return;
    count = first->StoreCount();
  }
  Ok = true;
  for (int i = 0; i < count; ++i) {
    auto s = std::make_unique<QXMapi>();
    if (!s->Logon(i)) continue;
    const std::string base = s->Name;
    // Duplicate names get a numbered suffix: a second "Mail" becomes "Mail [1]", and a third
    // becomes "Mail [2]".
    for (int n = 1; Find(s->Name); ++n) s->Name = base + " [" + std::to_string(n) + "]";
    Add(s.release());
  }
}

// Lists every session whose store did not open, joined by "; ", using the store's own error when
// it has one.
std::string QXMapiStores::OpenFailures() const {
  std::string out;
  for (QXMapi* s : *this)
    if (!s->Store) {
      if (!out.empty()) out += "; ";
      // A store that failed before it could say why still counts.
      const std::string why = s->LastError();
      out += why.empty() ? s->Name + ": the store cannot be opened" : why;
    }
  return out;
}

// ---------------------------------------------------------------------------
// Item paths and times

bool IsMailStoreItem(const std::string& path) { return path.starts_with(kMailStoreRoot); }

// Slashes and backslashes become spaces so the name stays one segment of an item path.
std::string StoreNameText(std::string name) {
  for (char& c : name)
    if (c == '\\' || c == '/') c = ' ';
  return name;
}

// The store list is built lazily and dropped when it is not Ok. A found store that had opened but
// is no longer available triggers one rebuild; a store that never opened is not retried.
QXMapi* FindStore(std::unique_ptr<QXMapiStores>& stores, const std::string& name) {
  // A cached list whose store can no longer be read as it was opened (its
  // file changed or vanished) is opened anew once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!stores) {
      stores = std::make_unique<QXMapiStores>();
      if (!stores->Ok) {
        stores.reset();
        return nullptr;
      }
    }
    QXMapi* found = nullptr;
    for (QXMapi* s : *stores)
      if (s->Name == name) {
        found = s;
        break;
      }
    if (found && found->Available()) return found;
    if (attempt == 0 && found && found->Store) {
      stores.reset();
      continue;
    }
    return found && found->Available() ? found : nullptr;
  }
  return nullptr;
}

// With no list and no installed provider, each profile file is named along with the access error
// for any file that cannot be read.
std::string StoreNotFoundReason(const std::unique_ptr<QXMapiStores>& stores, const std::string& name) {
  if (!stores) {
    std::string reason = "no mail store is available";
    if (mapi::InstalledProvider()) return reason;
    // The built-in provider reads the profile's files: name them.
    const std::vector<std::string> files = mapi::profile::Files();
    if (files.empty()) return reason + " (the mail profile names no file)";
    for (size_t i = 0; i < files.size(); ++i) {
      reason += i == 0 ? ": " : "; ";
      reason += files[i];
      if (access(files[i].c_str(), R_OK) != 0) reason += ": " + std::string(std::strerror(errno));
    }
    return reason;
  }
  const std::string failures = stores->OpenFailures();
  std::string reason = "no store named \"" + name + "\" is open";
  if (!failures.empty()) reason += "; " + failures;
  return reason;
}

// Returns -1 when the store is not found, 0 when the entry text is rejected or the message cannot
// be read, and 1 with message set.
int ReadStoreItem(std::unique_ptr<QXMapiStores>& stores, const QXMapiItemPath& item, QXMapi*& store,
                  QXMapiEntry& entry, std::unique_ptr<QXMapiMessage>& message) {
  store = FindStore(stores, item.Store);
  if (!store) return -1;
  if (!entry.SetText(item.EntryText)) return 0;
  message = store->ReadMessage(entry);
  return message ? 1 : 0;
}

// For "R\Mail\Inbox\Sub\1_00AB.msg": Store is "Mail", Rest is "\Inbox\Sub\1_00AB.msg", Folder is
// "Inbox\Sub" and EntryText is "1_00AB". A path without a backslash gives an empty result.
QXMapiItemPath SplitMailStoreItem(const std::string& path) {
  QXMapiItemPath r;
  const size_t first = path.find('\\');
  if (first == std::string::npos) return r;
  const size_t second = path.find('\\', first + 1);
  r.Store = path.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  const size_t last = path.rfind('\\');
  std::string entry = path.substr(last + 1);
  const size_t dot = entry.rfind('.');
  if (dot != std::string::npos) entry.resize(dot);
  r.EntryText = std::move(entry);
  if (second != std::string::npos) {
    r.Rest = path.substr(second);
    if (last > second) r.Folder = path.substr(second + 1, last - second - 1);
  }
  return r;
}

bool MapiTimeFromText(const std::string& text, QXDateTime& value) {
  // The sentinel shows whether TextToDateTime set a value at all; value is left untouched on
  // failure.
  constexpr QXDateTime kNone = -1e12;
  QXDateTime v = kNone;
  TextToDateTime(text, v);
  if (v == kNone) return false;
  value = v;
  return true;
}
