// HTML to plain text for mail bodies and HTML pages: markup is overwritten
// with blanks in place (positions never shift), then character references
// are decoded and white space is collapsed. Only a few tags are understood;
// this is not an HTML parser. Every pass is linear in the length of the
// text.
//
// The building blocks below are shared by the mail-body path (HtmlToText,
// CollapseWhiteSpace), the page converter QXHtmlConverter, and any other
// HTML converter that works the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mime {

// A page as two texts of equal length: w in its own case, u in upper case
// (Windows-1251). Searches run in u, results are cut from w, and every
// change writes both at the same positions.
struct HtmlPage {
  std::string w, u;
  explicit HtmlPage(std::string_view text);
  // Blanks [from, to), clipped to the text.
  void Blank(size_t from, size_t to);
  // Writes text over the page from at on, clipped to the text.
  void Put(size_t at, std::string_view text);
};

// Which of two flavours of the passes: the mail-body one, or the page
// converter's one.
enum class HtmlVariant { MailBody, Converter };


// Mail-body blocks: for SCRIPT, OBJECT and STYLE in turn, each opening text
// and the first closing text anywhere are blanked with all between; no
// closing text blanks to the end; a closing text before the opening one
// blanks from the start of the text to it.
void BlankBlocksMailBody(HtmlPage& page);
// Converter blocks: each open text and the first close text that begins two
// or more characters after it are blanked with all between; without such a
// close text only the open text is blanked.
void BlankElement(HtmlPage& page, std::string_view open, std::string_view close);

// Blanks every tag; "<BR>" and "<P>" (and "<TR>" with tr_breaks), in any
// case and not among the last five characters, become a line feed.
void BlankTags(HtmlPage& page, bool tr_breaks);

// Blocks and tags of the variant, in that order. Character references stay
// as they are: decoding them shortens the text, so it comes after, in the
// text's final code page (DecodeHtmlEntities, HtmlEntities.h).
void BlankMarkup(HtmlPage& page, HtmlVariant variant);

// Control characters become line breaks (CR for the mail body, LF for the
// converter) or blanks; every run of two or more blanks and breaks that
// starts before the last four characters becomes its last character (the
// converter keeps a LF in front when one follows the run's first character).
std::string SqueezeWhiteSpace(std::string_view text, HtmlVariant variant);

// True when the text looks like KOI8-R rather than Windows-1251. A text of
// Cyrillic words (16 letters C0-FF at least, four in five of them beside
// another) is read both ways, each letter weighed by its frequency in
// Russian whatever its case, and the likelier reading wins; any other text
// is KOI8-R when it holds fewer than half as many bytes E0-FF as C0-DF
// (running text is mostly small letters).
bool IsKoi8Text(std::string_view text);

// The META http-equiv Content-Type declarations of the page, upper case; the
// last that names a content type decides content_type, the last with a
// charset decides charset. Each tag is read to its ">" (kept in the tag text
// when keep_bracket) and marked in u so that it is read once.
void ReadMetaContentType(HtmlPage& page, bool keep_bracket, std::string& content_type, std::string& charset);

// The text between the first "<TITLE>" and the next "</TITLE>", which is then
// blanked with every title block. False (nothing blanked) without both.
bool TakeTitle(HtmlPage& page, std::string& title);

// A mail body's HTML text, same length, markup blanked, <BR> and <P> as line
// feeds; character references as written.
std::string HtmlToText(std::string_view text);
// Control characters as CR or blanks, runs of blanks and CRs shortened.
std::string CollapseWhiteSpace(std::string_view text);
// The indexed text of a mail body (Windows-1251): HTML bodies lose their
// markup and have their character references decoded, plain-text bodies
// keep everything (such as <addresses>); both are collapsed.
std::string MailBodyToText(std::string_view body, bool html);

// An HTML page (an HTML mail body) as a title and a plain text in
// Windows-1251, converted from the charset its META declares, or from
// KOI8-R when it declares none and looks like KOI8-R; character references
// in both decoded. HtmlText and UpperHtml keep the page's length.
class QXHtmlConverter {
 public:
  explicit QXHtmlConverter(std::string_view html) : SourceHtml(html) {}

  std::string UpperHtml;    // working copy in upper case
  std::string HtmlText;     // working copy in its own case
  std::string Title;
  std::string ContentType;  // "TEXT/HTML" when no META says otherwise
  std::string Charset;      // from a META tag; empty when none
  std::string SourceHtml;
  std::string PlainText;

  void Convert();
};

}  // namespace mime
