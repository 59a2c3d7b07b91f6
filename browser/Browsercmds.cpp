// The commands of the results window: what its menus, tool buttons, keys,
// search bar and report links do. A menu item whose command needs a part
// the program has not given (a side panel, the options dialog, the
// add-favorite dialog) stays disabled until it is there.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>

#include "browser/Browser4.h"
#include "browser/Browserlayout.h"
#include "browser/Desktopcalls.h"
#include "browser/Docframe.h"
#include "browser/ListControl.h"
#include "search/report/Qxreport.h"
#include "browser/Savedialog.h"
#include "core/Qxfiles.h"
#include "core/Qxzonestatus.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxtexts.h"
#include "shell/About.h"
#include "shell/ActionProcess.h"
#include "shell/Qxuinterface.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxquerybox.h"

namespace {

// The report's progress in the program's progress box.
class ActionProgress : public QXReportProgress {
 public:
  // Keeps the window the progress box is centred on at each Start. Every method leaves the box
  // alone while FActionProcess is null, but SetPosition and Step still pump events then, so
  // pending events keep running during a report without a box.
  explicit ActionProgress(QWidget* window) : window_(window) {}
  // The caption goes in, the gauge goes back to 0 and the box is shown, in that order, so a box
  // left from an earlier report never shows its old position.
  void Start(const std::string& caption) override {
    if (!FActionProcess) return;
    FActionProcess->SetCentreOn(window_);
    FActionProcess->TextLabel()->setText(ToQString(caption));
    FActionProcess->Gauge()->setValue(0);
    FActionProcess->show();
    // Pumped so the newly shown box gets painted before the report's work goes on.
    PumpMessages();
  }
  void SetMaximum(int maximum) override {
    if (FActionProcess) FActionProcess->Gauge()->setMaximum(maximum);
  }
  void SetText(const std::string& text) override {
    if (!FActionProcess) return;
    FActionProcess->TextLabel()->setText(ToQString(text));
    // SetText does not pump, so the label is repainted at once to show the new text between steps.
    FActionProcess->TextLabel()->repaint();
  }
  void SetPosition(int value) override {
    if (FActionProcess) FActionProcess->Gauge()->setValue(value);
    // Pumps even when there is no box, so pending events (such as a Stop press) still get handled.
    PumpMessages();
  }
  void Step() override {
    // Adds one to whatever the gauge holds now: after SetPosition(4), a Step shows 5.
    if (FActionProcess) FActionProcess->Gauge()->setValue(FActionProcess->Gauge()->value() + 1);
    PumpMessages();
  }
  void PumpMessages() override { PumpWindowMessages(); }
  // Only hides the box. The gauge and text stay as they are until the next Start resets them.
  void Finish() override {
    if (FActionProcess) FActionProcess->hide();
  }

 private:
  QWidget* window_;
};

// The report of Qxreport.h over the facade and the options.
class FacadeReportWriter : public QXReportWriter {
 public:
  // The progress object lives inside the writer, and every context built by Context points at it.
  explicit FacadeReportWriter(QWidget* window) : progress_(window) {}
  // Status is set to QR_OK first, so a null tree returned for a missing facade or data module is
  // not read as a zone's failure by callers that test IsZoneFailure.
  std::unique_ptr<QXXmlNode> Build(QXQueryProxy& proxy, int& status) override {
    status = QR_OK;
    if (!UInterface || !UInterface->DataModule()) return nullptr;
    return BuildSearchReport(Context(), proxy, &status);
  }
  // Without a data module nothing is written and false comes back; the caller then shows its own
  // warning.
  bool Save(QXXmlNode& tree, const std::string& file, int count) override {
    if (!UInterface || !UInterface->DataModule()) return false;
    return SaveSearchReport(Context(), tree, file, count);
  }

