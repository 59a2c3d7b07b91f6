/*
 * The browser's advanced-search side panel. The constructor builds the widgets on a scroll page in
 * focus-chain order, wires the handlers, and lets Layout size everything from the viewport width.
 * Layout runs again on frame and viewport resizes, group toggles, e-mail setup and font changes. A
 * WM_BROWSER_SEARCH message records the partner and its query and zone, then resets the fields.
 * bbFindClick reads Fields(), composes the query with JoinAdvancedTerms, narrows it through the
 * shared WithinResults when asked, and sends it to the partner. adv_open_, email_open_ and
 * email_shown_ hold the group state that Layout reads.
 */
#include "browser/Advsearch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

#include "browser/Panelhead.h"
#include "platform/cp1251.h"
#include "search/Qxdsconfig.h"
#include "shell/Qxuinterface.h"
#include "winbase/Linklabel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxtranslate.h"

namespace {

// Height of a closed group: just its title line.
constexpr int kCollapsed = 40;
// The parts at fixed places (left, top, and width and height where the
// place fixes them) in their parent; Layout places the rest and the
// groups' contents.
constexpr QXPlace kPlaces[] = {
    {"lbSearchFor", 9, 25, 0, 0},      {"edQuery", 9, 41, 0, 0},       {"cbSearchInResult", 9, 65, 0, 0},
    {"cbSearchFulltext", 9, 84, 0, 0}, {"lbWhere", 9, 106, 0, 0},      {"cbZone", 9, 122, 0, 0},
    {"gbAdv", 9, 152, 0, 0},           {"lbLinkAdvSearch", 8, 22, 0, 0}, {"lbEmailSearch", 8, 22, 0, 0},
};

// Returns its argument, so a widget can be made and placed in one expression.
template <typename W>
W* Placed(W* widget) {
  Place(widget, kPlaces);
  return widget;
}
// These three tables run in parallel with kAdvancedEmailPrefixes: entry i of each belongs to
// e-mail field i.
const char* const kEmailBoxes[] = {"cbEmailFrom", "cbEmailTo", "cbEmailSubj", "cbEmailCC", "cbEmailOrg"};
const char* const kEmailEdits[] = {"edEmailFrom", "edEmailTo", "edEmailSubj", "edEmailCC", "edEmailOrganization"};
const char* const kEmailKeys[] = {"AS_cbEmailFrom", "AS_cbEmailTo", "AS_cbEmailSubj", "AS_cbEmailCC",
                                  "AS_cbEmailOrg"};

// Plain text keeps a translated caption from being read as markup. adjustSize gives the label its
// text size, whose height Layout uses as a step.
QLabel* Label(QWidget* parent, const char* name, const char* key) {
  auto* l = new QLabel(QLookupText(key), parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->adjustSize();
  return l;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* key) {
  auto* c = new QCheckBox(QLookupText(key), parent);
  c->setObjectName(name);
  c->adjustSize();
  return c;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFixedHeight(21);
  return e;
}

// Starts at today and shows dates in the locale's short format.
QDateEdit* DatePicker(QWidget* parent, const char* name) {
  auto* d = new QDateEdit(QDate::currentDate(), parent);
  d->setObjectName(name);
  d->setCalendarPopup(true);
  d->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  d->setFixedHeight(21);
  return d;
}

// A group's clickable title: underlined, dark blue, at 8,4 inside the box.
TLinkLabel* GroupTitle(QGroupBox* box) {
  auto* t = new TLinkLabel(box);
  t->setObjectName(box->objectName() + "Title");
  t->setProperty("tag", -1);
  QFont f = t->font();
  f.setUnderline(true);
  t->setFont(f);
  QPalette p = t->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  t->setPalette(p);
  t->move(8, 4);
  return t;
}

// Reads the data-source settings afresh on each call. True when an entry named QXEMail is found.
bool EmailSourceInSettings() {
  QXDataSources sources{std::string()};
  return sources.Find("QXEMail") != nullptr;
}

}  // namespace

// A function-local static: one object for every panel, made on the first call.
QXWithinResults& TFrameAdvSearch::WithinResults() {
  static QXWithinResults within;
  return within;
}

TFrameAdvSearch::TFrameAdvSearch(QWidget* parent) : QFrame(parent) {
  setObjectName("FrameAdvSearch");
  setMaximumWidth(500);
  resize(200, 459);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  ApplyFontCharset(this);
  // Both hooks get defaults here and may be replaced. Each use checks them for emptiness first.
  EmailSourcePresent = EmailSourceInSettings;
  ZoneFlags = ZoneFlagsOf;

  // Parts are made in the order of the keyboard's focus chain.
  BuildScrollBox();
  BuildHead();
  BuildQueryFields();
  BuildAdvancedGroup();
  BuildEmailGroup();
  BuildButtons();
  ConnectHandlers();

  // Both groups start closed. open_height is passed as 0 at every call; Layout, which follows each
  // SetGroup, sets the real height.
  SetGroup(gbAdv, gbAdvTitle, Panel1, false, "AS_gbAdv1", "AS_gbAdv2", 0);
  SetGroup(gbEmail, gbEmailTitle, Panel2, false, "AS_gbEmail1", "AS_gbEmail2", 0);
  // The boxes start unchecked, so clearing them emits no toggled signal. ResetFields' explicit
  // disabling is what greys the dependent fields at start.
  ResetFields();
  Layout();
}

void TFrameAdvSearch::BuildScrollBox() {
  sbAdvSearch = new QScrollArea(this);
  sbAdvSearch->setObjectName("sbAdvSearch");
  sbAdvSearch->setFrameShape(QFrame::NoFrame);
  sbAdvSearch->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page is not stretched to the viewport; Layout gives it a fixed size, which sets the scroll
  // range.
  sbAdvSearch->setWidgetResizable(false);
  Panel6 = new QWidget;
  Panel6->setObjectName("Panel6");
  Panel6->setAutoFillBackground(true);
  Panel6->setPalette(palette());
  sbAdvSearch->setWidget(Panel6);
  // Watching the viewport lets Layout follow its width, for instance when the vertical scroll bar
  // appears. Key presses on it are left alone in eventFilter.
  sbAdvSearch->viewport()->installEventFilter(this);
}

void TFrameAdvSearch::BuildHead() {
  // The head scrolls with the fields: it lives on the scroll box's page.
  pHead = new TPanelHead(Panel6, "pHead", "Panel12", nullptr,
                         style()->standardIcon(QStyle::SP_FileDialogContentsView));
  pHead->Caption()->setText(QLookupText("AS_lbCaption"));
  pHead->HelpLink()->setText(QLookupText("AS_lbHelp"));
}

void TFrameAdvSearch::BuildQueryFields() {
  lbSearchFor = Placed(Label(Panel6, "lbSearchFor", "AS_lbSearchFor"));
  edQuery = Placed(Edit(Panel6, "edQuery"));
  lbSearchFor->setBuddy(edQuery);
  cbSearchInResult = Placed(Check(Panel6, "cbSearchInResult", "AS_cbSearchInResult"));
  cbSearchFulltext = Placed(Check(Panel6, "cbSearchFulltext", "AS_cbSearchFulltext"));
  lbWhere = Placed(Label(Panel6, "lbWhere", "AS_lbWhere"));
  cbZone = new QComboBox(Panel6);
  cbZone->setObjectName("cbZone");
  cbZone->setEditable(false);
  cbZone->setFixedHeight(22);
  Placed(cbZone);
  lbWhere->setBuddy(cbZone);
}

void TFrameAdvSearch::BuildAdvancedGroup() {
  gbAdv = new QGroupBox(Panel6);
  gbAdv->setObjectName("gbAdv");
  Placed(gbAdv);
  gbAdvTitle = GroupTitle(gbAdv);
  lbLinkAdvSearch = Label(gbAdv, "lbLinkAdvSearch", "AS_gbAdvText");
  lbLinkAdvSearch->setWordWrap(true);
  QFont italic = lbLinkAdvSearch->font();
  italic.setItalic(true);
  lbLinkAdvSearch->setFont(italic);
  Placed(lbLinkAdvSearch);
  Panel1 = new QWidget(gbAdv);
  Panel1->setObjectName("Panel1");
  cbDate = Check(Panel1, "cbDate", "AS_cbDate");
  lbFrom = Label(Panel1, "lbFrom", "AS_lbFrom");
  DateFrom = DatePicker(Panel1, "DateFrom");
  lbFrom->setBuddy(DateFrom);
  lbTo = Label(Panel1, "lbTo", "AS_lbTo");
  DateTo = DatePicker(Panel1, "DateTo");
  lbTo->setBuddy(DateTo);
  lbExample = Label(Panel1, "lbExample", "AS_lbExample");
  // Hidden at start; Layout never places it.
  lbExample->hide();
  cbName = Check(Panel1, "cbName", "AS_cbName");
  edName = Edit(Panel1, "edName");
  cbFolder = Check(Panel1, "cbFolder", "AS_cbFolder");
  edFolder = Edit(Panel1, "edFolder");
  // The group starts closed with its fields hidden.
  Panel1->hide();
}

void TFrameAdvSearch::BuildEmailGroup() {
  gbEmail = new QGroupBox(Panel6);
  gbEmail->setObjectName("gbEmail");
  gbEmailTitle = GroupTitle(gbEmail);
  lbEmailSearch = Label(gbEmail, "lbEmailSearch", "AS_gbEmailText");
  lbEmailSearch->setWordWrap(true);
  QFont italic = lbEmailSearch->font();
  italic.setItalic(true);
  lbEmailSearch->setFont(italic);
  Placed(lbEmailSearch);
  Panel2 = new QWidget(gbEmail);
  Panel2->setObjectName("Panel2");
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) {
    cbEmail[i] = Check(Panel2, kEmailBoxes[i], kEmailKeys[i]);
    edEmail[i] = Edit(Panel2, kEmailEdits[i]);
  }
  Panel2->hide();
}

