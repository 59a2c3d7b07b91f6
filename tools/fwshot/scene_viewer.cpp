// Scene of the message viewer: one message of an in-memory mail store with
// a Cyrillic sender, a plain body and two attachments.
#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "platform/cp1251.h"
#include "DataSources/QXEMail/mapi/FakeMailStore.h"
#include "tools/fwshot/fwshot.h"
#include "viewer/Mailpane.h"
#include "viewer/TFMailpane.h"

using namespace mapi;

namespace {

// Builds one file attachment: its number, a method value of 1, its size, its long file name, and
// its bytes.
fake::Attachment FileAttachment(int num, const std::string& name, const std::string& data) {
  fake::Attachment a;
  a.props[PR_ATTACH_NUM] = fake::Long(PR_ATTACH_NUM, num);
  a.props[PR_ATTACH_METHOD] = fake::Long(PR_ATTACH_METHOD, 1);
  // The size property is taken from the data itself, so it matches the bytes stored with the
  // attachment.
  a.props[PR_ATTACH_SIZE] = fake::Long(PR_ATTACH_SIZE, static_cast<int32_t>(data.size()));
  a.props[PR_ATTACH_LONG_FILENAME] = fake::Text(PR_ATTACH_LONG_FILENAME, name);
  a.data = data;
  return a;
}

QWidget* MailpaneScene(FwShotEnv& env) {
  // The provider stays installed for the window's life: fwshot ends after
  // the picture, so it is never removed.
  static fake::MailStore provider;
  static fake::Installed installed(&provider);
  // The store's name is the first part of the path that OpenMessage is given below.
  fake::Store& st = provider.AddStore("Personal folders");
  // The id is built from a counted string so that its four leading zero bytes stay part of the
  // key; a string literal would end at the first one.
  const std::string id = std::string(4, '\0') + "MSG1";
  fake::Message& m = st.messages[id];
  m.props[PR_SUBJECT] = fake::Text(PR_SUBJECT, env.Sample("Quarterly figures", "Квартальные цифры"));
  m.props[PR_SENT_REPRESENTING_NAME] =
      fake::Text(PR_SENT_REPRESENTING_NAME, plat::Utf8ToCp1251("Иван Петров"));
  m.props[PR_DISPLAY_TO] = fake::Text(PR_DISPLAY_TO, "Ann Smith; Bob Jones");
  m.props[PR_DISPLAY_CC] = fake::Text(PR_DISPLAY_CC, "Accounts");
  m.props[PR_CLIENT_SUBMIT_TIME] = fake::Time(PR_CLIENT_SUBMIT_TIME, fake::FileTimeOf(1078650303));
  m.props[PR_BODY] = fake::Text(
      PR_BODY, env.Sample("Hello all,\r\n\r\nthe figures for the quarter are attached, with the budget.\r\n\r\nRegards\r\nIvan",
                          "Добрый день,\r\n\r\nцифры за квартал и бюджет во вложении.\r\n\r\nС уважением,\r\nИван"));
  // The two attachments are 2048 and 9000 bytes of filler.
  m.attachments.push_back(FileAttachment(0, "figures.xls", std::string(2048, 'x')));
  m.attachments.push_back(FileAttachment(1, "budget 2024.doc", std::string(9000, 'x')));

  mailpane::Opened opened;
  // The argument is the store name, a backslash, and the text form of the entry over the id's full
  // length, zero bytes included. If the message cannot be opened, there is no window.
  if (!mailpane::OpenMessage(mailpane::SplitArgument("Personal folders\\" + QXMapiEntry(id.size(), id.data()).Text),
                             opened))
    return nullptr;
  // The opened message is moved into the window, which keeps it for its lifetime.
  auto* w = new TFMailpane(opened.Store, opened.Entry, std::move(opened.Message));
  w->resize(720, 480);
  return w;
}

}  // namespace

FWSHOT_SCENE("FMailpane", "message viewer: one message with two attachments", MailpaneScene);