 private:
  // A fresh context is built on each call from the facade as it is now. The text strings and
  // selection marks come from the options only when there are options; otherwise they keep the
  // context's defaults. SetBusy checks UInterface at the moment it is called, not when the context
  // is built. Progress points at this writer's member, so a context must not outlive the writer.
  QXReportContext Context() {
    QXReportContext c;
    c.DataModule = UInterface->DataModule();
    c.Texts = LookupText;
    if (const QXOptions* o = UInterface->Options()) {
      c.TextStrings = o->TextStrings;
      c.SelStart = o->SelStart;
      c.SelStop = o->SelStop;
    }
    c.SetBusy = [](bool busy) {
      if (UInterface) UInterface->Busy = busy;
    };
    c.Progress = &progress_;
    return c;
  }
  ActionProgress progress_;
};

// A report link: a click runs its command; the pointer over it turns it
// blue, off it navy.
class ReportLink : public QObject {
 public:
  // Parented to the label, so the link object is deleted along with the label. It watches the
  // label's events through the filter it installs.
  ReportLink(QLabel* label, std::function<void()> click) : QObject(label), label_(label), click_(std::move(click)) {
    label->installEventFilter(this);
  }

 protected:
  // Enter and Leave only recolour the label, and the event passes on. A left-button release runs
  // the command only when it lands inside the label, so a press dragged off the label does
  // nothing. Every button release is consumed, whether or not it ran the command. All other events
  // go on to the label.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Enter:
        Colour(QColor(0, 0, 255));
        break;
      case QEvent::Leave:
        Colour(QColor(0, 0, 128));
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
            label_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
          click_();
        return true;
      default:
        break;
    }
    return false;
  }

 private:
  // Edits a copy of the label's palette and sets it back, changing only the text colour role.
  void Colour(const QColor& c) {
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, c);
    label_->setPalette(p);
  }
  QLabel* label_;
  std::function<void()> click_;
};

// A menu item shows the key of the action that holds it (the item itself
// holds none, so each key fires one action only).
void ShowKey(QAction* item, const QKeySequence& key) {
  // Anything from the first tab onward is dropped before the key is added. Calling it twice
  // therefore replaces the shown key instead of appending a second one: "Next\tOld" becomes
  // "Next\t" followed by the new key's native text.
  QString text = item->text();
  const qsizetype tab = text.indexOf('\t');
  if (tab >= 0) text.truncate(tab);
  item->setText(text + '\t' + key.toString(QKeySequence::NativeText));
}

// Chooses the decoding from the first 1024 bytes (fewer when the text is shorter). Only an
// ASCII-lowercased "charset=utf-8" in that head selects UTF-8, so "Charset=UTF-8" also matches.
// Anything else goes through ToQString.
QString HtmlText(const std::string& bytes) {
  // The report says its character set in its head; the program's is
  // Windows-1251 unless the language file names UTF-8.
  const std::string head = bytes.substr(0, 1024);
  std::string lower;
  // Only A to Z are lowered. Bytes at or above 128 are negative or above 'Z', so they pass through
  // unchanged.
  for (char c : head) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (lower.find("charset=utf-8") != std::string::npos) return QString::fromUtf8(bytes.data(), bytes.size());
  return ToQString(bytes);
}

}  // namespace