void TFrameAdvSearch::BuildButtons() {
  pProcess = new QWidget(Panel6);
  pProcess->setObjectName("pProcess");
  pProcess->setFixedHeight(59);
  rgType = new QGroupBox(QLookupText("AS_rgType"), pProcess);
  rgType->setObjectName("rgType");
  rbAnd = new QRadioButton(QLookupText("AS_rgTypeAND"), rgType);
  rbAnd->setObjectName("rbAnd");
  rbOr = new QRadioButton(QLookupText("AS_rgTypeOR"), rgType);
  rbOr->setObjectName("rbOr");
  rbAnd->setChecked(true);
  // On the frame, not on the scroll page: where the fields are taller than
  // the panel, the buttons stay at its foot, in sight (Layout).
  pButtons = new QWidget(this);
  pButtons->setObjectName("pButtons");
  pButtons->setAutoFillBackground(true);
  pButtons->setPalette(palette());
  pButtons->setFixedHeight(35);
  sbSearch = new QToolButton(pButtons);
  sbSearch->setObjectName("sbSearch");
  sbSearch->setText(QLookupText("AS_bbFind"));
  sbClear = new QToolButton(pButtons);
  sbClear->setObjectName("sbClear");
  sbClear->setText(QLookupText("AS_bbClear"));
  int x = 9;
  // Each button is its text width plus 40, with a 4 px gap. A 50 px caption gives a 90 x 25 button
  // at x 9, and the next one starts at 103.
  for (QToolButton* b : {sbSearch, sbClear}) {
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFixedSize(b->fontMetrics().horizontalAdvance(b->text()) + 40, 25);
    b->move(x, 5);
    x += b->width() + 4;
  }
}

