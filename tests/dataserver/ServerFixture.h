// Helpers of the word index server tests: a subject area with a word
// breaker built in memory, a zone folder, and a server connection driven
// through its data-source interface.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataSources/QXComDS4/server/Qxdataserver.h"
#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace dstest {

// The capital Cyrillic letters below 0xC0 and their small forms, which the
// shipped dictionary makes word letters.
inline const std::string kCyrillicSymbols =
    "\x80\x81\x83\x8a\x8c\x8d\x8e\x8f\x90\x9a\x9c\x9d\x9e\x9f\xa1\xa2\xa3\xa5\xa8\xaa\xaf\xb2\xb3\xb4\xb8\xba\xbc\xbd"
    "\xbe\xbf";

// Fields: TXT (RID 2), NAME (RID 6), SUBJ (RID 11) of IID 1; KEY (RID 17) a
// whole value; FOLDER (RID 8) of IID 2. DATE is stored, not indexed.
inline std::unique_ptr<QXSubjectArea> MakeArea(const std::string& stop = "", const std::string& endings = "",
                                               int max_word_len = 32) {
  auto sa = std::make_unique<QXSubjectArea>("");
  sa->Recs.AddDefinition(2, 1, RF_INDEX | RF_STORE, "TXT", "Text");
  sa->Recs.AddDefinition(3, 1, RF_STORE, "DATE", "Date");
  sa->Recs.AddDefinition(6, 1, RF_INDEX | RF_STORE, "NAME", "Name");
  sa->Recs.AddDefinition(11, 1, RF_INDEX | RF_STORE, "SUBJ", "Subject");
  sa->Recs.AddDefinition(17, 1, RF_INDEX | RF_NOTPARSE, "KEY", "Sign");
  sa->Recs.AddDefinition(8, 2, RF_INDEX | RF_STORE, "FOLDER", "Folder");
  sa->Indexes.AddDefinition(0, 1, 0, "WORDS", "Words");
  sa->Indexes.AddDefinition(0, 2, 0, "PLACES", "Places");
  QXDictionaryTexts t;
  t.DictIni = "[Dictionary]\nMinWordLen=1\nMaxWordLen=" + std::to_string(max_word_len) +
              "\nFlags=0\nWildChar=*\nAllowDelimiters=-\nAllowSymbols=" + kCyrillicSymbols + "\n";
  t.StopWords = stop;
  t.Endings = endings;
  sa->WordBreaker = std::make_unique<QXWordsAdapter>("", t);
  return sa;
}

inline const QXRecString* Def(const QXSubjectArea& sa, const std::string& name) {
  for (const QXRecString* d : sa.Recs)
    if (d->Name == name) return d;
  return nullptr;
}