// Dereferences every widget and menu item, so it can only run after the builders have made them.
// Every hook here calls the command methods below.
void TFBrowser::ConnectCommands() {
  connect(sbSearch, &QToolButton::clicked, this, [this] { sbSearchClick(); });
  connect(bbFindHelper, &QPushButton::clicked, this, [this] { sbSearchClick(); });
  // Enter in the query box's edit line searches, just as the search button and bbFindHelper do.
  connect(cbQuery->lineEdit(), &QLineEdit::returnPressed, this, [this] { sbSearchClick(); });
  // The history offers, it never completes: Enter searches what was typed.
  OfferHistory(cbQuery, [] { return QLookupText("CMD_CLEARLIST"); }, [this] { sbSearchClick(); });
  connect(cbQuery, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { cbQueryClick(index); });
  // The query box, its popup list and the zone box are filtered by eventFilter below. That handles
  // the Down key at the history's end, the zone refill on a mouse press, and Enter in the zone
  // box.
  cbQuery->installEventFilter(this);
  cbQuery->view()->installEventFilter(this);
  cbZone->installEventFilter(this);
  // The hint follows every change of the zone text. It is empty when there is no facade.
  connect(cbZone, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    cbZone->setToolTip(UInterface ? ToQString(UInterface->GetZoneHint(FromQString(text))) : QString());
  });
  // Resizes of these two panels lay them out again. The result box and its viewport are filtered
  // for the menu key and the wheel; wheel events reach the viewport first.
  Panel1->installEventFilter(this);
  pStatistics->installEventFilter(this);
  sbDocs->installEventFilter(this);
  sbDocs->viewport()->installEventFilter(this);

  // The move is chosen by the button's objectName, so these buttons must keep the names "tbPrev",
  // "tbNext", "tbFirst" and "tbLast". tbPrevClick ignores any other name.
  for (QToolButton* b : {tbPrev, tbNext, tbFirst, tbLast})
    connect(b, &QToolButton::clicked, this, [this, b] { tbPrevClick(b->objectName()); });
  const std::pair<QAction*, const char*> moves[] = {
      {PrevPage1, "tbPrev"}, {NextPage1, "tbNext"}, {FirstPage1, "tbFirst"}, {LastPage1, "tbLast"}};
  // Each menu item is mapped to the name of its button, so items and buttons share one move path.
  for (const auto& [item, button] : moves) {
    // Copied into a plain variable because a lambda cannot capture a structured binding before
    // C++20.
    const QString name = button;
    connect(item, &QAction::triggered, this, [this, name] { tbPrevClick(name); });
  }

  // Stop works at the press of the button already.
  connect(tbStop, &QToolButton::pressed, this, [this] { tbStopClick(); });
  // Both pressed and clicked are connected, so a full click sets the stop flag twice. That does no
  // harm, since tbStopClick only sets BrowserStop to true.
  connect(tbStop, &QToolButton::clicked, this, [this] { tbStopClick(); });
  connect(Stop1, &QAction::triggered, this, [this] { tbStopClick(); });
  connect(Close1, &QAction::triggered, this, [this] { close(); });
  // The window manager closes the window on Alt+F4; the item only shows it.
  ShowKey(Close1, QKeySequence(Qt::ALT | Qt::Key_F4));

  // The close button of the side panel header closes the whole host and puts every panel button
  // up.
  connect(tbCloseLeft, &QToolButton::clicked, this, [this] { CloseSidePanel(); });
  const std::pair<QToolButton*, SidePanel> panels[] = {
      {tbAdvSearch, kAdvancedPanel}, {tbFavorites, kFavoritesPanel}, {tbTempPanel, kTempPanel}};
  for (const auto& [button, which] : panels) {
    // Copied for the same reason as name above: a structured binding cannot be captured.
    const SidePanel panel = which;
    connect(button, &QToolButton::clicked, this, [this, panel] { SidePanelButtonClick(panel); });
  }
  // The View items go through ShowSidePanel, which ignores a panel whose button is still disabled.
  connect(Advancedsearch1, &QAction::triggered, this, [this] { ShowSidePanel(kAdvancedPanel); });
  connect(Favorites2, &QAction::triggered, this, [this] { ShowSidePanel(kFavoritesPanel); });
  connect(TemporyPanel1, &QAction::triggered, this, [this] { ShowSidePanel(kTempPanel); });
  connect(Showfavorites1, &QAction::triggered, this, [this] { ShowFavorites(); });
  connect(Addtofavorites1, &QAction::triggered, this, [this] { AddToFavorites(); });

  // The seven keys: only these actions hold them, on the window; a text
  // field's own editing keys (Ctrl+A, Ctrl+V) win while it has the focus.
  struct Key {
    // The member that receives the new action, so the shortcut accessors return it.
    QAction** action;
    const char* name;
    QKeySequence key;
    // The menu item that only displays this key.
    QAction* item;
  };
  const Key keys[] = {
      {&ActGotoFirst, "ActGotoFirst", QKeySequence(Qt::CTRL | Qt::Key_F), FirstPage1},
      {&ActGotoNext, "ActGotoNext", QKeySequence(Qt::CTRL | Qt::Key_N), NextPage1},
      {&ActGotoPrev, "ActGotoPrev", QKeySequence(Qt::CTRL | Qt::Key_P), PrevPage1},
      {&ActGotoLast, "ActGotoLast", QKeySequence(Qt::CTRL | Qt::Key_L), LastPage1},
      {&ActAdvanced, "ActAdvanced", QKeySequence(Qt::CTRL | Qt::Key_A), Advancedsearch1},
      {&ActFavorites, "ActFavorites", QKeySequence(Qt::CTRL | Qt::Key_R), Favorites2},
      {&ActTempPanel, "ActTempPanel", QKeySequence(Qt::CTRL | Qt::Key_T), TemporyPanel1},
  };
  for (const Key& k : keys) {
    // Parented to the window and added to it. With WindowShortcut, the key works anywhere in this
    // window but not in other windows.
    auto* a = new QAction(this);
    a->setObjectName(k.name);
    a->setShortcut(k.key);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    const QString name = k.name;
    connect(a, &QAction::triggered, this, [this, name] { ActGotoPrevExecute(name); });
    *k.action = a;
    ShowKey(k.item, k.key);
  }
  // Showfavorites1 displays the same Ctrl+R that ActFavorites holds. The key turns the favorites
  // button over, while the item only opens a closed panel.
  ShowKey(Showfavorites1, QKeySequence(Qt::CTRL | Qt::Key_R));

  connect(SaveAs1, &QAction::triggered, this, [this] { SaveResults(); });
  connect(Report1, &QAction::triggered, this, [this] { ShowReport(); });
  // Owned by their labels, so these objects need no other deletion.
  new ReportLink(lbSaveResults, [this] { SaveResults(); });
  new ReportLink(lbPrintResults, [this] { PrintResults(); });

  connect(Toolbar1, &QAction::triggered, this, [this] { ToggleBar(QXOptions::kBrowserToolBar); });
  connect(Searchbar1, &QAction::triggered, this, [this] { ToggleBar(QXOptions::kBrowserSearchBar); });
  connect(Statusbar1, &QAction::triggered, this, [this] { ToggleBar(QXOptions::kBrowserStatusBar); });
  // Asks for the browser page of the options dialog by its translated title. While ShowOptions is
  // empty, UpdateCommandStates keeps the item disabled.
  connect(Options2, &QAction::triggered, this, [this] {
    if (ShowOptions) ShowOptions(LookupText("OPTIONS_TN_Browser"));
  });
  connect(About1, &QAction::triggered, this, [] {
    if (FAbout) FAbout->exec();
  });
  connect(Help2, &QAction::triggered, this, [this] { OpenHelp(); });
  connect(Homepage1, &QAction::triggered, this, [this] { OpenWebPage("QX_HOMEPAGE"); });
  connect(FeedBack1, &QAction::triggered, this, [this] { OpenWebPage("QX_HOMEPAGE_FEEDBACK"); });
  connect(TakeaTour1, &QAction::triggered, this, [this] { OpenWebPage("QX_HOMEPAGE_TAKETOUR"); });
  // Items whose windows come and go are checked each time their menu opens.
  for (QMenu* m : {ViewMenu, FavoritesMenu, HelpMenu})
    connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
  // Run once now so the items start in the right state before any menu opens. FileMenu is not
  // refreshed on opening.
  UpdateCommandStates();
  // Tab from the query box goes to the results, then on to the zone box.
  setTabOrder(cbQuery, sbDocs);
}