void TFrameAdvSearch::ConnectHandlers() {
  // Enter (with Ctrl or without) in any field searches: the edits, the
  // date pickers, the zone box, the check boxes and the two choices.
  for (QWidget* w : std::initializer_list<QWidget*>{edQuery, edName, edFolder, DateFrom, DateTo, cbZone, cbSearchInResult,
                                                     cbSearchFulltext, cbDate, cbName, cbFolder, rbAnd, rbOr})
    w->installEventFilter(this);
  for (QLineEdit* e : edEmail) e->installEventFilter(this);
  for (QCheckBox* c : cbEmail) c->installEventFilter(this);

  connect(sbSearch, &QToolButton::clicked, this, [this] { bbFindClick(); });
  connect(sbClear, &QToolButton::clicked, this, [this] { sbClearClick(); });
  connect(gbAdvTitle, &TLinkLabel::clicked, this, [this] { gbAdvClick(); });
  connect(gbEmailTitle, &TLinkLabel::clicked, this, [this] { gbEmailClick(); });
  // Ticking search-in-results sets the zone to the current search's zone and locks the box, since
  // narrowing applies to those results. Unticking only unlocks it; the zone is not restored.
  connect(cbSearchInResult, &QCheckBox::toggled, this, [this](bool on) {
    if (on) SelectComboItem(cbZone, ToQString(params_.Zone));
    cbZone->setEnabled(!on);
  });
  const std::pair<QCheckBox*, std::vector<QWidget*>> pairs[] = {
      {cbDate, {lbFrom, DateFrom, lbTo, DateTo}}, {cbName, {edName}}, {cbFolder, {edFolder}}};
  for (const auto& [box, fields] : pairs) {
    // Each lambda gets its own copy of the list. The array of pairs is a local that ends with this
    // function.
    const std::vector<QWidget*> f = fields;
    connect(box, &QCheckBox::toggled, this, [f](bool on) {
      for (QWidget* w : f) w->setEnabled(on);
    });
  }
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) {
    QLineEdit* e = edEmail[i];
    // The edit is the receiver, so the connection ends when the edit is destroyed.
    connect(cbEmail[i], &QCheckBox::toggled, e, &QLineEdit::setEnabled);
  }
  connect(cbZone, &QComboBox::currentTextChanged, this, [this](const QString& zone) {
    // Without UInterface the tooltip is cleared.
    cbZone->setToolTip(UInterface ? ToQString(UInterface->GetZoneHint(FromQString(zone))) : QString());
  });
}

