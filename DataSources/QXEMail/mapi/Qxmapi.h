// Qxmapi: the system's thin layer over the mail-store provider. One session
// per message store (with unique store names), entry identifiers as
// printable entry texts and back, one message read into plain texts with its
// attachments, an attachment saved to a file, and a message as a text dump.
// Also the mail-store item path "Microsoft Outlook\<store>\<folder>\<entry>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DataSources/QXEMail/mapi/MailStore.h"
#include "core/Qxlog.h"
#include "core/Qxobject.h"
#include "core/Qxtext.h"

// Text of a property that is missing, and of one of a type not shown.
inline constexpr const char* kPropMissing = "<PROP is not exists>";
inline constexpr const char* kPropUnsupported = "<Type not supported>";
// The first component of every mail-store item path.
inline constexpr const char* kMailStoreRoot = "Microsoft Outlook";

// Binding of the installed provider: LoadMapi initialises it (E_FAIL when
// none is installed), UnloadMapi uninitialises it and forgets it. Sessions
// count themselves: the first binds, the last unbinds.
plat::com::HRESULT LoadMapi();
void UnloadMapi();
bool MapiBound();
void MapiSessionAddRef(bool& counted);
void MapiSessionRelease(bool& counted);

// An entry identifier and its entry text: the identifier's first four bytes
// as a signed little-endian decimal number, "_", then two hexadecimal
// digits per identifier byte taken from the bytes after those four (the
// last four digit pairs are filler).
class QXMapiEntry : public QXObject {
 public:
  QXMapiEntry() = default;
  explicit QXMapiEntry(const std::string& text) { SetText(text); }
  // A copy of count identifier bytes.
  QXMapiEntry(size_t count, const void* identifier);

  // False (and no identifier) when the flags part is not a decimal number,
  // or the digits are not an even number of hexadecimal digits, at most
  // kMaxDigits of them.
  bool SetText(const std::string& text);
  void MakeText();
  bool HasIdentifier() const { return Valid; }

  static constexpr size_t kMaxDigits = 1022;

  std::string Text;
  std::string Identifier;  // its size is the byte count
  bool Valid = false;
};

class QXMapiAttachment : public QXObject {
 public:
  // Kinds (Flags).
  static constexpr int kByReference = 0;
  static constexpr int kByValue = 1;
  static constexpr int kOther = 2;

  QXMapiAttachment(int number, const std::string& name, int size, int kind) : QXObject(number, name), Size(size) {
    Flags = kind;
  }
  int Size = 0;
};

using QXMapiAttachments = QXClassAdapter<QXMapiAttachment>;

class QXMapiMessage : public QXMapiEntry {
 public:
  explicit QXMapiMessage(const std::string& text) : QXMapiEntry(text) {}

  // The text dump; its length is the message's document size.
  std::string AsText() const;

  std::string From, To, CC, BCC, Subject, Organization, Size, Received, Created, Delivered, Body, HtmlBody, Class;
  QXMapiAttachments Attachments;
  // The store failed while the message was read (its attachment table or an
  // attachment could not be read): the attachments are not all there.
  bool ReadFailed = false;
};

// One session with one opened message store; Name is the store's display
// name.
class QXMapi : public QXObject {
 public:
  QXMapi();
  ~QXMapi() override;
  QXMapi(const QXMapi&) = delete;
  QXMapi& operator=(const QXMapi&) = delete;

  static constexpr uint32_t kLogonFlags =
      mapi::MAPI_NO_MAIL | mapi::MAPI_USE_DEFAULT | mapi::MAPI_EXTENDED | mapi::MAPI_NEW_SESSION;
  // Rows of the stores table that are looked at.
  static constexpr size_t kMaxStores = 100;

  bool Logon(int storeIndex);
  void Logoff();
  int StoreCount();
  void OpenStore(int storeIndex);
  // A property as text: decimal for numbers, the text for texts, the local
  // date and time ("2004.03.07", "9:05:03" or both) for times; kPropMissing
  // or kPropUnsupported otherwise.
  static std::string PropertyText(mapi::PropObject* object, uint32_t tag);
  std::unique_ptr<QXMapiMessage> ReadMessage(const QXMapiEntry& entry);
  // The store's name, "\" and the display name of the folder that receives
  // its new mail (empty after the "\" when that folder cannot be opened);
  // empty when there is no store or it names no receive folder.
  std::string ReceiveFolderPath();
  // An open store that can still be read as it was opened.
  bool Available();
  // Why the last read of this store failed, or why it could not be opened
  // (the file and the reader's words); empty when it cannot say.
  std::string LastError();
  bool SaveAttachment(const QXMapiEntry& entry, int number, const std::string& path);
  // The message as an Internet message (RFC 822, MIME) that mail readers
  // open, as the provider writes it; false when it cannot.
  bool MessageText(const QXMapiEntry& entry, std::string& text);

  std::unique_ptr<mapi::Session> Session;
  std::unique_ptr<mapi::MsgStore> Store;
  std::unique_ptr<QXMapiEntry> Root;
  int StoreIndex = 0;
  QXLog Log;

 private:
  bool counted_ = false;
  std::string open_error_;
};

// One session per message store of the default profile; Ok tells whether
// the provider could be reached at all.
class QXMapiStores : public QXClassAdapter<QXMapi> {
 public:
  QXMapiStores();
  // Why stores of the profile could not be opened, one reason per store
  // joined by "; "; empty when every store opened.
  std::string OpenFailures() const;
  bool Ok = false;
};

// The parts of an item path "Microsoft Outlook\<store>\<folder path>\<entry
// text>[.ext]".
struct QXMapiItemPath {
  std::string Store;
  std::string Folder;     // may be empty
  std::string EntryText;  // the last component without its extension
  std::string Rest;       // everything after the store name
};
bool IsMailStoreItem(const std::string& path);
// A store's display name as the list carries it: "\" and "/" become blanks,
// so item paths (cut at "\", parts at "//") and the viewer's argument stay
// cuttable.
std::string StoreNameText(std::string name);
// The session of the store named name, opening the list when there is none;
// a cached list whose store can no longer be read is opened anew once. Null
// when the mail store or that store is not available.
QXMapi* FindStore(std::unique_ptr<QXMapiStores>& stores, const std::string& name);
// Why FindStore found no store of that name: the profile's stores that could
// not be opened, or that there is no mail store at all.
std::string StoreNotFoundReason(const std::unique_ptr<QXMapiStores>& stores, const std::string& name);
QXMapiItemPath SplitMailStoreItem(const std::string& path);

// The message an item names, read through stores (opened on first use and
// kept; dropped again when the provider cannot be reached, so the next item
// tries anew). Answers -1 when the mail store or the named store is not
// available, 0 when the entry cannot be read, 1 with store, entry and
// message set.
int ReadStoreItem(std::unique_ptr<QXMapiStores>& stores, const QXMapiItemPath& item, QXMapi*& store,
                  QXMapiEntry& entry, std::unique_ptr<QXMapiMessage>& message);

// A local date-time value read back from the text PropertyText wrote for a
// time; false when the text is not one.
bool MapiTimeFromText(const std::string& text, QXDateTime& value);