// Each item is enabled only while its target is present: a panel in its place, the add-favorite
// receiver, the options hook or the About box. The panel buttons themselves are enabled in
// SetSidePanel.
void TFBrowser::UpdateCommandStates() {
  Advancedsearch1->setEnabled(panels_[kAdvancedPanel].panel != nullptr);
  Favorites2->setEnabled(panels_[kFavoritesPanel].panel != nullptr);
  Showfavorites1->setEnabled(panels_[kFavoritesPanel].panel != nullptr);
  TemporyPanel1->setEnabled(panels_[kTempPanel].panel != nullptr);
  Addtofavorites1->setEnabled(AddFavoriteReceiver != nullptr);
  Options2->setEnabled(static_cast<bool>(ShowOptions));
  About1->setEnabled(FAbout != nullptr);
}

// Picks a branch by the watched object and event type. It consumes an event only in four cases:
// Down on the row above the clear item, Enter in the zone box, the keyboard menu key in the result
// box, and the wheel over the result box. Everything else goes on to QXUIForm.
bool TFBrowser::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == cbQuery && type == QEvent::KeyPress) {
    // The Down arrow stops on the last history entry, above the clear item.
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
      // The helper gives the index the box should stand on before the key is handled. The event is
      // not consumed, so the combo still handles the Down key itself.
      const int before = HistoryIndexBeforeDown(cbQuery->currentIndex(), cbQuery->count());
      if (before != cbQuery->currentIndex()) cbQuery->setCurrentIndex(before);
    }
  } else if (watched == cbQuery->view() && type == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const int row = cbQuery->view()->currentIndex().row();
    // The clear item is the last row. Down on the row above it (row 3 when count is 5) is
    // swallowed, so the highlight never reaches the clear item by key.
    if (k->key() == Qt::Key_Down && row + 2 == cbQuery->count()) return true;
  } else if (watched == cbZone && type == QEvent::MouseButtonPress) {
    // Refilled on each mouse press, before the popup opens, so zones added or removed since the
    // last fill show up.
    RefillZones();
  } else if (watched == cbZone && type == QEvent::KeyPress) {
    // Enter in the zone box searches too, as the window's default button.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      sbSearchClick();
      // Consumed so the combo does not also handle the Enter key.
      return true;
    }
  } else if (watched == Panel1 && type == QEvent::Resize) {
    LayoutSearchBar();
  } else if (watched == pStatistics && type == QEvent::Resize) {
    LayoutStatistics();
  } else if (watched == sbDocs && type == QEvent::ContextMenu &&
             static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    // The menu key in the result box: the document menu of the first result
    // in view, below its title.
    const int top = sbDocs->verticalScrollBar()->value();
    for (TQXDocFrame* f : frames_) {
      if (f->isHidden() || f->geometry().bottom() < top) continue;
      f->pmFilePopup();
      f->FileMenu()->popup(f->Title()->mapToGlobal(QPoint(0, f->Title()->height())));
      break;
    }
    return true;
  } else if ((watched == sbDocs || watched == sbDocs->viewport()) && type == QEvent::Wheel) {
    // The results move only while their box has the focus; the wheel is
    // taken either way.
    if (sbDocs->hasFocus()) ScrollStep(sbDocs, static_cast<QWheelEvent*>(event)->angleDelta().y() > 0, false);
    return true;
  }
  return QXUIForm::eventFilter(watched, event);
}

