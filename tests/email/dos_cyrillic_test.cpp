// Mail in DOS Cyrillic (code page 866), declared by each name mail gives it,
// in a zone: its body, in every transfer encoding, and its subject, an
// encoded word, are found by their words.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charset/MimeDecoders.h"
#include "core/Qxchain.h"
#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "tests/support/Iconv.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace {

std::string Dos(const std::string& utf8) { return fwtest::Iconv(utf8, "UTF-8", "CP866"); }

// Every byte from 0x80 up, the "=" and the blank as "=XX".
std::string QuotedPrintable(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == '=' || c == ' ') {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

struct Message {
  const char* file;
  const char* charset;   // as declared, in the body's Content-Type and the subject's encoded word
  const char* transfer;  // of the body
  char word_encoding;    // of the subject's encoded word: B or Q
  const char* subject;   // UTF-8
  const char* body;      // UTF-8
};

const Message kMessages[] = {
    {"ibm866.eml", "ibm866", "8bit", 'B', "Смета ремонта", "Кирпич привезли во вторник"},
    {"cp866.eml", "CP866", "quoted-printable", 'Q', "Накладная склада", "Цемент закончился в пятницу"},
    {"866.eml", "866", "base64", 'B', "Поставка бумаги", "Доски сложены под навесом"},
    {"x-cp866.eml", "x-cp866", "8bit", 'Q', "Отпуск летом", "Гвозди лежат в ящике"},
    {"csibm866.eml", "csIBM866", "quoted-printable", 'B', "Заявка снабжения", "Краска высохла за ночь"},
};

std::string MessageText(const Message& m) {
  const std::string subject = Dos(m.subject), body = Dos(m.body) + "\r\n";
  std::string encoded_subject = "=?" + std::string(m.charset) + "?" + m.word_encoding + "?";
  if (m.word_encoding == 'B') {
    encoded_subject += mime::EncodeBase64(subject);
  } else {
    std::string q = QuotedPrintable(subject);
    for (size_t at; (at = q.find("=20")) != std::string::npos;) q.replace(at, 3, "_");
    encoded_subject += q;
  }
  encoded_subject += "?=";
  const std::string transfer = m.transfer;
  const std::string content = transfer == "base64" ? mime::EncodeBase64(body) + "\r\n"
                              : transfer == "quoted-printable" ? QuotedPrintable(body)
                                                               : body;
  return "From: clerk@example.ru\r\nTo: office@example.ru\r\nSubject: " + encoded_subject +
         "\r\nDate: Tue, 5 Mar 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=" + m.charset + "\r\nContent-Transfer-Encoding: " + transfer +
         "\r\n\r\n" + content;
}

class DosCyrillicMailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    docs_ = env_->MakeDir("docs");
    for (const Message& m : kMessages) {
      ASSERT_FALSE(Dos(m.body).empty()) << m.file;
      env_->WriteFile(std::string("docs/") + m.file, MessageText(m));
    }
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    ASSERT_TRUE(dm_->CreateBase("Dos", env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs_);
    ASSERT_TRUE(dm_->SetZoneDescriptors("Dos", include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* h = settings.FindSourceForType(".EML");
    ASSERT_NE(h, nullptr);
    settings.Selection.Add(h->Name, ".EML")->Flags = h->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Dos")->Path));
    ASSERT_TRUE(dm_->UpdateZone("Dos"));
  }
  static void TearDownTestSuite() {
    TheDataModule = nullptr;
    dm_.reset();
    delete env_;
  }

  // The message files a query (typed in UTF-8) finds, sorted.
  static std::vector<std::string> Find(const std::string& query) {
    return fwtest::FoundFirstHops(*dm_, "Dos", plat::Utf8ToCp1251(query), docs_);
  }

  static fwtest::TestEnv* env_;
  static std::string docs_;
  static std::unique_ptr<QXDataModule> dm_;
};

fwtest::TestEnv* DosCyrillicMailTest::env_ = nullptr;
std::string DosCyrillicMailTest::docs_;
std::unique_ptr<QXDataModule> DosCyrillicMailTest::dm_;

}  // namespace

TEST_F(DosCyrillicMailTest, EveryNameOfTheCodePageReadsAsIt) {
  EXPECT_EQ(dm_->LastRun.Added, static_cast<int>(std::size(kMessages)));
  EXPECT_EQ(dm_->LastRun.Failed, 0);
  for (const Message& m : kMessages) {
    SCOPED_TRACE(m.file);
    const std::vector<std::string> it{m.file};
    const std::string subject = m.subject, body = m.body;
    const std::string subject_word = subject.substr(0, subject.find(' '));
    const std::string body_word = body.substr(0, body.find(' '));
    // A word of the subject, of the body; the body's phrase; the subject
    // as a phrase in its field.
    EXPECT_EQ(Find("SUBJ:" + subject_word), it);
    EXPECT_EQ(Find(body_word), it);
    EXPECT_EQ(Find("\"" + body + "\""), it);
    EXPECT_EQ(Find("SUBJ:\"" + subject + "\""), it);
  }
}