void TFrameAdvSearch::SetGroup(QGroupBox* box, TLinkLabel* title, QWidget* inner, bool open, const char* key_closed,
                               const char* key_open, int open_height) {
  // The title text switches between its closed and open keys, and its size follows the text.
  title->setText(QLookupText(open ? key_open : key_closed));
  title->adjustSize();
  inner->setVisible(open);
  box->setFixedHeight(open ? open_height : kCollapsed);
}

void TFrameAdvSearch::Layout() {
  // At least 120 px. inner leaves 9 px on the left and 20 on the right: a 200 px viewport gives
  // inner 171 and field 155.
  const int w = std::max(120, sbAdvSearch->viewport()->width());
  const int inner = w - 9 - 20;
  pHead->setFixedWidth(w);
  pHead->Arrange();
  edQuery->setFixedWidth(inner);
  cbZone->setFixedWidth(inner);

  // The groups' contents, top down at their widths.
  const int field = std::max(40, inner - 16);
  for (QLabel* l : {lbLinkAdvSearch, lbEmailSearch}) {
    // A fixed width, with the height taken from heightForWidth, lets the wrapped description take
    // as many lines as it needs.
    l->setFixedWidth(field);
    l->setFixedHeight(l->heightForWidth(field));
  }
  int y = 0;
  // Puts a widget at the running y, then moves y down by step. Edits and date pickers are
  // stretched to field - x + 8, which is 155 for field 155 at x 8.
  auto place = [&](QWidget* wdg, int x, int step) {
    wdg->move(x, y);
    if (auto* e = qobject_cast<QLineEdit*>(wdg)) e->setFixedWidth(field - x + 8);
    if (auto* d = qobject_cast<QDateEdit*>(wdg)) d->setFixedWidth(field - x + 8);
    y += step;
  };
  place(cbDate, 8, cbDate->height() + 2);
  place(lbFrom, 8, lbFrom->height() + 1);
  place(DateFrom, 8, 25);
  place(lbTo, 8, lbTo->height() + 1);
  place(DateTo, 8, 29);
  place(cbName, 8, cbName->height() + 1);
  place(edName, 8, 27);
  place(cbFolder, 8, cbFolder->height() + 1);
  place(edFolder, 8, 25);
  // The inner panel sits 4 px under the description. Its height is the summed steps, and adv_open
  // is the whole open height of the group.
  const int adv_top = lbLinkAdvSearch->y() + lbLinkAdvSearch->height() + 4;
  Panel1->setGeometry(0, adv_top, inner, y);
  const int adv_open = adv_top + y + 6;
  y = 0;
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) {
    place(cbEmail[i], 8, cbEmail[i]->height() + 1);
    place(edEmail[i], 8, 27);
  }
  const int email_top = lbEmailSearch->y() + lbEmailSearch->height() + 4;
  Panel2->setGeometry(0, email_top, inner, y);
  const int email_open = email_top + y + 4;

  // A closed group shows its title alone: its description would peek in
  // under it where the title's line is short.
  lbLinkAdvSearch->setVisible(adv_open_);
  lbEmailSearch->setVisible(email_open_);
  gbAdv->setFixedWidth(inner);
  // A closed group is kCollapsed tall whatever its contents.
  gbAdv->setFixedHeight(adv_open_ ? adv_open : kCollapsed);
  gbEmail->setFixedWidth(inner);
  // A hidden e-mail group gets height 0 as well as being hidden.
  gbEmail->setFixedHeight(!email_shown_ ? 0 : email_open_ ? email_open : kCollapsed);
  gbEmail->setVisible(email_shown_);
  gbEmail->move(9, gbAdv->y() + gbAdv->height() + 8);
  // With the e-mail group hidden, its y is the advanced group's bottom plus 8, so -8 puts bottom
  // right at the advanced group's bottom.
  const int bottom = gbEmail->y() + (email_shown_ ? gbEmail->height() + 4 : -8);
  // The two choices side by side, the second at the middle or after the
  // first; where the panel is too narrow for both on one line (longer
  // words), the second goes under the first and the box grows.
  rbAnd->move(10, 24);
  rbAnd->adjustSize();
  rbOr->adjustSize();
  // The second choice goes at the middle, or 20 px after the first if that is further right. If it
  // then overflows, it moves to 8 px after the first. With inner 171 and rbAnd at x 10, 50 px
  // wide, or_x is max(80, 85) = 85. A 90 px rbOr ends at 175, past 167, so or_x falls back to 68.
  // It ends at 158, fits, and is not stacked.
  int or_x = std::max(rbAnd->x() + rbAnd->width() + 20, inner / 2);
  if (or_x + rbOr->width() > inner - 4) or_x = rbAnd->x() + rbAnd->width() + 8;
  const bool stacked = or_x + rbOr->width() > inner - 4;
  rbOr->move(stacked ? rbAnd->x() : or_x, stacked ? 24 + rbAnd->height() : 24);
  // Stacking adds one radio button's height to the box.
  const int type_height = stacked ? 52 + rbAnd->height() : 52;
  pProcess->setFixedHeight(type_height + 7);
  pProcess->setGeometry(0, bottom, w, type_height + 7);
  rgType->setGeometry(9, 2, inner, type_height);
  // The buttons follow the fields while the panel holds them all, else they
  // stand at the panel's foot and the fields scroll above them.
  const int fields = bottom + type_height + 7;
  // fields is the page's full height. When the page plus the button strip is taller than the
  // frame, the scroll box loses the strip's height and the strip sits below it. Otherwise the
  // scroll box fills the frame and the strip sits on it, right under the fields.
  const bool at_foot = fields + pButtons->height() > height();
  const QRect scroll = at_foot ? QRect(0, 0, width(), std::max(0, height() - pButtons->height())) : rect();
  // Set only when it differs, so a pass that changes nothing does not resize the viewport. That
  // resize would run Layout again through the event filter.
  if (sbAdvSearch->geometry() != scroll) sbAdvSearch->setGeometry(scroll);
  Panel6->setFixedSize(w, fields);
  pButtons->setGeometry(0, at_foot ? scroll.bottom() + 1 : fields, width(), pButtons->height());
  // Keeps the strip above the scroll box where the two overlap.
  pButtons->raise();
}

