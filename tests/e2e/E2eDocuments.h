// The documents folder of the end-to-end test's user: plain texts (ASCII,
// and Cyrillic in UTF-8, Windows-1251 and KOI8-R), HTML, RTF, Word, a
// spreadsheet and messages. Texts are written here; the office files and
// one message are the converters' own fixtures. The queries of the steps
// are chosen against these words.
#pragma once

#include <string>
#include <vector>

#include "tests/support/Iconv.h"
#include "tests/support/TestEnv.h"

namespace e2e {

struct Document {
  std::string name;
  std::string text;     // UTF-8 text, converted to charset; or
  std::string charset;  // "" for the text as it stands
  std::string fixture;  // a file under tests/fixtures

  std::string Bytes() const {
    if (!fixture.empty()) return fwtest::TestEnv::ReadFile(fwtest::Fixture(fixture));
    return charset.empty() ? text : fwtest::Iconv(text, "UTF-8", charset.c_str());
  }
};

// The Cyrillic query word, found in the UTF-8 and Windows-1251 texts, the
// KOI8-R page and the UTF-8 message.
inline const char* kCyrillicWord = "черника";
// A saved message whose subject (not its body) holds kSubjectWord.
inline const char* kSubjectWord = "wombat";
inline const char* kSubjectMessage = "census.eml";
// A saved message with an attachment: kAttachmentWord is only in the
// attachment, so the first zone finds it only when it reads attachments.
inline const char* kAttachmentWord = "axolotl";
inline const char* kAttachmentMessage = "minutes.eml";
// A file in the home folder itself, outside every place of the first zone.
inline const char* kStrayName = "stray-notes.txt";
inline const char* kStrayText = "A quokka and a wombat outside the documents folder.\n";

// A text two long names below the documents folder (no blank nor hyphen
// where a line could break): the wizard shows its path while it reads it.
inline std::string LongPathDocument() {
  std::string folder, file;
  for (int i = 0; i < 16; ++i) folder += "KumquatNotes";
  for (int i = 0; i < 30; ++i) file += "Kumquat";
  return folder + "/" + file + ".txt";
}

inline std::vector<Document> FixtureDocuments() {
  return {
      {LongPathDocument(), "Kumquat preserves, in a folder deep down.\n", "", ""},
      {"notes.txt", "The quokka ate marmalade in the garden.\nMinutes of the budget meeting.\n", "", ""},
      {"habitat.txt", "Quokka habitat plan: heliotrope beds along the path.\n", "", ""},
      {"zebra.txt", "A zebra crossing near the quokka enclosure.\n", "", ""},
      {"ягоды-utf8.txt", "Черника и брусника: отчёт о сборе ягод.\n", "", ""},
      {"cp1251.txt", "Черника созрела в июле; отчёт о сборе.\n", "WINDOWS-1251", ""},
      {"koi8.txt", "Черника на болоте, отчёт садовника.\n", "KOI8-R", ""},
      {"koi8.html",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
       "<title>Черника</title></head><body><p>Черника в лесу.</p></body></html>\n",
       "KOI8-R", ""},
      {"page.html", "", "", "converters/meta_utf8.html"},
      {"letter.rtf", "", "", "converters/cyrillic.rtf"},
      {"report.doc", "", "", "office/cyrillic.doc"},
      {"sheet.xls", "", "", "excel/example97.xls"},
      {"cp1251.eml", "", "", "mime/cp1251_8bit.eml"},
      {"berries.eml",
       "From: anna@example.com\r\nTo: boris@example.com\r\nSubject: =?utf-8?b?0K/Qs9C+0LTRiw==?=\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
       "Черника уже созрела. The quokka says hello.\r\n",
       "", ""},
      {kSubjectMessage,
       "From: anna@example.com\r\nTo: boris@example.com\r\nSubject: Wombat census\r\n"
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
       "Seven counted near the creek.\r\n",
       "", ""},
      {kAttachmentMessage,
       "From: anna@example.com\r\nTo: boris@example.com\r\nSubject: Pond minutes\r\n"
       "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
       "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe minutes are attached.\r\n"
       "--b1\r\nContent-Type: text/plain; name=\"pond.txt\"\r\n"
       "Content-Disposition: attachment; filename=\"pond.txt\"\r\n\r\nAn axolotl lives in the pond.\r\n"
       "--b1--\r\n",
       "", ""},
  };
}

}  // namespace e2e
