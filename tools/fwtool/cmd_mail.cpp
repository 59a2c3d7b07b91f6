// fwtool mail: the mail profile (which personal-folder files are the user's
// mail stores), the stores the mail layer opens from it, and the text dump
// of one message. Names and texts are printed in UTF-8.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "DataSources/QXEMail/mapi/MailProfile.h"
#include "core/Qxkernel.h"
#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "tools/fwtool/fwtool.h"

namespace {

void PrintUtf8(const std::string& cp1251) {
  const std::string s = plat::Cp1251ToUtf8(cp1251);
  std::fwrite(s.data(), 1, s.size(), stdout);
}

// A text typed in the terminal (UTF-8) as the engine's text.
std::string EngineText(const std::string& typed) {
  return plat::IsValidUtf8(typed) ? plat::Utf8ToCp1251(typed) : typed;
}

std::string AbsolutePath(const std::string& path) {
  if (plat::path::IsAbsolute(path)) return plat::path::Normalize(path);
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return std::string();
  cwd.resize(cwd.find('\0'));
  return plat::path::Normalize(plat::path::Join(cwd, path));
}

// The list's numbers start at 1.
int MailList(const FwArgs& a) {
  if (!a.empty()) return FwUsage("mail");
  int n = 0;
  for (const std::string& f : mapi::profile::Files()) std::printf("%d\t%s\n", ++n, f.c_str());
  return 0;
}

int MailAdd(const FwArgs& a) {
  if (a.size() != 1) return FwUsage("mail");
  const std::string path = AbsolutePath(a[0]);
  switch (mapi::profile::Add(path)) {
    case 1:
      std::printf("%zu\t%s\n", mapi::profile::Files().size(), path.c_str());
      return 0;
    case 0:
      std::fprintf(stderr, "fwtool mail: '%s' is in the profile already\n", path.c_str());
      return 0;
    default:
      std::fprintf(stderr, "fwtool mail: '%s' is not a file, or the profile could not be written\n", a[0].c_str());
      return 1;
  }
}

int MailRemove(const FwArgs& a) {
  if (a.size() != 1) return FwUsage("mail");
  const int n = StrToIntDef(a[0], 0);
  if (n < 1 || !mapi::profile::Remove(static_cast<size_t>(n - 1))) {
    std::fprintf(stderr, "fwtool mail: no store %s in the profile (see fwtool mail list)\n", a[0].c_str());
    return 1;
  }
  return 0;
}

bool OpenStores(QXMapiStores& stores) {
  if (stores.Ok) return true;
  // The profile's files that could not be read say why.
  const std::string why = StoreNotFoundReason(nullptr, std::string());
  std::fprintf(stderr, "fwtool mail: %s (fwtool mail list, fwtool mail add FILE)\n", FwEscapeControls(why, true).c_str());
  return false;
}

// Each store by the unique name that item paths and the viewer use; a store
// whose file could not be read is shown by its position, its reason goes to
// stderr, and the command fails.
int MailStores(const FwArgs& a) {
  if (!a.empty()) return FwUsage("mail");
  QXMapiStores stores;
  if (!OpenStores(stores)) return 1;
  int rc = 0;
  for (QXMapi* s : stores) {
    if (!s->Store) {
      std::printf("(store %d could not be read)\n", s->StoreIndex + 1);
      std::fprintf(stderr, "fwtool mail: store %d cannot be opened: %s\n", s->StoreIndex + 1,
                   FwEscapeControls(s->LastError(), true).c_str());
      rc = 1;
      continue;
    }
    PrintUtf8(s->Name);
    std::printf("\n");
  }
  return rc;
}

// STORE\ENTRY, as the message viewer takes it: the store's unique name, "\"
// and the message's entry text.
int MailDump(const FwArgs& a) {
  if (a.size() != 1) return FwUsage("mail");
  const std::string arg = EngineText(a[0]);
  const size_t sep = arg.find('\\');
  const std::string name = arg.substr(0, sep);
  const std::string entry_text = sep == std::string::npos ? std::string() : arg.substr(sep + 1);
  std::unique_ptr<QXMapiStores> stores;
  QXMapi* store = FindStore(stores, name);
  if (!store) {
    std::fprintf(stderr, "fwtool mail: no store '%s' (see fwtool mail stores)\n", a[0].substr(0, a[0].find('\\')).c_str());
    return 1;
  }
  QXMapiEntry entry;
  std::unique_ptr<QXMapiMessage> message;
  if (entry.SetText(entry_text)) message = store->ReadMessage(entry);
  if (!message) {
    std::fprintf(stderr, "fwtool mail: no message '%s' in that store\n", entry_text.c_str());
    return 1;
  }
  PrintUtf8(message->AsText());
  return 0;
}

struct Subcommand {
  const char* word;
  int (*fn)(const FwArgs&);
};
const Subcommand kSubcommands[] = {
    {"list", MailList}, {"add", MailAdd}, {"remove", MailRemove}, {"stores", MailStores}, {"dump", MailDump},
};

int RunMail(const FwArgs& a) {
  if (a.empty()) return FwUsage("mail");
  for (const Subcommand& s : kSubcommands)
    if (a[0] == s.word) return s.fn(FwArgs(a.begin() + 1, a.end()));
  return FwUsage("mail");
}

FWTOOL_COMMAND("mail",
               "mail add FILE | mail list | mail remove N | mail stores | mail dump 'STORE\\ENTRY'\n"
               "        (the mail profile's personal-folder files, numbered from 1; the stores opened from it by\n"
               "        their unique names; the text dump of one message; UTF-8)",
               RunMail);

}  // namespace

std::string FwMailPlace(const std::string& typed) {
  std::string place = EngineText(typed);
  while (place.size() > 1 && place.back() == '\\') place.pop_back();
  const std::string root = kMailStoreRoot;
  if (place.compare(0, root.size(), root) != 0 || (place.size() > root.size() && place[root.size()] != '\\')) {
    std::fprintf(stderr, "fwtool zone: a mail place starts with 'Microsoft Outlook\\': '%s'\n", typed.c_str());
    return std::string();
  }
  if (place == root) return place + "\\";
  // The place must be a row of its parent's folder listing.
  const std::string parent = place.substr(0, place.rfind('\\'));
  QXKernel kernel(DefaultKernelConfig());
  const int conn = kernel.Connect("Kernel");
  const int r = conn ? kernel.ExecSQL(conn, "SELECT * FROM QXOutlookMapi.tbDescs WHERE Name=? AND Type=?",
                                      QXStrings{parent, "DIRECTORY"})
                     : 0;
  bool found = false;
  QXDataSet* set = nullptr;
  if (r > 1000 && kernel.Fetch(r, &set) && set)
    for (; !set->Eof() && !found; set->Next()) found = set->FieldText("Desc") == place;
  if (r > 1000) kernel.CloseHandle(r);
  if (conn) kernel.Disconnect(conn);
  if (!found) {
    std::fprintf(stderr, "fwtool zone: no mail store or folder '%s' (see fwtool mail stores)\n", typed.c_str());
    return std::string();
  }
  return place;
}
