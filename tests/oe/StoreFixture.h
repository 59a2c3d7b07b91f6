// A mailbox store for the plug-in tests: a store folder with Folders.dbx and
// three mailbox files, named in the registry as the default identity's
// store: "Inbox" (three messages), "Sent Items" (one) and "Broken" (one
// message whose text chain returns to its first block).
#pragma once

#include <string>
#include <vector>

#include "core/Qxreg.h"
#include "tests/oe/DbxBuilder.h"
#include "tests/support/TestEnv.h"

namespace dbxtest {

struct Store {
  std::string folder;
  std::vector<std::string> inbox;  // the texts of Inbox's messages
  std::string sent;
  std::string broken;
};

inline Store MakeStore(const fwtest::TestEnv& env) {
  Store s;
  s.folder = env.MakeDir("store");
  for (int i = 0; i < 3; ++i)
    s.inbox.push_back(Message("Report " + std::to_string(i), "Quarterly numbers word" + std::to_string(i) + " alpha"));
  s.sent = Message("Sent one", "Thanks for the numbers");
  s.broken = Message("Broken one", "This text goes round");
  FolderList({{"Inbox", "Inbox.dbx"}, {"Sent Items", "Sent Items.dbx"}, {"Broken", "Broken.dbx"}})
      .Save(s.folder + "/Folders.dbx");
  Mailbox({{9000, s.inbox[0]}, {12000, s.inbox[1]}, {20000, s.inbox[2]}}).Save(s.folder + "/Inbox.dbx");
  Mailbox({{0x1000, s.sent}}).Save(s.folder + "/Sent Items.dbx");
  DbxBuilder broken = Mailbox({{0x1000, s.broken}});
  broken.Put32(0x1000 + 16 + static_cast<uint32_t>(s.broken.size() / 2) + 12, 0x1000);  // second block -> first
  broken.Save(s.folder + "/Broken.dbx");
  RegWriteString(kHKCU, "Identities", "Default User ID", "{11111111-2222}");
  RegWriteString(kHKCU, "Identities\\{11111111-2222}\\Software\\Microsoft\\Outlook Express\\5.0", "Store Root",
                 s.folder);
  return s;
}

}  // namespace dbxtest