void TFBrowser::sbSearchClick() {
  // An empty query does nothing: no history entry is added and no search is sent.
  const std::string query = QueryFromQString(cbQuery->currentText());
  if (query.empty()) return;
  // The button stays disabled while the search runs, because events pumped during the search could
  // otherwise start another one.
  sbSearch->setEnabled(false);
  if (UInterface) {
    UInterface->AddToHistory(query);
    QXStrings history;
    UInterface->FillHistory(history);
    // Clearing the box also wipes its edit text. The index is set to -1 so that no history entry
    // is selected, and then the query is put back.
    cbQuery->clear();
    for (const std::string& h : history) cbQuery->addItem(ToQString(h));
    cbQuery->setCurrentIndex(-1);
    cbQuery->setEditText(ToQString(query));
  }
  // The search goes out as a local record holding the query and zone as they are now, sent to this
  // window with this window as wparam.
  stBROWSERPARAMS local;
  local.Query = query;
  local.Zone = FromQString(cbZone->currentText());
  SendBrowserMessage(this, WM_BROWSER_SEARCH, this, &local);
  // The search ran (or was refused) before the send returned.
  sbSearch->setEnabled(true);
}

// Only the clear item matters, and it is recognised by its text. The clear text is handed to
// AddToHistory, the history is then read back, and the edit line is left empty.
void TFBrowser::cbQueryClick(int index) {
  if (index < 0 || !UInterface) return;
  const std::string clear = LookupText("CMD_CLEARLIST");
  if (FromQString(cbQuery->itemText(index)) != clear) return;
  UInterface->AddToHistory(clear);
  QXStrings history;
  UInterface->FillHistory(history);
  cbQuery->clear();
  for (const std::string& h : history) cbQuery->addItem(ToQString(h));
  cbQuery->setCurrentIndex(-1);
  cbQuery->setEditText(QString());
}