void TFrameAdvSearch::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Layout();
}

bool TFrameAdvSearch::eventFilter(QObject* watched, QEvent* event) {
  // Return or Enter in any filtered widget runs the search and is consumed, so combo boxes and
  // date pickers do not also act on it. Modifiers are not checked.
  if (event->type() == QEvent::KeyPress && watched != sbAdvSearch->viewport()) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      bbFindClick();
      return true;
    }
  }
  // The event is still passed on after Layout.
  if (watched == sbAdvSearch->viewport() && event->type() == QEvent::Resize) Layout();
  return QFrame::eventFilter(watched, event);
}

void TFrameAdvSearch::BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  if (message == WM_BROWSER_SEARCH) {
    // The reply in bbFindClick goes to this partner's window.
    partner_ = wparam;
    if (params) {
      CopyBrowserInfo(params_, *params);
      edQuery->clear();
      SelectComboItem(cbZone, ToQString(params->Zone));
    }
    // The e-mail group is set up before the reset, so its boxes are cleared and its edits disabled
    // too.
    SetupEmailGroup();
    ResetFields();
    cbZone->setToolTip(UInterface ? ToQString(UInterface->GetZoneHint(FromQString(cbZone->currentText())))
                                  : QString());
    edQuery->setFocus();
  } else if (message == WM_BROWSER_PAGE && params) {
    // kPageZones refills the zone list. kPageQuery updates the query that a later narrowing builds
    // on.
    if (wparam.Code() == kPageZones) {
      FillZoneCombo(cbZone, params->Zone);
    } else if (wparam.Code() == kPageQuery) {
      params_.Query = params->Query;
      params_.Zone = params->Zone;
    }
  }
}

