// The built-in mail-store provider: the personal-folder files (.pst, and .ost
// where the library reads them) that the mail profile lists, read with
// libpff. The stores table is the profile's files (at most max_rows rows);
// entry identifiers have the outside stores' shape (four flag bytes, the
// store's 16-byte record key, the item's 32-bit identifier little-endian);
// 16-bit texts are answered under the 8-bit tags, converted to Windows-1251.
// An embedded message's data is an RFC 822 message built from its item.
#pragma once

#include <string>

#include "DataSources/QXEMail/mapi/MailStore.h"

namespace mapi {

class PffProvider : public Provider {
 public:
  // S_OK when the profile names at least one readable file, else E_FAIL.
  plat::com::HRESULT Initialize() override;
  void Uninitialize() override {}
  // A session over the profile as it is now.
  plat::com::HRESULT Logon(uint32_t flags, std::unique_ptr<Session>& session) override;
};

// The one built-in provider of this library.
Provider& BuiltinProvider();

// Opens one personal-folder file as a store, outside any profile (tests and
// the fuzz target); null when the file cannot be read as one. error gets
// the library's reason.
std::unique_ptr<MsgStore> OpenPffStore(const std::string& path, std::string* error = nullptr);

// The RFC 822 text of an embedded message of a store, as the provider gives
// it for an attachment of method 5 (tests). Limits: nested messages up to
// kMaxEmbeddedDepth deep.
inline constexpr int kMaxEmbeddedDepth = 4;

}  // namespace mapi