void TFBrowser::RefillZones() {
  if (!UInterface) return;
  const QString shown = cbZone->currentText();
  QXStrings names;
  UInterface->GetZoneNames(names);
  // Signals are blocked so that the tooltip hook does not run for every clear and add; the tooltip
  // is set once at the end instead.
  QSignalBlocker block(cbZone);
  cbZone->clear();
  for (const std::string& n : names) cbZone->addItem(ToQString(n));
  SelectComboItem(cbZone, shown);
  // When the zone shown before is gone, the box shows no zone rather than whichever item
  // SelectComboItem left.
  if (cbZone->currentText() != shown) cbZone->setCurrentIndex(-1);
  cbZone->setToolTip(ToQString(UInterface->GetZoneHint(FromQString(cbZone->currentText()))));
}

void TFBrowser::LayoutSearchBar() {
  const int ppi = logicalDpiX();
  // The room given is the search band minus Panel3 and 30 pixels. For example, a band 600 wide
  // with Panel3 at 80 leaves 490.
  const QXSearchBarLayout l = SearchBarLayout(Panel1->width() - Panel3->width() - 30, Panel3->width(),
                                              Panel4->sizeHint().width(), ppi);
  // As widths at most: the labels beside them keep their room (they are
  // wider in some languages), and the window can still be made narrower.
  cbQuery->setMaximumWidth(std::max(cbQuery->minimumWidth(), l.QueryWidth));
  // The zone box never gets narrower than 40 pixels, whatever the layout returns.
  cbZone->setMinimumWidth(40);
  cbZone->setMaximumWidth(std::max(40, l.ZoneWidth));
  // Moves the cursor to the end without selecting anything, so the end of a long query stays in
  // sight.
  if (QLineEdit* e = cbQuery->lineEdit()) e->end(false);
}

void TFBrowser::tbPrevClick(const QString& name) {
  // The page is changed with no range check here. Prev on page 0 gives -1, and with PageCount 5,
  // tbLast gives 4. The page list receives own_ and shows that page.
  if (name == "tbPrev") own_.Page -= 1;
  else if (name == "tbNext") own_.Page += 1;
  else if (name == "tbFirst") own_.Page = 0;
  else if (name == "tbLast") own_.Page = own_.PageCount - 1;
  else return;
  SendBrowserMessage(ListControl, WM_BROWSER_PAGE, kPageShow, &own_);
}

// Only sets the flag. The running search sees it through SearchProgress, and a page fill sees it
// at its next check.
void TFBrowser::tbStopClick() { BrowserStop = true; }

