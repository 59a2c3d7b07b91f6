// The query the advanced-search panel composes from its fields, without
// windows: free words, a date or date range, a name, a folder and the five
// e-mail fields, joined by AND or OR, optionally narrowing the current
// results.
#pragma once

#include <string>

struct QXAdvancedFields {
  std::string Words;  // free words as typed
  bool Fulltext = false;  // multi-word values become phrases, else groups
  bool Or = false;        // terms joined by OR, else AND
  bool Date = false;
  int FromYear = 0, FromMonth = 0, FromDay = 0;
  int ToYear = 0, ToMonth = 0, ToDay = 0;
  bool Name = false;
  std::string NameText;
  bool Folder = false;
  std::string FolderText;
  // FROM, TO, SUBJ, CC, ORG.
  static constexpr int kEmailFields = 5;
  bool Email[kEmailFields] = {};
  std::string EmailText[kEmailFields];
};

// The prefixes of the e-mail fields, in the order of QXAdvancedFields::Email.
extern const char* const kAdvancedEmailPrefixes[QXAdvancedFields::kEmailFields];

// The text trimmed; one that held a blank anywhere (also at an end) goes in
// double quotes (fulltext) or parentheses.
std::string QuoteTerm(const std::string& text, bool fulltext);
// "yyyy.mm.dd".
std::string QueryDate(int year, int month, int day);
// "DATE:from" for one day, else "DATE:[from-to]"; a from after to counts as to.
std::string DateTerm(const std::string& from, const std::string& to);
// The terms of the ticked fields joined by " AND " or " OR "; empty when no
// field gives a term.
std::string JoinAdvancedTerms(const QXAdvancedFields& fields);

// Search within results: the narrowing of the panel's current query.
class QXWithinResults {
 public:
  // The text to send for terms narrowing current (the panel's query); false
  // when the same terms already produced current (the same narrowing is not
  // applied twice). The old query and the terms each go in parentheses when
  // they hold a blank.
  bool Narrow(const std::string& current, const std::string& terms, std::string& out);
  void Reset() { last_terms_.clear(), last_query_.clear(); }

 private:
  std::string last_terms_;
  std::string last_query_;
};
