// The rules of the plug-in properties dialog (TFDSProperties draws them):
// the working copy of one source's configuration, which pages show, adding
// and removing types, the masks, Apply, OK and Cancel. No Qt here.
#pragma once

#include <string>

#include "core/Qxtext.h"
#include "search/Qxdsconfig.h"

// The dialog's pages, in the order of the page control.
inline constexpr int kPageInformation = 0;
inline constexpr int kPageAssociations = 1;
inline constexpr int kPageInside = 2;
inline constexpr int kPageMasks = 3;

class QXDSPropsEditor {
 public:
  QXDSPropsEditor() = default;
  QXDSPropsEditor(const QXDSPropsEditor&) = delete;
  QXDSPropsEditor& operator=(const QXDSPropsEditor&) = delete;

  // Keeps the configuration (not owned), the source and the request, and
  // makes the working copy a copy of the source's configuration.
  void Open(QXDataSources* config, const std::string& name, bool info);
  // The state of a dialog being shown: the source's kind, nothing changed
  // yet, and, while the source has no include mask, one "*" + type mask per
  // type (what the masks would be; kept only when edited).
  void Show();

  bool PageVisible(int page) const;
  int FirstPage() const;
  // The source's text for a key of its description: the language file's
  // <name>_<key>, else its description file's value; empty without a name.
  std::string SourceText(const std::string& key) const;
  // lbDescription's text.
  std::string Description() const;
  // The help document to open for the help link: empty unless the link shows
  // a text and the document exists.
  std::string HelpFile() const;

  // The mask memos' lines.
  QXStrings IncludeMaskLines() const;
  QXStrings ExcludeMaskLines() const;

  // Adding a type typed by the user ("doc", ".doc", " Doc " are all .DOC).
  enum AddResult { kAddNothing, kAddRefused, kAdded };
  // kAddRefused: message is the box's text (the type cannot be added, or
  // another source has it: that source is named). kAdded: the type is the
  // source's in the configuration and the working copy; mask_line is the
  // include mask to append to the memo, so that edited masks still cover
  // the new type (generated ones are dropped again on OK when not edited).
  AddResult AddType(const std::string& typed, std::string& message, std::string& mask_line);
  // Removes a type from the configuration and the working copy.
  void DeleteType(const std::string& source, const std::string& type);

  // Apply. inside: the Types Inside list's checked entries when that page
  // was filled in this dialog, else null (the Inside list stays). The masks
  // are replaced by the memo lines when they were edited.
  void Apply(const QXObjects* inside, const QXStrings& include_lines, const QXStrings& exclude_lines);
  // What OK does after applying: generated masks that were not edited are
  // dropped again; inside as for Apply.
  void Ok(const QXObjects* inside);
  // Cancel: the configuration's types of the source are again those it
  // had when the dialog opened (Add and Delete act on it at once).
  void Cancel();

  std::string Name;
  int Kind = kSourceUnknown;
  bool Info = false;
  bool MasksEdited = false;
  bool IncludeWasEmpty = false;
  bool Changed = false;
  bool TypesChanged = false;
  bool ReadOnly = false;
  QXDataSources* Config = nullptr;
  QXDatasourceConfig Work{std::string()};

 private:
  // The source's types in the configuration when the dialog opened.
  QXObjects opened_types_{"Types"};
  bool opened_ = false;
};