// Page keys are translated to their button's name. A panel key turns its button over and runs the
// click, so the key closes a panel that is open. A disabled button (no panel yet) makes the key do
// nothing.
void TFBrowser::ActGotoPrevExecute(const QString& name) {
  static const std::pair<const char*, const char*> kMoves[] = {
      {"ActGotoPrev", "tbPrev"}, {"ActGotoNext", "tbNext"}, {"ActGotoFirst", "tbFirst"}, {"ActGotoLast", "tbLast"}};
  for (const auto& [action, button] : kMoves)
    if (name == action) return tbPrevClick(button);
  static const std::pair<const char*, SidePanel> kPanels[] = {
      {"ActAdvanced", kAdvancedPanel}, {"ActFavorites", kFavoritesPanel}, {"ActTempPanel", kTempPanel}};
  for (const auto& [action, which] : kPanels) {
    if (name != action) continue;
    QToolButton* b = SidePanelButton(which);
    if (!b->isEnabled()) return;
    b->setChecked(!b->isChecked());
    SidePanelButtonClick(which);
    return;
  }
}

// Acts on the button's check state after the toggle. Up closes the host. Down opens the panel, and
// when its place is empty the button is put back up.
void TFBrowser::SidePanelButtonClick(SidePanel which) {
  QToolButton* b = SidePanelButton(which);
  if (!b->isChecked()) {
    CloseSidePanel();
    return;
  }
  if (!OpenSidePanel(which)) b->setChecked(false);
}

// Always checks the button and runs the click, so a panel already open is opened again, with the
// others hidden and reset. ShowFavorites avoids this for the favorites panel.
void TFBrowser::ShowSidePanel(SidePanel which) {
  QToolButton* b = SidePanelButton(which);
  if (!b->isEnabled()) return;
  b->setChecked(true);
  SidePanelButtonClick(which);
}

void TFBrowser::ShowFavorites() {
  if (!tbFavorites->isChecked()) ShowSidePanel(kFavoritesPanel);
}

void TFBrowser::AddToFavorites() {
  // The own record takes what the search bar shows now, which may differ from the last search. The
  // item is disabled while AddFavoriteReceiver is null.
  own_.Query = QueryFromQString(cbQuery->currentText());
  own_.Zone = FromQString(cbZone->currentText());
  SendBrowserMessage(AddFavoriteReceiver, WM_BROWSER_SEARCH, this, &own_);
}

void TFBrowser::ToggleBar(uint32_t bit) {
  // Without a facade or options the bit stays as it is, and only the bars are brought up to date.
  if (QXOptions* o = UInterface ? UInterface->Options() : nullptr) o->SetFlag(bit, !o->IsSet(bit));
  UpdateNavigation();
}

void TFBrowser::OpenWebPage(const std::string& key) {
  // The language text is converted from Windows-1251 to UTF-8 before the check. Any other scheme
  // is reported on stderr and not opened.
  const std::string address = plat::Cp1251ToUtf8(LookupText(key));
  if (!plat::desktop::IsOpenableUrl(address)) {
    std::fprintf(stderr, "Fernix: %s \"%s\" is not an http, https or mailto address; not opened\n", key.c_str(),
                 address.c_str());
    return;
  }
  DesktopCalls().Open(address);
}

void TFBrowser::OpenHelp() {
  // The help file is looked for only in the program's own folder. When it is missing, the
  // missing-file failure is reported and nothing is opened.
  const std::string help = plat::path::Join(plat::path::ProgramDir(), "Fernwhistle.html");
  if (plat::fileio::FileExists(help)) DesktopCalls().Open(help);
  else plat::desktop::ReportOpenFailure({std::string(), help, plat::desktop::OpenFailure::kMissing, 0});
}

QXReportWriter& TFBrowser::ReportWriter() {
  // The default writer is made on first use. After SetReportWriter with null, the next call makes
  // a default writer again.
  if (!report_writer_) report_writer_ = std::make_unique<FacadeReportWriter>(this);
  return *report_writer_;
}

void TFBrowser::SetReportWriter(std::unique_ptr<QXReportWriter> writer) { report_writer_ = std::move(writer); }

