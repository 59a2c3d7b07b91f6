// Translating a window from the language file by its components' object
// names: prefix + "_Caption" for the window's title, prefix + "_" + name for
// a component's text (or a group's title, a tab's text, an action's text),
// prefix + "_" + name + "Hint" for its tooltip. Raw values: no trimming, no
// quote removal, "\n" stays two characters; a missing key blanks the text.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QWidget;
class QObject;

// The name of the dynamic property that keeps a component's own texts when
// it holds -1.
inline constexpr char kTagProperty[] = "tag";

void TranslateForm(QWidget* form, const std::string& prefix);
// With the form's object name as the prefix.
void TranslateForm(QWidget* form);
// Loads the language (fonts have no character set of their own in Qt).
void ApplyFontCharset(QWidget* form);

// The keys TranslateForm would look up for a form: the caption, every text
// key, and (separately) every hint key.
struct TranslationKeys {
  std::vector<std::string> texts;
  std::vector<std::string> hints;
};
TranslationKeys FormTranslationKeys(QWidget* form, const std::string& prefix);
