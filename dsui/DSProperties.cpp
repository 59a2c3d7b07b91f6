/*
 * Builds and runs the properties dialog of one data source: four tab pages (information,
 * associations, types inside, masks) beside a shaded picture strip, with OK, Cancel and Apply
 * buttons. Every edit goes to the QXDSPropsEditor member editor_, and the widgets only show its
 * state and pass the user's actions to it. Prepare or Execute opens the editor and fills the
 * dialog through FormShow. Each page is filled when it is shown, not up front. Apply stays
 * disabled until a list binding, the add or delete buttons or a mask memo report a change.
 */
#include "dsui/DSProperties.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include "core/Qxfiletypes.h"
#include "platform/desktop.h"
#include "dsui/Qxdslistview.h"
#include "winbase/Qttext.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxtranslate.h"

namespace {

// Makes a widget of type T under parent and gives it the object name that the translation and help
// lookups go by.
template <typename T>
T* Named(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(name);
  return w;
}

// Components whose texts the dialog sets itself.
void KeepTexts(QWidget* w) { w->setProperty(kTagProperty, -1); }

// A picture of the left strip: a shaded band with an icon near its top.
QPixmap StripPicture(QSize size, const char* icon_name, QColor top, QColor bottom) {
  // The strip is drawn at the label's size. For a 96-wide label the icon side is min(64, 96 - 16)
  // = 64, drawn at x = (96 - 64) / 2 = 16 and y = 24. A label 16 or fewer pixels wide, or a theme
  // without the icon, gets the gradient alone.
  QPixmap pm(size);
  QPainter p(&pm);
  QLinearGradient g(0, 0, 0, size.height());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(pm.rect(), g);
  const QIcon icon = QIcon::fromTheme(icon_name);
  const int side = std::min(64, size.width() - 16);
  if (!icon.isNull() && side > 0) p.drawPixmap((size.width() - side) / 2, 24, icon.pixmap(side, side));
  return pm;
}

// Turns stored lines into the QStringList that FormShow joins with '\n' for a memo.
QStringList ToLines(const QXStrings& lines) {
  QStringList out;
  for (const std::string& l : lines) out << ToQString(l);
  return out;
}

// Splitting keeps empty parts, so an empty memo gives one empty line and a trailing newline gives
// an empty last line.
QXStrings MemoLines(const QPlainTextEdit* memo) {
  QXStrings out;
  for (const QString& l : memo->toPlainText().split(QLatin1Char('\n'))) out.push_back(FromQString(l));
  return out;
}

}  // namespace

// The dialog has no close button in its title bar, so it closes only through OK, Cancel or Esc,
// and the last two go through reject.
TFDSProperties::TFDSProperties(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("FDSProperties");
  setFixedSize(492, 353);
  setProperty("helpContext", 4036);

  // The components in the order the form made them (which is the tab order).
  BuildLeftStrip();
  // The three pages are added to PC later, so PC must exist before the Build*Page calls run.
  PC = Named<QTabWidget>(this, "PC");
  PC->setGeometry(112, 8, 372, 304);
  KeepTexts(PC);
  // The tab bar's own scroll buttons have no texts of ours.
  for (QToolButton* b : PC->findChildren<QToolButton*>()) KeepTexts(b);

  BuildInformationPage();
  BuildAssociationsPage();
  BuildInsidePage();
  BuildMasksPage();
  BuildButtons();

  for (QWidget* w : std::initializer_list<QWidget*>{PC, pInformation, pAssociations, pInside, DSListView,
                                                    DSListViewInside, edExt, bbOk, bbCancel, bbApply})
    w->setProperty("helpContext", 4036);

  // Translation runs once every component exists. The caption is saved after it so that FormShow
  // can put the translated caption behind the source's title.
  TranslateForm(this, "FDSProperties");
  caption_ = windowTitle();

  // FormCreate: the two list bindings report toggled marks.
  assoc_ = std::make_unique<QXDSListView>(DSListView);
  // Each binding wraps its tree view. A mark the user toggles calls MarkChanged, which enables
  // Apply.
  inside_ = std::make_unique<QXDSListView>(DSListViewInside);
  assoc_->SetChangeNotification([this] { MarkChanged(); });
  inside_->SetChangeNotification([this] { MarkChanged(); });
  // The list views, edExt and lbHelp are watched in eventFilter, which enables and disables the
  // add and delete buttons by focus.
  DSListView->installEventFilter(this);
  DSListViewInside->installEventFilter(this);

  // Signals are connected last, so adding the tabs while building cannot run a page handler before
  // the editor is opened.
  ConnectControls();
}