struct Doc {
  uint32_t id = 0;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The bytes of a file, or "<missing>".
inline std::string Bytes(const std::string& path) {
  std::string s;
  return plat::fileio::ReadFile(path, s) == plat::fileio::IoStatus::Ok ? s : std::string("<missing>");
}

// The checks of a block's files made anew from their bytes, as a writer
// keeps them: a test that forges a node or chunk then meets the server's
// walk, not the check. The stamp follows the files' lengths (the lengths of
// the last close too, so that the block reads as closed so).
inline void MakeChecksOf(const std::string& base, uint32_t chunk_size = 40) {
  using namespace qxserver;
  std::string ind = Bytes(base + ".IND"), cnk = Bytes(base + ".CNK");
  for (size_t at = kHeaderSize; at + kNodeSize <= ind.size(); at += kNodeSize) SealNode(ind.data() + at);
  std::string sums = EncodeSumsHeader(chunk_size);
  for (size_t at = kHeaderSize; at + chunk_size <= cnk.size(); at += chunk_size) {
    char v[kSumSize];
    EncodeFixed32(v, ChunkCheck(cnk.data() + at, chunk_size));
    sums.append(v, kSumSize);
  }
  const auto il = static_cast<uint32_t>(ind.size()), cl = static_cast<uint32_t>(cnk.size());
  EncodeBlockLengths(ind.data(), il, cl);
  EncodeChecksStamp(ind.data(), ChecksStamp{il, cl, chunk_size});
  plat::fileio::WriteFileAtomic(base + ".IND", ind);
  plat::fileio::WriteFileAtomic(base + ".SUM", sums);
}

// One connection of a server object to a zone.
class Conn {
 public:
  // The parameter key is that of vendor: "Fernwhistle" the installation's,
  // "Nobody" none (the documented defaults), another one SOFTWARE\<vendor>\P\1.
  // params and flags, when given, replace what Connect read.
  Conn(const std::string& ini, QXSubjectArea* sa, const QXServerParams* params = nullptr, int flags = -1,
       const std::string& vendor = "Nobody")
      : sa_(sa) {
    s = new QXDataServerImpl();
    const std::string product = vendor == "Fernwhistle" ? "Name=Fernwhistle\nVersion=4.0" : "Name=P\nVersion=1";
    const std::string text = "Vendor=" + vendor + "\n" + product + "\nUserRegKey=HKCU\nAlias=" + ini;
    EXPECT_EQ(s->Connect(text.c_str()), 1);
    if (params) s->SetParams(*params);
    if (flags >= 0) s->SetServerFlags(static_cast<uint32_t>(flags));
  }
  ~Conn() { Close(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void Close() {
    if (!s) return;
    s->Disconnect();
    s->Release();
    s = nullptr;
  }

  int Insert(const Doc& d, bool with_idd = true) {
    QXDataSet set("Z");
    set.Command = CMD_INSERT;
    set.SubjectArea = sa_;
    if (with_idd) set.Params->AddField("IDD", std::to_string(d.id));
    set.RData = new QXRecBlock("RData");
    for (const auto& [name, text] : d.fields) {
      QXRecString* f = set.RData->AddField(name, text);
      if (const QXRecString* def = Def(*sa_, name)) f->SetIds(def->RID, def->IID, def->Flags | FIELD_RDATA);
    }
    return s->Execute(&set);
  }

  // SELECT of one record condition name:word; ids and weights in answer order.
  int Select(const std::string& name, const std::string& word, std::vector<std::pair<uint32_t, uint32_t>>* out) {
    QXDataSet set("Z");
    set.Command = CMD_SELECT;
    set.SubjectArea = sa_;
    set.Params->AddField("IDD", "");
    QXRecString* c = set.Where->AddField(name, word);
    if (const QXRecString* def = Def(*sa_, name)) c->SetIds(def->RID, def->IID, def->Flags | FIELD_RDATA);
    else c->Flags |= FIELD_RDATA;
    const int r = s->Execute(&set);
    if (out) {
      out->clear();
      if (set.IDs)
        for (uint32_t e : set.IDs->Entries()) out->push_back({e & kIdMask, e >> 24});
    }
    return r;
  }
  // UPDATE Server.tbJournal with Action=action (and Tx=tx when given).
  int Journal(const std::string& action, const std::string& tx = std::string()) {
    QXDataSet set("Z");
    set.Command = CMD_UPDATE;
    set.Table = "tbJournal";
    set.SubjectArea = sa_;
    set.Params->AddField("Journal", "");
    set.Where->AddField("Action", action);
    if (!tx.empty()) set.Where->AddField("Tx", tx);
    return s->Execute(&set);
  }
  // The ids a SELECT answers, in order.
  std::vector<uint32_t> Ids(const std::string& name, const std::string& word) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    Select(name, word, &v);
    std::vector<uint32_t> ids;
    for (const auto& p : v) ids.push_back(p.first);
    return ids;
  }

  QXDataServerImpl* s = nullptr;

 private:
  QXSubjectArea* sa_;
};

class DataServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sa_ = MakeArea();
    zone_ = env_.MakeDir("zone");
    ini_ = plat::path::Join(zone_, "database.ini");
    env_.WriteFile("zone/database.ini", "[DataBase]\nName=Z\n");
  }
  std::string Block(int n, const char* ext) const { return zone_ + "/Block_" + std::to_string(n) + "." + ext; }
  std::string ErrorsLog() const { return zone_ + "/QXDataServerErrors.log"; }

  fwtest::TestEnv env_;
  std::unique_ptr<QXSubjectArea> sa_;
  std::string zone_, ini_;
};

}  // namespace dstest
