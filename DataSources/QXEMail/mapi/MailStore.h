// The mail-store provider interface: what the mail code needs of message
// stores (sessions, the stores table, stores, folders with their tables,
// messages, attachments, their properties and property streams), at the
// level Qxmapi uses it. Without an installed provider the built-in one over
// personal-folder files (PffProvider.h) is used; tests install an in-memory
// one. Property tags keep the numbers of the outside stores (type in the low
// 16 bits); texts are Windows-1251.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"

namespace mapi {

// Property types (low 16 bits of a tag).
inline constexpr uint32_t PT_LONG = 0x0003;
inline constexpr uint32_t PT_SYSTIME = 0x0040;
inline constexpr uint32_t PT_STRING8 = 0x001E;
inline constexpr uint32_t PT_BINARY = 0x0102;
inline constexpr uint32_t PropType(uint32_t tag) { return tag & 0xFFFFu; }

// Property tags the mail code reads.
inline constexpr uint32_t PR_SENT_REPRESENTING_NAME = 0x0042001E;
inline constexpr uint32_t PR_DISPLAY_TO = 0x0E04001E;
inline constexpr uint32_t PR_DISPLAY_CC = 0x0E03001E;
inline constexpr uint32_t PR_DISPLAY_BCC = 0x0E02001E;
inline constexpr uint32_t PR_SUBJECT = 0x0037001E;
inline constexpr uint32_t PR_MESSAGE_SIZE = 0x0E080003;
inline constexpr uint32_t PR_CLIENT_SUBMIT_TIME = 0x00390040;
inline constexpr uint32_t PR_CREATION_TIME = 0x30070040;
inline constexpr uint32_t PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
inline constexpr uint32_t PR_BODY = 0x1000001E;
inline constexpr uint32_t PR_BODY_HTML = 0x1013001E;
inline constexpr uint32_t PR_MESSAGE_CLASS = 0x001A001E;
inline constexpr uint32_t PR_ATTACH_NUM = 0x0E210003;
inline constexpr uint32_t PR_ATTACH_METHOD = 0x37050003;
inline constexpr uint32_t PR_ATTACH_SIZE = 0x0E200003;
inline constexpr uint32_t PR_ATTACH_LONG_FILENAME = 0x3707001E;
inline constexpr uint32_t PR_ATTACH_FILENAME = 0x3704001E;
inline constexpr uint32_t PR_ATTACH_LONG_PATHNAME = 0x370D001E;
inline constexpr uint32_t PR_ATTACH_PATHNAME = 0x3708001E;
inline constexpr uint32_t PR_ATTACH_DATA_BIN = 0x37010102;
inline constexpr uint32_t PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
inline constexpr uint32_t PR_DISPLAY_NAME = 0x3001001E;
inline constexpr uint32_t PR_ENTRYID = 0x0FFF0102;
inline constexpr uint32_t PR_RECORD_KEY = 0x0FF90102;
inline constexpr uint32_t PR_LAST_MODIFICATION_TIME = 0x30080040;
inline constexpr uint32_t PR_MESSAGE_FLAGS = 0x0E070003;
inline constexpr uint32_t PR_ACCESS = 0x0FF40003;
inline constexpr uint32_t PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E;
inline constexpr uint32_t PR_SENT_REPRESENTING_EMAIL_ADDRESS = 0x0065001E;

// Object types an entry opens as.
inline constexpr uint32_t MAPI_FOLDER = 3;
inline constexpr uint32_t MAPI_MESSAGE = 5;

// Logon flags.
inline constexpr uint32_t MAPI_NEW_SESSION = 0x2;
inline constexpr uint32_t MAPI_EXTENDED = 0x20;
inline constexpr uint32_t MAPI_USE_DEFAULT = 0x40;
inline constexpr uint32_t MAPI_NO_MAIL = 0x8000;

// One property value; which member holds it follows the tag's type:
// PT_LONG Long, PT_SYSTIME FileTime (100 ns units since 1601, UTC),
// PT_STRING8 and PT_BINARY Bytes.
struct PropValue {
  uint32_t Tag = 0;
  int32_t Long = 0;
  uint64_t FileTime = 0;
  std::string Bytes;
};
using Row = std::vector<PropValue>;

// An object with properties.
class PropObject {
 public:
  virtual ~PropObject() = default;
  // One property; false when the object does not have it.
  virtual bool GetProp(uint32_t tag, PropValue& value) = 0;
  // A property's whole content read as a stream; false when it cannot be
  // opened.
  virtual bool OpenStream(uint32_t tag, std::string& data) = 0;
  // True once a property the object has could not be read (damage), as
  // opposed to one it lacks.
  virtual bool ReadError() { return false; }
};

class Attach : public PropObject {};

class Message : public PropObject {
 public:
  // Every row of the attachment table; false when it cannot be read.
  virtual bool AttachmentTable(std::vector<Row>& rows) = 0;
  virtual std::unique_ptr<Attach> OpenAttach(int32_t number) = 0;
  // The whole message as an Internet message (RFC 822, MIME) that mail
  // readers open; false when the provider cannot write one.
  virtual bool AsRfc822(std::string&) { return false; }
};

// A folder. Its tables answer one row per subfolder (hierarchy) or message
// (contents), each row PR_ENTRYID, PR_DISPLAY_NAME (a message's subject),
// PR_MESSAGE_SIZE and PR_LAST_MODIFICATION_TIME, where the item has them.
// A table that cannot be read whole answers false, never fewer rows.
class Folder : public PropObject {
 public:
  virtual bool HierarchyTable(std::vector<Row>& rows) = 0;
  virtual bool ContentsTable(std::vector<Row>& rows) = 0;
};

class MsgStore : public PropObject {
 public:
  // Opens the entry with that identifier; type tells what it is. Only a
  // message comes back as an object.
  virtual std::unique_ptr<Message> OpenEntry(const std::string& entryid, uint32_t& type) = 0;
  // Opens a folder by its entry identifier; null when it is not one.
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& entryid) = 0;
  // The entry identifier of the folder that receives new mail; false when
  // the store names none.
  virtual bool GetReceiveFolder(std::string& entryid) = 0;
  // False once the store can no longer be read as it was opened (its file
  // vanished or changed, or a read was stopped); every call then fails.
  virtual bool Available() { return true; }
  // The flag that stops long reads of this store while it is set (null:
  // none). The caller keeps it alive while it is set.
  virtual void SetCancelFlag(const std::atomic<bool>*) {}
  // Why the last call that failed on this store failed (the file, what was
  // read and the reader's own words); empty when nothing failed or the
  // provider cannot say.
  virtual std::string LastError() { return std::string(); }
};

class Session {
 public:
  virtual ~Session() = default;
  // At most max_rows rows of the message stores table (the store's entry
  // identifier in the first column); false on failure.
  virtual bool StoresTable(size_t max_rows, std::vector<Row>& rows) = 0;
  virtual std::unique_ptr<MsgStore> OpenMsgStore(const std::string& entryid) = 0;
  virtual void Logoff() = 0;
  // Why the last OpenMsgStore that failed failed; empty when it cannot say.
  virtual std::string LastError() { return std::string(); }
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual plat::com::HRESULT Initialize() = 0;
  virtual void Uninitialize() = 0;
  // A new session of the default profile.
  virtual plat::com::HRESULT Logon(uint32_t flags, std::unique_ptr<Session>& session) = 0;
};

// The provider this process uses (null: none installed). The caller keeps
// it alive while installed; installing replaces the previous one for
// sessions created afterwards.
void InstallProvider(Provider* provider);
Provider* InstalledProvider();

}  // namespace mapi
