// The desktop-search bridge: two built-in data sources, "GdsServer" (plays a
// zone's word index server) and "GdsStorage" (its record store), that answer
// from a local desktop-search service over HTTP instead of an own index. The
// service's address is the registry value "search_url"; a query is a GET of
// that address with the encoded query, and the XML reply becomes the ids and
// records of one shared reply.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Qxdataset.h"
#include "core/Qxidlist.h"
#include "core/Qxxml.h"
#include "core/Recs.h"

// Where the service publishes its address (HKEY_CURRENT_USER).
inline constexpr std::string_view kGdsRegKey = "Software\\Google\\Google Desktop\\API";
inline constexpr std::string_view kGdsSearchUrlValue = "search_url";

// Field codes of a result (record ids of the subject area).
enum TGdsFieldCode {
  GDS_SOURCE = 1,
  GDS_TEXT = 2,
  GDS_DATE = 3,
  GDS_TIME = 4,
  GDS_NAME = 6,
  GDS_FOLDER = 8,
  GDS_FROM = 9,
  GDS_TITLE = 11,
  GDS_SCHEMA = 15,
  GDS_DATETIME = 16,
};
inline constexpr int kGdsFieldCodes = 17;  // codes 0..16; 0 asks for the whole record

// Time-outs of the bridge's requests. The availability test runs while the
// program starts, so it gets short ones.
struct TGdsTimeouts {
  int ConnectMs = 2000;
  int ReplyMs = 15000;
  int ProbeConnectMs = 1000;
  int ProbeReplyMs = 3000;
};
extern TGdsTimeouts GdsTimeouts;

// The latest reply of the service: the root element, one child per result.
class TGdsSearchResult : public QXXmlNode {
 public:
  TGdsSearchResult() : QXXmlNode(std::string()) {}

  int ResultCount() const { return Children.Count(); }
  QXXmlNode* Result(int index) const { return Children.Items(index); }
  // The result whose doc_id text is doc_id (the first one), else null.
  QXXmlNode* FindByDocId(const std::string& doc_id) const;

  // The text of a sub-element of a result, converted from Charset to
  // Windows-1251; empty for a missing result or element.
  std::string GetField(int index, const std::string& element) const;
  std::string GetFieldByDocId(const std::string& doc_id, const std::string& element) const;
  std::string ElementText(const QXXmlNode* result, const std::string& element) const;
  // The same text as bytes that reach a file or a page again: UTF-8, as the
  // file system names it, never cut down to Windows-1251.
  std::string LocatorText(const QXXmlNode* result, const std::string& element) const;

  // The 24-bit id the result goes by in id lists (0: its doc_id is not a
  // number), and the doc_id text an id stands for (empty: not in this reply).
  uint32_t IdOf(int index) const;
  std::string DocIdOf(uint32_t id) const;

  void Clear();
  void Fill(const std::string& reply);

  std::string Charset;
  // Each result's doc_id text as received, with its node; sorted by text.
  std::vector<std::pair<std::string, QXXmlNode*>> DocIndex;

 private:
  void AssignIds();

  std::vector<uint32_t> ids_;                 // per result
  std::map<uint32_t, std::string> id_docs_;   // id -> doc_id text
};

// The one shared reply of the program.
TGdsSearchResult& GdsSearchResult();

// Whether the service answers at its address (short time-outs).
bool IsGdsAvailable();
// The query as it goes into the URL: ASCII letters and digits as they are,
// white space as "+", every other byte as %XX.
std::string EncodeGdsQuery(std::string_view query);
// Sends the query, parses the reply and appends the results' ids in order.
int GdsSearch(const std::string& query, TIDList& ids, int max_results = 1000);
void ParseGdsReply(const std::string& reply);
// Appends the field with that code of the result with that doc_id (code 0:
// every field its category shows) as stored records.
void GetGdsField(const std::string& doc_id, int code, QXRecBlock* block);
// The text of one field of a result (null: a result the reply lacks).
std::string GdsFieldText(const QXXmlNode* result, int code);

// Common frame of the two sources: no reference counting (the host creates
// and deletes them), DS_PERSISTENT from construction.
class TGdsSource : public IQXDataSource, public QXObject {
 public:
  TGdsSource() { Flags = DS_PERSISTENT; }
  virtual ~TGdsSource() = default;

  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return 0; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return Flags | DS_COMPLETE; }
  int32_t Connect(const char*) override {
    Status = 1;
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override;
};

class TGdsServer : public TGdsSource {
 public:
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;

  int MaxResults = 1000;
};

class TGdsStorage : public TGdsSource {
 public:
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
};

int ReadGdsRecord(QXDataSet* set);

// Registers "GdsServer" and "GdsStorage" with the data-source host.
void RegisterGdsSources();