QXAdvancedFields TFrameAdvSearch::Fields() const {
  QXAdvancedFields f;
  f.Words = QueryFromQString(edQuery->text());
  f.Fulltext = cbSearchFulltext->isChecked();
  f.Or = rbOr->isChecked();
  f.Date = cbDate->isChecked();
  const QDate from = DateFrom->date(), to = DateTo->date();
  f.FromYear = from.year(), f.FromMonth = from.month(), f.FromDay = from.day();
  f.ToYear = to.year(), f.ToMonth = to.month(), f.ToDay = to.day();
  f.Name = cbName->isChecked();
  f.NameText = QueryFromQString(edName->text());
  f.Folder = cbFolder->isChecked();
  f.FolderText = QueryFromQString(edFolder->text());
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) {
    // E-mail ticks count only while the group is shown. The texts are read anyway, but
    // JoinAdvancedTerms ignores fields that are not ticked.
    f.Email[i] = cbEmail[i]->isChecked() && email_shown_;
    f.EmailText[i] = QueryFromQString(edEmail[i]->text());
  }
  return f;
}

void TFrameAdvSearch::bbFindClick() {
  const std::string zone = FromQString(cbZone->currentText());
  // An external zone is refused with a warning. Nothing is sent and the narrowing state is
  // untouched.
  if (ZoneFlags && (ZoneFlags(zone) & kZoneExternal)) {
    ShowWarning(window(), LookupText("NO_ADVSEARCH_FOR_EXTERNAL_ZONES"));
    return;
  }
  // The free words show trimmed.
  const QString trimmed = edQuery->text().trimmed();
  QXAdvancedFields fields = Fields();
  edQuery->setText(trimmed);
  std::string text = JoinAdvancedTerms(fields);
  // When no field gives a term, nothing is sent.
  if (text.empty()) return;
  if (cbSearchInResult->isChecked()) {
    std::string narrowed;
    // The narrowing builds on params_.Query, the last query sent or received. Repeating the same
    // narrowing sends nothing.
    if (!WithinResults().Narrow(params_.Query, text, narrowed)) return;
    text = narrowed;
  }
  // params_ keeps the sent query so the next narrowing starts from it.
  params_.Query = text;
  params_.Zone = zone;
  SendBrowserMessage(partner_.Window(), WM_BROWSER_SEARCH, this, &params_);
}