// The left strip: one picture for the plug-in, one for the types inside.
void TFDSProperties::BuildLeftStrip() {
  ScrollBox1 = Named<QWidget>(this, "ScrollBox1");
  ScrollBox1->setGeometry(8, 8, 96, 304);
  KeepTexts(ScrollBox1);
  Image1 = Named<QLabel>(ScrollBox1, "Image1");
  Image1->setProperty("picture", true);
  Image1->setGeometry(0, 0, 96, 304);
  Image1->setPixmap(StripPicture(Image1->size(), kCommonSourceIcon, QColor(0x2f, 0x5d, 0x8a), QColor(0xc8, 0xd8, 0xe8)));
  Image2 = Named<QLabel>(ScrollBox1, "Image2");
  Image2->setProperty("picture", true);
  Image2->setGeometry(0, 0, 96, 304);
  Image2->setPixmap(StripPicture(Image2->size(), "package-x-generic", QColor(0x3a, 0x6e, 0x3a), QColor(0xd0, 0xe4, 0xc8)));
  Image2->hide();
}

// Only the frame is built here. pInformationShow fills the icon, title, description and help link
// each time the page is shown.
void TFDSProperties::BuildInformationPage() {
  pInformation = Named<QWidget>(nullptr, "pInformation");
  PC->addTab(pInformation, "Information");
  Image = Named<QLabel>(pInformation, "Image");
  Image->setProperty("picture", true);
  Image->setGeometry(12, 12, 32, 32);
  lbTitle = Named<QLabel>(pInformation, "lbTitle");
  lbTitle->setGeometry(56, 12, 296, 32);
  lbTitle->setWordWrap(true);
  lbTitle->setTextFormat(Qt::PlainText);
  QFont bold = lbTitle->font();
  bold.setBold(true);
  lbTitle->setFont(bold);
  KeepTexts(lbTitle);
  lbDescription = Named<QLabel>(pInformation, "lbDescription");
  lbDescription->setGeometry(12, 56, 340, 140);
  lbDescription->setWordWrap(true);
  lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbDescription->setTextFormat(Qt::PlainText);
  KeepTexts(lbDescription);
  // lbHelp acts as a link: a left-button release on it reaches lbHelpClick through eventFilter.
  lbHelp = Named<QLabel>(pInformation, "lbHelp");
  lbHelp->setGeometry(12, 204, 210, 90);
  lbHelp->setTextFormat(Qt::PlainText);
  lbHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbHelp->setCursor(Qt::PointingHandCursor);
  lbHelp->setStyleSheet("color: blue; text-decoration: underline;");
  lbHelp->installEventFilter(this);
  KeepTexts(lbHelp);
}

void TFDSProperties::BuildAssociationsPage() {
  pAssociations = Named<QWidget>(nullptr, "pAssociations");
  PC->addTab(pAssociations, "Associations");
  lbHelpText = Named<QLabel>(pAssociations, "lbHelpText");
  lbHelpText->setGeometry(8, 6, 352, 18);
  DSListView = Named<QTreeView>(pAssociations, "DSListView");
  DSListView->setGeometry(8, 26, 352, 160);
  KeepTexts(DSListView);
  Label1 = Named<QLabel>(pAssociations, "Label1");
  Label1->setGeometry(8, 190, 352, 34);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  edExt = Named<QLineEdit>(pAssociations, "edExt");
  edExt->setGeometry(8, 232, 160, 24);
  edExt->installEventFilter(this);
  KeepTexts(edExt);
  sbAdd = Named<QToolButton>(pAssociations, "sbAdd");
  sbAdd->setGeometry(176, 232, 86, 24);
  // With no focus, edExt or the list keeps the focus while the button is pressed, so its FocusOut
  // in eventFilter does not disable the button before the click arrives.
  sbAdd->setFocusPolicy(Qt::NoFocus);  // pressing it leaves the focus where it is
  sbDelete = Named<QToolButton>(pAssociations, "sbDelete");
  sbDelete->setGeometry(270, 232, 86, 24);
  sbDelete->setFocusPolicy(Qt::NoFocus);
}