void TFBrowser::SaveResults() {
  std::vector<std::string> filters = DialogFilters(LookupText("BROWS_SaveResultsAs"));
  // Filter index 2 makes the second filter the one selected when the dialog opens. An empty path
  // means the dialog was cancelled.
  const QXSaveChoice choice = SaveDialog()(this, QLookupText("BROWS_SaveResultsCaption"), std::string(), filters, 2);
  if (choice.Path.empty()) return;
  // The name actually written depends on both the chosen path and the chosen filter, so it can
  // differ from what the dialog showed.
  const std::string file = SaveResultsFileName(choice.Path, choice.Filter);
  // The dialog asked about the name it was given; a name it did not see
  // that holds a file is asked about here.
  if (file != choice.Path && plat::fileio::FileExists(file) &&
      !ConfirmBox(this, FormatText(LookupText("BROWS_FileExists"),
                                   {plat::IsValidUtf8(file) ? plat::Utf8ToCp1251(file) : file})))
    return;
  // There are three outcomes. A zone failure gives that zone's text, any other missing tree or a
  // failed Save gives the generic warning, and otherwise the file is written.
  int status = QR_OK;
  std::unique_ptr<QXXmlNode> tree = ReportWriter().Build(results_.Proxy(), status);
  // A zone that cannot give a result it listed says so as its search would;
  // no file is written.
  if (!tree && IsZoneFailure(status)) ShowWarning(this, ReportFailureText(status));
  else if (!tree || !ReportWriter().Save(*tree, file, results_.Count()))
    ShowWarning(this, LookupText("BROWS_UnableToSaveResults"));
}

std::string TFBrowser::ReportFailureText(int status) const {
  // Without a facade the zone cannot be named, so the general open-failure text is used instead.
  return UInterface ? UInterface->ZoneStatusText(status, results_.Proxy().ZoneName) : LookupText("MSG_ERR_OPENBASE");
}

std::string TFBrowser::WriteTemporaryReport(const std::string& name) {
  // With no temporary folder nothing is built, and status stays QR_OK, so the generic warning
  // follows.
  const std::string folder = GetTempFolder();
  int status = QR_OK;
  std::unique_ptr<QXXmlNode> tree = folder.empty() ? nullptr : ReportWriter().Build(results_.Proxy(), status);
  // The name is appended to the folder text as it is, with no separator added.
  const std::string file = folder + name;
  // The report of an earlier search under this name goes in any case: it
  // is not shown or printed for this one.
  if (!folder.empty()) std::remove(file.c_str());
  if (tree && ReportWriter().Save(*tree, file, results_.Count())) return file;
  ShowWarning(this, !tree && IsZoneFailure(status) ? ReportFailureText(status) : "Unable to generate report ...");
  return std::string();
}

void TFBrowser::ShowReport() {
  // Printing uses another file name, so a print does not replace the file the web browser was
  // given.
  const std::string file = WriteTemporaryReport("Fernwhistle search report.html");
  if (!file.empty()) DesktopCalls().Open(file);
}

void TFBrowser::PrintResults() {
  const std::string file = WriteTemporaryReport("Fernwhistle search report for printing.html");
  if (file.empty()) return;
  std::string html;
  // A read failure ends the print silently; the report was already written without a warning.
  if (plat::fileio::ReadFile(file, html) != plat::fileio::IoStatus::Ok) return;
  QPrinter printer(QPrinter::HighResolution);
  // The hook replaces the print dialog entirely; a false return cancels the print.
  if (PreparePrinter) {
    if (!PreparePrinter(printer)) return;
  } else {
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName("PrintDialog");
    if (dialog.exec() != QDialog::Accepted) return;
  }
  QTextDocument document;
  // The HTML is decoded as its head declares, then laid out as a QTextDocument and printed on the
  // printer as set up.
  document.setHtml(HtmlText(html));
  document.print(&printer);
}
