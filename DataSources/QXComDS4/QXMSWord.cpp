#include "DataSources/QXComDS4/QXMSWord.h"

#include <cstdio>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxworddoc.h"

namespace {

// One line on the plug-in's error output; control bytes of the path are
// shown as "?" so that a file name cannot forge further lines.
void LogDamage(const std::string& path, const std::string& what) {
  std::string shown = path;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "QXMSWord: %s: damaged document, no record: %s\n", shown.c_str(), what.c_str());
}

}  // namespace

QXMSWordImpl::QXMSWordImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<QXMSWordImpl, &QXMSWordImpl::Select>(this);
}

QXMSWordImpl::~QXMSWordImpl() {
  Source.RequestText.clear();
  text_.clear();
}

int32_t QXMSWordImpl::Select(QXDataSet* set) {
  const std::string& path = Source.RequestText;
  QXDocFile file;
  if (!WriteCommonFields(path, *set->RData, QXCommonOrder::SizeThenDateTime, file)) return 0;
  text_.clear();
  cfb::CompoundFile doc;
  const cfb::Status opened = OpenCompoundFile(path, file.Handle(), doc);
  file.Close();
  if (opened != cfb::Status::Ok) {
    // Not a compound file (an RTF or a text file named .doc): this converter
    // has nothing to say about it, and that is no damage.
    if (opened != cfb::Status::NotCompoundFile) LogDamage(path, std::string(cfb::StatusText(opened)) + ": " + doc.Error());
    return 0;
  }
  std::string error;
  const QXWordStatus read = ReadWordDocumentText(doc, text_, error);
  doc.Close();
  if (read != QXWordStatus::Ok) {
    LogDamage(path, error);
    text_ = std::string();
    return 0;
  }
  BlankFieldCodes(text_);
  WriteTextField(*set->RData, std::move(text_));
  text_ = std::string();  // frees the buffer between calls
  Source.Done = true;
  return 1;
}

void QXMSWordImpl::BlankFieldCodes(std::string& text) {
  for (std::string_view keyword : {"GOTOBUTTON", "PAGEREF", "EMBED", "PAGE", "TOC"}) BlankField(text, keyword);
}

void QXMSWordImpl::BlankField(std::string& text, std::string_view keyword) {
  if (keyword.empty()) return;
  // Blanking never makes a new occurrence (keywords hold no blank), and
  // everything before a blanked stretch has none left: so the search goes
  // on after each stretch instead of from the start, and the whole text is
  // looked at once.
  size_t from = 0;
  for (;;) {
    const size_t i = text.find(keyword, from);
    if (i == std::string::npos) return;
    const size_t search = i + keyword.size() + 2;
    const size_t stop_at = search < text.size() ? text.find_first_of(" \r", search) : std::string::npos;
    const size_t end = stop_at == std::string::npos ? text.size() : stop_at + 1;
    text.replace(i, end - i, end - i, ' ');
    from = end;
  }
}