void TFrameAdvSearch::ResetFields() {
  // Clearing a ticked box emits toggled, so unticking search-in-results unlocks the zone box here.
  // The explicit disabling below also covers boxes that were already clear.
  for (QCheckBox* c : {cbSearchInResult, cbDate, cbName, cbFolder}) c->setChecked(false);
  for (QCheckBox* c : cbEmail) c->setChecked(false);
  for (QWidget* w : {static_cast<QWidget*>(lbFrom), static_cast<QWidget*>(DateFrom), static_cast<QWidget*>(lbTo),
                     static_cast<QWidget*>(DateTo), static_cast<QWidget*>(edName), static_cast<QWidget*>(edFolder)})
    w->setEnabled(false);
  for (QLineEdit* e : edEmail) e->setEnabled(false);
  cbZone->setEnabled(true);
  edQuery->setFocus();
}

void TFrameAdvSearch::sbClearClick() {
  ResetFields();
  edQuery->clear();
  edName->clear();
  edFolder->clear();
  for (QLineEdit* e : edEmail) e->clear();
  // Both dates go back to today, as the pickers start.
  DateFrom->setDate(QDate::currentDate());
  DateTo->setDate(QDate::currentDate());
}

void TFrameAdvSearch::gbAdvClick() {
  // The flag flips first, because SetGroup and Layout both read it.
  adv_open_ = !adv_open_;
  SetGroup(gbAdv, gbAdvTitle, Panel1, adv_open_, "AS_gbAdv1", "AS_gbAdv2", 0);
  Layout();
}

void TFrameAdvSearch::gbEmailClick() {
  email_open_ = !email_open_;
  SetGroup(gbEmail, gbEmailTitle, Panel2, email_open_, "AS_gbEmail1", "AS_gbEmail2", 0);
  Layout();
}

// With the e-mail source present, the e-mail group shows, closed if it was hidden, and an open
// advanced group is closed. Without the source, the e-mail group hides and the advanced group
// opens. gbAdvClick toggles, hence the checks on adv_open_.
void TFrameAdvSearch::SetupEmailGroup() {
  const bool present = EmailSourcePresent && EmailSourcePresent();
  if (present) {
    if (!email_shown_) {
      email_shown_ = true;
      email_open_ = false;
      SetGroup(gbEmail, gbEmailTitle, Panel2, false, "AS_gbEmail1", "AS_gbEmail2", 0);
    }
    if (adv_open_) gbAdvClick();
  } else {
    email_shown_ = false;
    email_open_ = false;
    Panel2->hide();
    if (!adv_open_) gbAdvClick();
  }
  Layout();
}

void TFrameAdvSearch::ApplyEditFont(const QFont& font) {
  for (QWidget* w : {static_cast<QWidget*>(edQuery), static_cast<QWidget*>(cbZone), static_cast<QWidget*>(edName),
                     static_cast<QWidget*>(edFolder)})
    w->setFont(font);
  // Layout runs again with the new font in place.
  Layout();
}