void TFDSProperties::BuildInsidePage() {
  pInside = Named<QWidget>(nullptr, "pInside");
  PC->addTab(pInside, "Types Inside");
  Label2 = Named<QLabel>(pInside, "Label2");
  Label2->setGeometry(8, 6, 352, 34);
  Label2->setWordWrap(true);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  DSListViewInside = Named<QTreeView>(pInside, "DSListViewInside");
  DSListViewInside->setGeometry(8, 42, 352, 226);
  KeepTexts(DSListViewInside);
}

void TFDSProperties::BuildMasksPage() {
  pMasks = Named<QWidget>(nullptr, "pMasks");
  PC->addTab(pMasks, "Masks");
  lbMasksCaption = Named<QLabel>(pMasks, "lbMasksCaption");
  lbMasksCaption->setGeometry(8, 6, 352, 66);
  lbMasksCaption->setWordWrap(true);
  lbMasksCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  gbMasksInclude = Named<QGroupBox>(pMasks, "gbMasksInclude");
  gbMasksInclude->setGeometry(8, 76, 172, 192);
  mMasksInclude = Named<QPlainTextEdit>(gbMasksInclude, "mMasksInclude");
  mMasksInclude->setGeometry(8, 22, 156, 162);
  KeepTexts(mMasksInclude);
  gbMasksExclude = Named<QGroupBox>(pMasks, "gbMasksExclude");
  gbMasksExclude->setGeometry(188, 76, 172, 192);
  mMasksExclude = Named<QPlainTextEdit>(gbMasksExclude, "mMasksExclude");
  mMasksExclude->setGeometry(8, 22, 156, 162);
  KeepTexts(mMasksExclude);
}

void TFDSProperties::BuildButtons() {
  bbOk = Named<QPushButton>(this, "bbOk");
  bbOk->setGeometry(248, 320, 75, 25);
  bbOk->setDefault(true);
  bbCancel = Named<QPushButton>(this, "bbCancel");
  bbCancel->setGeometry(328, 320, 75, 25);
  bbApply = Named<QPushButton>(this, "bbApply");
  bbApply->setGeometry(408, 320, 75, 25);
}

void TFDSProperties::ConnectControls() {
  connect(PC, &QTabWidget::currentChanged, this, &TFDSProperties::PageShown);
  connect(sbAdd, &QToolButton::clicked, this, &TFDSProperties::sbAddClick);
  connect(sbDelete, &QToolButton::clicked, this, &TFDSProperties::sbDeleteClick);
  connect(edExt, &QLineEdit::textChanged, this, &TFDSProperties::edExtChange);
  connect(mMasksInclude, &QPlainTextEdit::textChanged, this, &TFDSProperties::mMasksIncludeChange);
  connect(mMasksExclude, &QPlainTextEdit::textChanged, this, &TFDSProperties::mMasksIncludeChange);
  connect(bbApply, &QPushButton::clicked, this, &TFDSProperties::bbApplyClick);
  connect(bbOk, &QPushButton::clicked, this, &TFDSProperties::bbOkClick);
  connect(bbCancel, &QPushButton::clicked, this, &TFDSProperties::bbCancelClick);
}

// FormDestroy: the bindings go before their views.
TFDSProperties::~TFDSProperties() {
  assoc_.reset();
  inside_.reset();
}

// inside_filled_ is cleared so that Apply and OK pass no inside list until the Types Inside page
// has been filled for this source.
void TFDSProperties::Prepare(QXDataSources* config, const std::string& name, bool info) {
  editor_.Open(config, name, info);
  inside_filled_ = false;
  FormShow();
}

int TFDSProperties::Execute(QXDataSources* config, const std::string& name, bool info) {
  Prepare(config, name, info);
  // Gives 1 when the dialog was accepted and 2 otherwise.
  return exec() == QDialog::Accepted ? 1 : 2;
}

void TFDSProperties::MarkChanged() {
  editor_.Changed = true;
  bbApply->setEnabled(true);
}

