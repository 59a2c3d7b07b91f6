/*
 * Turns the advanced-search fields into query text. It trims terms, wraps multi-word ones, formats
 * dates as sortable strings, and joins the ticked fields with AND or OR. QXWithinResults remembers
 * its last narrowing so the same narrowing is not sent twice.
 */
#include "browser/Advquery.h"

#include <cstdio>

#include "core/Qxtext.h"

// Indexed like QXAdvancedFields::Email and EmailText.
const char* const kAdvancedEmailPrefixes[QXAdvancedFields::kEmailFields] = {"FROM:", "TO:", "SUBJ:", "CC:", "ORG:"};

namespace {

// Strips every byte up to and including the space, such as tabs and line breaks, from both ends.
// The unsigned cast keeps bytes of 0x80 and above, which are letters in 8-bit code pages, from
// counting as blanks.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool Blank(const std::string& s) { return Trimmed(s).empty(); }

// A group in parentheses when it holds a blank.
std::string Group(const std::string& text) { return QuoteTerm(text, false); }

}  // namespace

std::string QuoteTerm(const std::string& text, bool fulltext) {
  const std::string t = Trimmed(text);
  // The blank test looks at the untrimmed text, so " abc" becomes "(abc)". "a b" becomes "\"a b\""
  // with fulltext and "(a b)" without. Only the space character counts as a blank here.
  if (text.find(' ') == std::string::npos) return t;
  return fulltext ? "\"" + t + "\"" : "(" + t + ")";
}

std::string QueryDate(int year, int month, int day) {
  char buf[32];
  // The fields are zero-padded, so year 987, month 3, day 5 gives "0987.03.05". The fixed width
  // lets DateTerm compare dates as strings.
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", year, month, day);
  return buf;
}

std::string DateTerm(const std::string& from, const std::string& to) {
  // When from is later than to, f becomes to, and the single-day form "DATE:to" is used.
  const std::string f = from > to ? to : from;
  if (f == to) return "DATE:" + f;
  return "DATE:[" + f + "-" + to + "]";
}

std::string JoinAdvancedTerms(const QXAdvancedFields& fields) {
  std::string out;
  auto add = [&](const std::string& term) {
    // The separator goes only between terms, never in front of the first.
    if (!out.empty()) out += fields.Or ? " OR " : " AND ";
    out += term;
  };
  // Terms come in a fixed order: words, date, name, folder, then the e-mail fields. For example,
  // words "a b" and a ticked name "x", with neither Or nor Fulltext set, give "(a b) AND NAME:x".
  if (!Blank(fields.Words)) add(QuoteTerm(fields.Words, fields.Fulltext));
  // A ticked date always adds a term; there is no blank check here.
  if (fields.Date)
    add(DateTerm(QueryDate(fields.FromYear, fields.FromMonth, fields.FromDay),
                 QueryDate(fields.ToYear, fields.ToMonth, fields.ToDay)));
  if (fields.Name && !Blank(fields.NameText)) add("NAME:" + QuoteTerm(fields.NameText, fields.Fulltext));
  if (fields.Folder && !Blank(fields.FolderText)) add("FOLDER:" + QuoteTerm(fields.FolderText, fields.Fulltext));
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i)
    if (fields.Email[i] && !Blank(fields.EmailText[i]))
      add(kAdvancedEmailPrefixes[i] + QuoteTerm(fields.EmailText[i], fields.Fulltext));
  return out;
}

bool QXWithinResults::Narrow(const std::string& current, const std::string& terms, std::string& out) {
  // Pressing search again with the same terms on the query this method last produced gives false.
  // last_terms_ and last_query_ then stay as they are.
  if (terms == last_terms_ && current == last_query_) return false;
  last_terms_ = terms;
  // With a blank current query the terms go out alone. Current "a b" with terms "c" gives "(a b)
  // AND c".
  out = Blank(current) ? terms : Group(current) + " AND " + Group(terms);
  last_query_ = out;
  return true;
}