void TFDSProperties::FormShow() {
  editor_.Show();
  const std::string title = editor_.SourceText("TITLE");
  // With a title "X" and the caption "Properties", the window reads "X - Properties"; with no
  // title it reads just the caption.
  setWindowTitle(title.empty() ? caption_ : ToQString(title) + " - " + caption_);
  bbApply->setEnabled(false);
  // pInformationShow lifts this fixed size again to fit the link text, so each new showing starts
  // from the form's box.
  lbHelp->setFixedSize(210, 90);
  edExt->clear();
  // Each page's visibility comes from the editor. The loop assumes the page constants run in order
  // from Information to Masks.
  for (int page = kPageInformation; page <= kPageMasks; ++page) PC->setTabVisible(page, editor_.PageVisible(page));
  ShowPage(editor_.FirstPage());
  // setPlainText emits textChanged, which runs mMasksIncludeChange. So MasksEdited and Apply are
  // reset after both memos are filled, not before.
  mMasksInclude->setPlainText(ToLines(editor_.IncludeMaskLines()).join(QLatin1Char('\n')));
  mMasksExclude->setPlainText(ToLines(editor_.ExcludeMaskLines()).join(QLatin1Char('\n')));
  editor_.MasksEdited = false;
  bbApply->setEnabled(false);
}

// setCurrentIndex emits currentChanged only when the index changes, so an already current page has
// its handler called directly.
void TFDSProperties::ShowPage(int page) {
  if (PC->currentIndex() != page) PC->setCurrentIndex(page);  // the page's handler runs
  else PageShown(page);
}

void TFDSProperties::PageShown(int index) {
  switch (index) {
    case kPageInformation: pInformationShow(); break;
    case kPageAssociations: pAssociationsShow(); break;
    case kPageInside: pInsideShow(); break;
    case kPageMasks: pMasksShow(); break;
    default: break;
  }
}

void TFDSProperties::SetLeftPicture(bool inside) {
  Image1->setVisible(!inside);
  Image2->setVisible(inside);
}

void TFDSProperties::pInformationShow() {
  // The image is filled with the window colour first, so the label shows a plain square when no
  // icon is drawn, for example when the source has no name or no config.
  QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
  const QColor back = palette().color(QPalette::Window);
  icon.fill(back);
  if (!editor_.Name.empty() && editor_.Config) {
    QXDataSources& config = *editor_.Config;
    // The icon is looked up in this order: the config's icon file for the working title, then the
    // ProgId's icon location of the name, or failing that the config's default icon file, and last
    // the common source icon.
    bool drawn = DrawIconLocation(icon, back, config.GetIconFile(editor_.Work.Title));
    if (!drawn) {
      std::string location = GetProgIdIconLocation(editor_.Name);
      if (location.empty()) location = config.GetIconFile(std::string());
      drawn = DrawIconLocation(icon, back, location);
    }
    if (!drawn) DrawIconLocation(icon, back, kCommonSourceIcon);
  }
  Image->setPixmap(QPixmap::fromImage(icon));
  lbTitle->setText(ToQString(editor_.SourceText("TITLE")));
  lbDescription->setText(ToQString(editor_.Description()));
  // setFixedSize pinned both the minimum and maximum size, so both are lifted before adjustSize
  // can fit the label to its text. This also sizes the area where the pointing hand shows.
  lbHelp->setMinimumSize(0, 0);
  lbHelp->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  lbHelp->setText(ToQString(editor_.SourceText("HELPLINK")));
  lbHelp->adjustSize();
  // A source with no name has no types to associate or to hold inside, so those two tabs are
  // disabled.
  if (editor_.Name.empty()) {
    PC->setTabEnabled(kPageAssociations, false);
    PC->setTabEnabled(kPageInside, false);
  }
  SetLeftPicture(false);
}

void TFDSProperties::pAssociationsShow() {
  assoc_->Fill(editor_.Name, editor_.Config, kDslvModeSourceTypes);
  edExt->setEnabled(!editor_.ReadOnly);
  sbDelete->setEnabled(!editor_.ReadOnly);
  // Add starts disabled and edExtChange enables it once edExt holds text. Delete also follows the
  // list's focus through eventFilter.
  sbAdd->setEnabled(false);
  DSListView->setFocus();
  SetLeftPicture(false);
}

void TFDSProperties::pInsideShow() {
  inside_->SetReadOnly(editor_.ReadOnly);
  inside_->Fill(std::string(), editor_.Config, kDslvModeAllTypes);
  inside_->SetChecked(editor_.Work.Inside);
  // From now on Apply and OK pass the list's checked types to the editor.
  inside_filled_ = true;
  DSListViewInside->setFocus();
  SetLeftPicture(true);
}

void TFDSProperties::pMasksShow() {
  mMasksInclude->setEnabled(!editor_.ReadOnly);
  mMasksExclude->setEnabled(!editor_.ReadOnly);
}

void TFDSProperties::sbAddClick() {
  std::string message, mask_line;
  // AddType gives three outcomes: nothing to do, a refusal with a message to show, or an added
  // type, which may come with a mask line for the include memo.
  switch (editor_.AddType(FromQString(edExt->text()), message, mask_line)) {
    case QXDSPropsEditor::kAddNothing:
      return;
    case QXDSPropsEditor::kAddRefused:
      ShowWarning(this, message);
      return;
    case QXDSPropsEditor::kAdded:
      pAssociationsShow();
      MarkChanged();
      if (!mask_line.empty()) {
        // The mask the program adds is no edit of the user's.
        const bool edited = editor_.MasksEdited;
        // appendPlainText emits textChanged, which sets MasksEdited. The saved value is restored
        // so that only the user's own typing counts as a mask edit.
        mMasksInclude->appendPlainText(ToQString(mask_line));
        editor_.MasksEdited = edited;
      }
      return;
  }
}

void TFDSProperties::sbDeleteClick() {
  // The selected entry is owned by the list, so its source and type names are copied before
  // DeleteType and before the refill replaces it.
  if (const QXObject* e = assoc_->GetSelectedData()) {
    // The entry belongs to the list, which the refill replaces.
    const std::string source = e->Name, type = e->Title;
    editor_.DeleteType(source, type);
    pAssociationsShow();
  }
  // Marks the dialog changed even when no entry was selected.
  MarkChanged();
}

void TFDSProperties::edExtChange() { sbAdd->setEnabled(!edExt->text().isEmpty()); }

void TFDSProperties::mMasksIncludeChange() {
  editor_.MasksEdited = true;
  bbApply->setEnabled(true);
}

void TFDSProperties::bbApplyClick() {
  // The inside list is passed only when its page was filled. Otherwise it is null, so an unfilled
  // list cannot replace the stored types.
  editor_.Apply(inside_filled_ ? &inside_->GetChecked() : nullptr, MemoLines(mMasksInclude),
                MemoLines(mMasksExclude));
  bbApply->setEnabled(false);
}

void TFDSProperties::bbOkClick() {
  // An Apply still pending is carried out first, so OK also saves the memos' masks.
  if (bbApply->isEnabled()) bbApplyClick();
  editor_.Ok(inside_filled_ ? &inside_->GetChecked() : nullptr);
  accept();
}

void TFDSProperties::bbCancelClick() { reject(); }

// Esc and Cancel both end up here, so the editor's Cancel runs however the dialog is dismissed
// without OK.
void TFDSProperties::reject() {
  editor_.Cancel();
  QDialog::reject();
}

void TFDSProperties::lbHelpClick() {
  // An empty link does nothing. Otherwise the editor's help file is opened, if it names one.
  if (lbHelp->text().isEmpty()) return;
  const std::string file = editor_.HelpFile();
  if (!file.empty()) plat::desktop::Open(file);
}

// The filter only reacts to events. It hands every event on to QDialog, so the watched widgets
// still get their focus and mouse events.
bool TFDSProperties::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (watched == edExt) {
    if (t == QEvent::FocusIn) edExtChange();          // edExtEnter
    else if (t == QEvent::FocusOut) sbAdd->setEnabled(false);  // edExtExit
  } else if (watched == DSListView || watched == DSListViewInside) {
    // Delete follows whichever list has the focus, except in read-only mode, where it stays
    // disabled.
    if (t == QEvent::FocusIn) sbDelete->setEnabled(!editor_.ReadOnly);  // DSListViewEnter
    else if (t == QEvent::FocusOut) sbDelete->setEnabled(false);        // DSListViewExit
  } else if (watched == lbHelp && t == QEvent::MouseButtonRelease) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) lbHelpClick();
  }
  return QDialog::eventFilter(watched, event);
}
