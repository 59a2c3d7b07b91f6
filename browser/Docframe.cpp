/*
 * Shows one search result as a frame: a header with the result's number, type icon and title, a
 * grid of the record's fields with found marks and a relevance gauge, and a text area. ShowResult
 * resets the per-document state and builds two text processors over the same area and proxy:
 * excerpt_ walks the whole text for blocks around hits, and text_ holds only the text on screen
 * and finds the hits in it. In list mode the text shows one excerpt at a time and Up and Down step
 * over blocks; in preview mode the text shows the whole document and they step over hits. The
 * shared BrowserBusy flag keeps these steps from overlapping, because PumpWindowMessages lets
 * other clicks run in between. eventFilter routes wheel turns and mouse presses on the parts to
 * scrolling, dragging and the commands.
 */
#include "browser/Docframe.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "browser/Browserfonts.h"
#include "core/Qxfiletypes.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "core/Qxchain.h"
#include "search/Qxcommands.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "shell/Qxuinterface.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxpump.h"

// Each byte becomes exactly one QChar, so a byte offset in the processors' text is the same offset
// in the shown document. Newline and tab are kept, and other control bytes and DEL become spaces.
QString DisplayText(const std::string& cp1251) {
  QString out;
  out.reserve(static_cast<qsizetype>(cp1251.size()));
  for (const char ch : cp1251) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') out.append(QChar('\n'));
    else if (c == '\t') out.append(QChar('\t'));
    else if (c < 0x20 || c == 0x7F) out.append(QChar(' '));
    else out.append(QChar(static_cast<char16_t>(plat::ToUnicode(c))));
  }
  return out;
}

namespace {

constexpr int kHeaderHeight = 33;
constexpr int kLeftWidth = 33;
constexpr int kToolBarWidth = 31;
constexpr int kFutherHeight = 8;
constexpr int kLabelWidth = 80;
constexpr int kMarkWidth = 15;
constexpr uint32_t kInfoColour = 15658734;  // light gray
// The header's parts and the relevance gauge's, at fixed places in their
// parent (left, top, and width and height where the place fixes them).
constexpr QXPlace kPlaces[] = {
    {"Num", 2, 15, 0, 0},           {"FileIcon", 32, 14, 0, 0},     {"lbHead", 53, 14, 0, 0},
    {"CGauge1", 0, 0, 100, 13},     {"lbGauge", 0, 0, 100, 13},
};

QColor White() { return QColor(255, 255, 255); }

// Both Window and Base are set, because plain widgets paint Window and item views paint their
// viewport with Base. Without auto-fill the palette colour would not be painted at all.
void Fill(QWidget* w, const QColor& c) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

// WindowText colours labels and Text colours text edits, so one call serves either kind.
void SetTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

// Paints the found mark of column 1 at (cell left + 5, cell top + 2).
class FoundMarkDelegate : public QStyledItemDelegate {
 public:
  // mark_ points at the frame's found_mark_ and is not owned by the delegate.
  FoundMarkDelegate(const QPixmap* mark, QObject* parent) : QStyledItemDelegate(parent), mark_(mark) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The mark column paints only the pixmap, and only when kFoundRole is true; otherwise the cell
    // stays empty.
    if (index.column() == TQXDocFrame::kMarkColumn) {
      if (index.data(TQXDocFrame::kFoundRole).toBool()) p->drawPixmap(option.rect.left() + 5, option.rect.top() + 2, *mark_);
      return;
    }
    // Text at (cell left + 2, cell top), clipped to the cell.
    p->save();
    p->setClipRect(option.rect);
    // Font and colour come from the item's roles when they are set, with the painter's font and
    // black otherwise. No selection is painted, because the grid allows none.
    const QVariant font = index.data(Qt::FontRole);
    if (font.isValid()) p->setFont(qvariant_cast<QFont>(font));
    const QVariant colour = index.data(Qt::ForegroundRole);
    p->setPen(colour.isValid() ? qvariant_cast<QBrush>(colour).color() : QColor(Qt::black));
    p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                index.data(Qt::DisplayRole).toString());
    p->restore();
  }

 private:
  const QPixmap* mark_;
};

// A 9×9 green tick on a transparent ground, so it lies over the grid's grey cells.
QPixmap MakeFoundMark() {
  QPixmap pm(9, 9);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 128, 0), 2));
  p.drawLine(QPointF(1.5, 4.5), QPointF(3.5, 7));
  p.drawLine(QPointF(3.5, 7), QPointF(7.5, 1.5));
  return pm;
}

// A pale grey copy of a picture, for a button that is off.
QPixmap PaleCopy(const QPixmap& picture) {
  // The conversion to ARGB32 lets each scan line be read as QRgb pixels. Alpha keeps 3/10 of its
  // value, so an opaque 255 becomes 76.
  QImage img = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int g = qGray(line[x]);
      line[x] = qRgba(g, g, g, qAlpha(line[x]) * 3 / 10);
    }
  }
  QPixmap pale = QPixmap::fromImage(img);
  // The source's device pixel ratio is kept, so a 2× pixmap is not drawn at twice the size.
  pale.setDevicePixelRatio(picture.devicePixelRatio());
  return pale;
}

// The theme's icon at size, and a pale grey copy of it for the button off:
// the theme's arrows are light, and the style's own form of them off hardly
// differs from them on.
QIcon PaleWhenOff(const QIcon& icon, QSize size) {
  // Pixmaps are taken at ratios 1 and 2, each with a pale disabled form. When the theme yields
  // none, the original icon is returned, and a null icon stays null.
  if (icon.isNull()) return icon;
  QIcon out;
  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap on = icon.pixmap(size, ratio, QIcon::Normal);
    if (on.isNull()) continue;
    out.addPixmap(on, QIcon::Normal);
    out.addPixmap(PaleCopy(on), QIcon::Disabled);
  }
  return out.isNull() ? icon : out;
}

// The button is exactly as wide as the tool bar and 30 pixels high.
QToolButton* NavButton(QWidget* parent, const char* name, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIconSize(QSize(20, 20));
  b->setIcon(PaleWhenOff(QIcon::fromTheme(icon), b->iconSize()));
  b->setAutoRaise(true);
  b->setFixedSize(kToolBarWidth, 30);
  return b;
}

// The item's text comes from the language table by key, and its object name matches the member it
// is stored in.
QAction* MenuItem(QMenu* menu, const char* name, const char* key) {
  QAction* a = menu->addAction(QLookupText(key));
  a->setObjectName(name);
  return a;
}

// Whether a comma-terminated list of field names ("TXT,NAME,") holds field.
bool HitIn(const std::string& fields, const std::string& field) {
  // Only entries followed by a comma count. For "TXT,NAME," and NAME, the walk compares "TXT" at
  // 0, moves to 4, then matches "NAME" with a comma at 8 and answers true. For "TXT,NAME" the last
  // entry has no comma, so the answer is false.
  size_t at = 0;
  while (at < fields.size()) {
    const size_t comma = fields.find(',', at);
    const size_t end = comma == std::string::npos ? fields.size() : comma;
    if (fields.compare(at, end - at, field) == 0 && comma != std::string::npos) return true;
    at = end + 1;
  }
  return false;
}

// Empty when there is no record or no field of that name.
std::string RecordValue(const QXRecBlock* record, const std::string& name) {
  if (!record) return std::string();
  const QXRecString* f = record->Find(name);
  return f ? f->Value : std::string();
}

}  // namespace

TQXDocFrame::TQXDocFrame(QWidget* parent) : QFrame(parent) {
  setObjectName("QXDocFrame");
  Fill(this, White());
  // The mark is made first: BuildHeader hands it to imFounded, and the grid's delegate paints from
  // it.
  found_mark_ = MakeFoundMark();

  // Parts are made in the order of the keyboard's focus chain: the header,
  // the left margin, the document (the field grid, the text), the tool bar.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(BuildHeader());
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  outer->addLayout(body);
  pLeft = new QWidget(this);
  pLeft->setObjectName("pLeft");
  pLeft->setFixedWidth(kLeftWidth);
  Fill(pLeft, White());
  body->addWidget(pLeft);
  // Stretch 1 gives the document every pixel beside the fixed margin and tool bar.
  body->addWidget(BuildDocument(), 1);
  body->addWidget(BuildToolBar());
  // The menus come after the document because BuildMenus connects reText's context menu.
  BuildMenus();

  // Last, once every part exists: the filter reads them all.
  for (QWidget* w : std::initializer_list<QWidget*>{pHeader, Num, lbHead, pLeft, pFuther, ToolBar, sg->viewport(),
                                                     reText, reText->viewport()})
    w->installEventFilter(this);
  // A right click on the title asks for a custom menu, which ConnectCommands answers with pmFile.
  lbHead->setContextMenuPolicy(Qt::CustomContextMenu);
  // ConnectCommands needs the actions BuildMenus made.
  ConnectCommands();

  // No processor exists yet, so every navigation button and item starts off.
  UpdateNavButtons();
  setFixedHeight(FrameHeight());
}

QWidget* TQXDocFrame::BuildHeader() {
  pHeader = new QWidget(this);
  pHeader->setObjectName("pHeader");
  pHeader->setFixedHeight(kHeaderHeight);
  Fill(pHeader, White());
  Num = new QLabel(pHeader);
  Num->setObjectName("Num");
  QFont num("Arial");
  num.setPointSize(10);
  num.setBold(true);
  Num->setFont(num);
  Place(Num, kPlaces);
  // DrawIcon reads FileIcon's width for the size of the image it draws, so the icon takes the
  // style's small icon size.
  FileIcon = MakePart<QLabel>(pHeader, "FileIcon", kPlaces);
  const int icon = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  FileIcon->resize(icon, icon);
  FileIcon->setProperty("picture", true);
  imFounded = new QLabel(pHeader);
  imFounded->setObjectName("imFounded");
  imFounded->setPixmap(found_mark_);
  imFounded->setProperty("picture", true);
  imFounded->hide();
  // The title is plain text, so markup characters in a title show as typed. The hand cursor and
  // tip mark it as clickable, and a left press opens the document. MarkDeleted removes all three.
  lbHead = MakePart<QLabel>(pHeader, "lbHead", kPlaces);
  lbHead->setCursor(Qt::PointingHandCursor);
  lbHead->setToolTip(QLookupText("BROWS_FHhint"));
  lbHead->setTextFormat(Qt::PlainText);
  return pHeader;
}

QWidget* TQXDocFrame::BuildDocument() {
  // The grid goes above the text, which stretches, and a fixed gap (pFuther) sits below it. The
  // two hidden labels only carry fonts and colours: LineHeight reads lbSizeHelper, and MarkHits
  // reads lbSelTextHelper.
  pDoc = new QWidget(this);
  pDoc->setObjectName("pDoc");
  Fill(pDoc, White());
  auto* doc = new QVBoxLayout(pDoc);
  doc->setContentsMargins(0, 0, 0, 0);
  doc->setSpacing(0);
  doc->addWidget(BuildInfoGrid());
  doc->addWidget(BuildText(), 1);

  pFuther = new QWidget(pDoc);
  pFuther->setObjectName("pFuther");
  pFuther->setFixedHeight(kFutherHeight);
  Fill(pFuther, White());
  doc->addWidget(pFuther);

  lbSizeHelper = new QLabel(pDoc);
  lbSizeHelper->setObjectName("lbSizeHelper");
  lbSizeHelper->hide();
  lbSelTextHelper = new QLabel(pDoc);
  lbSelTextHelper->setObjectName("lbSelTextHelper");
  lbSelTextHelper->hide();
  return pDoc;
}

QWidget* TQXDocFrame::BuildInfoGrid() {
  pInfo = new QWidget(pDoc);
  pInfo->setObjectName("pInfo");
  pInfo->setFixedHeight(0);  // no rows before a record is loaded
  Fill(pInfo, ColorFromBgr(kInfoColour));
  auto* info = new QVBoxLayout(pInfo);
  info->setContentsMargins(0, 0, 0, 0);
  // Three columns: label, found mark and value, with the value column last and stretched. The grid
  // never scrolls; LayoutInfo makes pInfo exactly as tall as its rows.
  sg = new QTableWidget(0, 3, pInfo);
  sg->setObjectName("sg");
  sg->horizontalHeader()->hide();
  // The value column takes whatever the grid has beside the label and mark
  // columns, at every width the frame gets (also those it gets while hidden).
  sg->horizontalHeader()->setStretchLastSection(true);
  sg->verticalHeader()->hide();
  // Rows are exactly as high as the layout says.
  sg->verticalHeader()->setMinimumSectionSize(1);
  sg->setShowGrid(false);
  sg->setFrameShape(QFrame::NoFrame);
  sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sg->setSelectionMode(QAbstractItemView::NoSelection);
  sg->setFocusPolicy(Qt::NoFocus);
  sg->setItemDelegate(new FoundMarkDelegate(&found_mark_, sg));
  // Tracking delivers mouse moves with no button held, so GridMouseMove can show the hand over
  // link text.
  sg->setMouseTracking(true);
  Fill(sg->viewport(), ColorFromBgr(kInfoColour));
  Fill(sg, ColorFromBgr(kInfoColour));
  info->addWidget(sg);

  // The gauge is a child of the grid's viewport; FillGrid moves it into the relevance row's value
  // cell and shows it.
  RelevancyProgressBar = new QFrame(sg->viewport());
  RelevancyProgressBar->setObjectName("RelevancyProgressBar");
  RelevancyProgressBar->setFixedSize(100, 13);
  CGauge1 = MakePart<QProgressBar>(RelevancyProgressBar, "CGauge1", kPlaces);
  CGauge1->setRange(0, 100);
  CGauge1->setTextVisible(false);
  CGauge1->setStyleSheet(
      "QProgressBar { border: 1px solid rgb(0, 192, 0); background: rgb(238, 238, 238); }"
      "QProgressBar::chunk { background: rgb(96, 192, 0); }");
  lbGauge = MakePart<QLabel>(RelevancyProgressBar, "lbGauge", kPlaces);
  lbGauge->setAlignment(Qt::AlignCenter);
  QFont gauge("Arial");
  gauge.setPixelSize(9);
  gauge.setBold(true);
  lbGauge->setFont(gauge);
  // Clicks pass through the percent label to the gauge beneath it.
  lbGauge->setAttribute(Qt::WA_TransparentForMouseEvents);
  RelevancyProgressBar->hide();
  return pInfo;
}

QTextEdit* TQXDocFrame::BuildText() {
  reText = new QTextEdit(pDoc);
  reText->setObjectName("reText");
  // Scroll bars stay off in list mode, and PreviewClick turns them on as needed. A zero document
  // margin lets LineHeight × text_lines_ hold exactly that many lines.
  reText->setReadOnly(true);
  reText->setAcceptRichText(false);
  reText->setFrameShape(QFrame::NoFrame);
  reText->setTabChangesFocus(false);
  reText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reText->document()->setDocumentMargin(0);
  reText->setContextMenuPolicy(Qt::CustomContextMenu);
  // The selection keeps its colour without the focus.
  QPalette tp = reText->palette();
  tp.setColor(QPalette::Base, White());
  tp.setColor(QPalette::Inactive, QPalette::Highlight, tp.color(QPalette::Active, QPalette::Highlight));
  tp.setColor(QPalette::Inactive, QPalette::HighlightedText, tp.color(QPalette::Active, QPalette::HighlightedText));
  reText->setPalette(tp);
  return reText;
}

QWidget* TQXDocFrame::BuildToolBar() {
  ToolBar = new QWidget(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setFixedWidth(kToolBarWidth);
  Fill(ToolBar, White());
  auto* tools = new QVBoxLayout(ToolBar);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(0);
  Preview = NavButton(ToolBar, "Preview", "document-print-preview");
  // Being checkable lets Preview show which mode the frame is in.
  Preview->setCheckable(true);
  Preview->setToolTip(QLookupText("BROWS_FPreview"));
  Up = NavButton(ToolBar, "Up", "go-up");
  Up->setToolTip(QLookupText("BROWS_FPrevhint"));
  Down = NavButton(ToolBar, "Down", "go-down");
  Down->setToolTip(QLookupText("BROWS_FNexthint"));
  for (QToolButton* b : {Preview, Up, Down}) tools->addWidget(b);
  // The stretch keeps the three buttons at the top.
  tools->addStretch(1);
  connect(Preview, &QToolButton::clicked, this, [this] { PreviewClick(); });
  connect(Up, &QToolButton::clicked, this, [this] { UpClick(); });
  connect(Down, &QToolButton::clicked, this, [this] { DownClick(); });
  return ToolBar;
}

void TQXDocFrame::BuildMenus() {
  // pmFile serves the title and plain value cells, pmEdit the text, and pmFolder the link cells
  // (sgMouseDown).
  pmFile = new QMenu(this);
  pmFile->setObjectName("pmFile");
  Open1 = MenuItem(pmFile, "Open1", "BROWS_Dopen1");
  Open2 = MenuItem(pmFile, "Open2", "BROWS_Dopen2");
  Open3 = MenuItem(pmFile, "Open3", "BROWS_Dopen3");
  Gotodocument1 = MenuItem(pmFile, "Gotodocument1", "BROWS_Dgotodocument");
  pmFile->addSeparator()->setObjectName("N1");
  SaveAs1 = MenuItem(pmFile, "SaveAs1", "BROWS_Dsaveas");
  Delete1 = MenuItem(pmFile, "Delete1", "BROWS_Ddelete");
  pmEdit = new QMenu(this);
  pmEdit->setObjectName("pmEdit");
  Copytoclipboard1 = MenuItem(pmEdit, "Copytoclipboard1", "BROWS_Dcopy");
  Selectall1 = MenuItem(pmEdit, "Selectall1", "BROWS_Dselectall");
  pmEdit->addSeparator()->setObjectName("N4");
  Prev1 = MenuItem(pmEdit, "Prev1", "BROWS_Dprev");
  Next1 = MenuItem(pmEdit, "Next1", "BROWS_Dnext");
  pmEdit->addSeparator()->setObjectName("N3");
  Preview1 = MenuItem(pmEdit, "Preview1", "BROWS_Dpreview");
  List1 = MenuItem(pmEdit, "List1", "BROWS_Dlist");
  pmFolder = new QMenu(this);
  pmFolder->setObjectName("pmFolder");
  Gotofolder1 = MenuItem(pmFolder, "Gotofolder1", "BROWS_Dgotofolder");
  connect(Prev1, &QAction::triggered, this, [this] { UpClick(); });
  connect(Next1, &QAction::triggered, this, [this] { DownClick(); });
  // Preview1 and List1 both toggle through PreviewClick; pmEditPopup enables only the one that
  // fits the current mode.
  connect(Preview1, &QAction::triggered, this, [this] { PreviewClick(); });
  connect(List1, &QAction::triggered, this, [this] { PreviewClick(); });
  connect(reText, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pmEditPopup();
    pmEdit->popup(reText->mapToGlobal(at));
  });
}

// The kept answers go with sets_.
TQXDocFrame::~TQXDocFrame() = default;

std::string TQXDocFrame::Field(const std::string& name) const { return RecordValue(record_.get(), name); }

int TQXDocFrame::LineHeight() const { return AbsInt(lbSizeHelper->fontMetrics().lineSpacing()); }

// For example, with 3 rows of 18 pixels and 4 lines of 15 pixels: 33 + 54 + 60 + 8 = 155.
int TQXDocFrame::FrameHeight() const {
  return kHeaderHeight + pInfo->height() + LineHeight() * text_lines_ + kFutherHeight;
}

// Applies the browser's fonts, returns to list mode, and takes the line count from the options (4
// without them, and never below 1). Answers the frame's new height.
int TQXDocFrame::Arrange(int top) {
  const QXItemFont head = BrowserItemFont("HeaderFont");
  lbHead->setFont(head.Font);
  SetTextColour(lbHead, head.Color);
  const QXItemFont common = BrowserItemFont("CommonFont");
  pInfo->setFont(common.Font);
  sg->setFont(common.Font);
  const QXItemFont text = BrowserItemFont("TextFont");
  lbSizeHelper->setFont(text.Font);
  reText->setFont(text.Font);
  SetTextColour(reText, text.Color);
  const QXItemFont sel = BrowserItemFont("SelText");
  lbSelTextHelper->setFont(sel.Font);
  SetTextColour(lbSelTextHelper, sel.Color);
  mode_ = kList;
  text_lines_ = UInterface && UInterface->Options() ? UInterface->Options()->TextStrings : 4;
  if (text_lines_ < 1) text_lines_ = 1;
  move(x(), top);
  reText->setFixedHeight(LineHeight() * text_lines_);
  setFixedHeight(FrameHeight());
  return height();
}

// Steps the point size down by one until the number ends 2 pixels left of the icon, stopping at 4
// points. With Num at x 2 and the icon at 32, Num may be at most 28 pixels wide.
void TQXDocFrame::ShrinkNumber() {
  Num->adjustSize();
  QFont f = Num->font();
  while (Num->x() + Num->width() > FileIcon->x() - 2 && f.pointSize() > 4) {
    f.setPointSize(f.pointSize() - 1);
    Num->setFont(f);
    Num->adjustSize();
  }
}

// Without a data module the view carries only the id and relevance; ShowResult decides by
// view.Loaded what to show.
void TQXDocFrame::LoadDocument(const std::string& zone, uint32_t id, QXQueryProxy* proxy, uint32_t relevance) {
  QXResultView view;
  if (TheDataModule) {
    view = ReadResult(*TheDataModule, zone, id, relevance);
  } else {
    view.Id = id;
    view.Relevance = relevance;
  }
  ShowResult(zone, std::move(view), proxy);
}

void TQXDocFrame::ShowResult(const std::string& zone, QXResultView view, QXQueryProxy* proxy) {
  // Every cached answer is cleared first, so a frame reused for another result never keeps the
  // last one's open command or temporary file. loaded_ stays 0 until the end, and the commands
  // that check it do nothing in the meantime.
  mode_ = kList;
  zone_ = zone;
  id_ = view.Id;
  relevance_ = view.Relevance;
  loaded_ = 0;
  lbHead->clear();
  txt_.clear();
  txt_starts_.clear();
  excerpt_.reset();
  text_.reset();
  block_ = 0;
  hit_ = 0;
  proxy_ = proxy;
  open_command_.clear();
  tempory_file_.clear();
  tempory_asked_ = false;
  ShrinkNumber();
  sets_.reset();
  zone_flags_ = ZoneFlagsOf(zone);
  if (!view.Loaded) {
    // No zone or no record: nothing to show.
    UpdateNavButtons();
    return;
  }
  view_ = std::move(view);
  record_ = view_.Record;
  area_ = view_.Area;
  // Both processors share the area and proxy: excerpt_ searches the whole text for hit blocks, and
  // text_ is later given only what is shown.
  excerpt_ = std::make_unique<QXTextProcessor>(area_, proxy_);
  text_ = std::make_unique<QXTextProcessor>(area_, proxy_);
  dd_ = view_.Chain;
  txt_ = view_.Text;
  txt_starts_ = view_.TextStarts;
  relevance_percent_ = view_.RelevancePercent;
  excerpt_->SetText(txt_, "TXT,EX", txt_starts_);

  schema_text_ = view_.Schema.empty() ? kDefaultSchema : view_.Schema;
  schema_ = ParseSchema(schema_text_);
  // Found marks need the proxy's hit fields; without a proxy none are shown.
  hit_fields_ = proxy_ ? proxy_->GetHitFields(id_) : std::string();
  source_ = view_.Source;
  source_kind_ = view_.SourceKind;
  view_folder_ = view_.ViewFolder;
  view_file_ = view_.ViewFile;
  explore_folder_ = view_.ExploreFolder;
  explore_application_ = view_.ExploreApplication;
  LayoutInfo();
  FillGrid();

  lbHead->setText(ToQString(view_.Title));
  PlaceTitle();
  DrawIcon();
  loaded_ = 1;

  if (source_ == "QXFileNames") {
    // Documents known by their name only: no text to look for hits in.
    reText->setPlainText(QLookupText(source_ + "_Text"));
    SetTextColour(reText, ColorFromBgr(8421504));  // gray
  } else {
    // FindNextHits answers how many hits it found in this pass.
    if (excerpt_->FindNextHits() == 0) {
      // No hit: one empty hit at the start shows the text from its
      // beginning, and nothing more is looked for.
      excerpt_->AddHit(new QXTextBlock("", 1, 0));
      excerpt_->Done = 1;
    }
    ShowExcerpt(0);
  }
  // Stored folder joined with stored name.
  file_path_ = plat::path::Join(view_.StoredFolder, view_.StoredName);
  UpdateNavButtons();
}

// Tries each icon location in order until one draws. If none does, the label keeps whatever pixmap
// it had.
void TQXDocFrame::DrawIcon() {
  const int size = FileIcon->width();
  QImage image(size, size, QImage::Format_ARGB32);
  bool drawn = false;
  for (const std::string& location : view_.IconLocations)
    if (!drawn) drawn = DrawIconLocation(image, White(), location);
  if (drawn) FileIcon->setPixmap(QPixmap::fromImage(image));
  FileIcon->setToolTip(ToQString(view_.TypeName));
}

void TQXDocFrame::LayoutInfo() {
  const QFontMetrics fm(sg->font());
  // The relevance row is the last row and comes unless the zone's flags forbid it.
  have_relevance_row_ = !(zone_flags_ & kZoneNoRelevance);
  const int rows = static_cast<int>(schema_.size()) + (have_relevance_row_ ? 1 : 0);
  const int row_height = AbsInt(fm.height()) + 3;
  // Column 0 is as wide as its longest label needs (set here, never while
  // painting).
  int label_width = kLabelWidth;
  const QString relevance = QLookupText("SORT_Relevancy");
  for (const QXSchemaItem& item : schema_) {
    const QXRecString* def = area_ ? area_->Recs.Find(item.Field) : nullptr;
    const QString label = ToQString(def && !def->Title.empty() ? def->Title : item.Field);
    const int w = fm.horizontalAdvance(label);
    if (w > label_width) label_width = w + 15;
  }
  if (have_relevance_row_ && fm.horizontalAdvance(relevance) > label_width)
    label_width = fm.horizontalAdvance(relevance) + 15;
  sg->setRowCount(rows);
  for (int r = 0; r < rows; ++r) sg->setRowHeight(r, row_height);
  sg->setColumnWidth(kLabelColumn, label_width);
  sg->setColumnWidth(kMarkColumn, kMarkWidth);
  // The panel is exactly rows × row height; for example, 5 rows of 16 pixels give 80.
  pInfo->setFixedHeight(row_height * rows);
  reText->setFixedHeight(LineHeight() * text_lines_);
  setFixedHeight(FrameHeight());
}

// Refills every row. setItem replaces and deletes each row's old items, so the grid can be
// refilled at any time, as MarkDeleted does after turning links bold.
void TQXDocFrame::FillGrid() {
  const int rows = static_cast<int>(schema_.size());
  for (int r = 0; r < rows; ++r) {
    const QXSchemaItem& item = schema_[static_cast<size_t>(r)];
    const QXRecString* def = area_ ? area_->Recs.Find(item.Field) : nullptr;
    sg->setItem(r, kLabelColumn, new QTableWidgetItem(ToQString(def && !def->Title.empty() ? def->Title : item.Field)));
    auto* mark = new QTableWidgetItem();
    // The mark is set only with a proxy and when the field is in its comma-terminated hit list.
    mark->setData(kFoundRole, proxy_ && HitIn(hit_fields_, item.Field));
    sg->setItem(r, kMarkColumn, mark);
    std::string value = Field(item.Field);
    if (item.Field == "DATE") value += "   " + Field("TIME");
    auto* cell = new QTableWidgetItem(ToQString(value));
    QFont f = sg->font();
    f.setBold(false);
    f.setUnderline(false);
    QColor colour = Qt::black;
    // "B" makes a value bold. "L" makes it an underlined blue link, which sgMouseDown and
    // GridMouseMove treat as a link.
    if (item.Style == "B") {
      f.setBold(true);
    } else if (item.Style == "L") {
      f.setUnderline(true);
      colour = Qt::blue;
    }
    cell->setFont(f);
    cell->setForeground(colour);
    sg->setItem(r, kValueColumn, cell);
  }
  if (have_relevance_row_) {
    sg->setItem(rows, kLabelColumn, new QTableWidgetItem(QLookupText("SORT_Relevancy")));
    sg->setItem(rows, kMarkColumn, new QTableWidgetItem());
    sg->setItem(rows, kValueColumn, new QTableWidgetItem());
    CGauge1->setValue(relevance_percent_);
    lbGauge->setText(QString::number(relevance_percent_) + "%");
    // x is the label width + mark width + 2; y is row height × rows, the top of the relevance row,
    // since every row has row 0's height.
    RelevancyProgressBar->move(sg->columnWidth(kLabelColumn) + kMarkWidth + 2, sg->rowHeight(0) * rows);
    RelevancyProgressBar->show();
  } else {
    RelevancyProgressBar->hide();
  }
}

void TQXDocFrame::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  PlaceTitle();
  reText->update();
}

// The title fills the header to 4 pixels short of its right edge and never goes negative. A
// 400-pixel header with the title at 53 gives 343.
void TQXDocFrame::PlaceTitle() {
  lbHead->resize(std::max(0, pHeader->width() - lbHead->x() - 4), lbHead->fontMetrics().height() + 2);
}

// Gives the whole document the text's plain font and colour, so the last excerpt's hit marks are
// gone before MarkHits. Setting a cursor at the start drops any selection.
void TQXDocFrame::ResetTextFormat() {
  QTextCursor c(reText->document());
  c.select(QTextCursor::Document);
  QTextCharFormat plain;
  plain.setFont(reText->font());
  plain.setForeground(reText->palette().color(QPalette::Text));
  c.setCharFormat(plain);
  reText->setTextCursor(QTextCursor(reText->document()));
}

void TQXDocFrame::ShowExcerpt(int block) {
  if (!excerpt_ || !text_) return;
  reText->hide();
  reText->clear();
  const std::string excerpt = excerpt_->GetExcerpt(block, text_lines_);
  // text_ gets the excerpt itself, so its hit positions are offsets into the shown text.
  text_->SetText(excerpt, "TXT,EX");
  reText->setPlainText(DisplayText(excerpt.empty() ? txt_ : excerpt));
  ResetTextFormat();
  text_->FindAllHits();
  MarkHits(0);
  reText->show();
}

void TQXDocFrame::MarkHits(int first) {
  if (!text_) return;
  // PumpWindowMessages runs other events after each hit and may delete this frame; the guard stops
  // the loop and skips the last step once that happens.
  QPointer<TQXDocFrame> self(this);
  QTextCharFormat sel;
  sel.setFont(lbSelTextHelper->font());
  sel.setForeground(lbSelTextHelper->palette().color(QPalette::WindowText));
  // The document counts one more character than its text (the final paragraph separator). A hit at
  // 95 of length 10, in a 99-character text, is clipped to 95–99; hits at or beyond the end are
  // skipped.
  const int length = reText->document()->characterCount() - 1;
  for (int i = std::max(0, first); self && i < text_->Count(); ++i) {
    const QXTextBlock* hit = text_->Items(i);
    if (!hit || hit->Length <= 0 || hit->Position < 0 || hit->Position >= length) continue;
    QTextCursor c(reText->document());
    c.setPosition(hit->Position);
    c.setPosition(std::min(length, hit->Position + hit->Length), QTextCursor::KeepAnchor);
    c.setCharFormat(sel);
    PumpWindowMessages();
  }
  if (!self) return;
  reText->setTextCursor(QTextCursor(reText->document()));
}

void TQXDocFrame::UpdateNavButtons() {
  for (QToolButton* b : {Up, Down}) b->setEnabled(false);
  for (QAction* a : {Prev1, Next1}) a->setEnabled(false);
  // List mode steps over excerpt blocks (block_), and preview mode steps over hits (hit_).
  QXTextProcessor* finder = mode_ == kList ? excerpt_.get() : text_.get();
  if (!finder || finder->Count() == 0) return;
  const int index = mode_ == kList ? block_ : hit_;
  Up->setEnabled(index > 0);
  Prev1->setEnabled(index > 0);
  // Down stays on at the last known item while the finder is not Done, since DownClick can look
  // further. With a Count of 3, index 2 and Done false, Down is on.
  if (index >= finder->Count() - 1 && finder->Done) return;
  Down->setEnabled(true);
  Next1->setEnabled(true);
}

void TQXDocFrame::UpClick() {
  // BrowserBusy is shared: a pumped click that arrives during another step, search or preview
  // returns at once.
  if (BrowserBusy) return;
  BrowserBusy = true;
  if (mode_ == kList) {
    if (block_ > 0) ShowExcerpt(--block_);
  } else if (hit_ > 0 && text_) {
    --hit_;
    reText->setFocus();
    if (const QXTextBlock* h = text_->Items(hit_)) {
      QTextCursor c(reText->document());
      // The hit's position is clamped into the document before the cursor moves there.
      c.setPosition(std::clamp(h->Position, 0, reText->document()->characterCount() - 1));
      reText->setTextCursor(c);
      reText->ensureCursorVisible();
    }
  }
  UpdateNavButtons();
  BrowserBusy = false;
}

void TQXDocFrame::DownClick() {
  if (BrowserBusy) return;
  BrowserBusy = true;
  if (mode_ == kList) {
    // At the last known block with the search not Done, one more pass runs. The step then advances
    // only if a later block exists and the excerpt still is not Done.
    bool go_on = excerpt_ && block_ < excerpt_->Count() - 1;
    if (!go_on && excerpt_ && !excerpt_->Done && block_ == excerpt_->Count() - 1) {
      excerpt_->FindNextHits();
      go_on = !excerpt_->Done && block_ < excerpt_->Count() - 1;
    }
    if (go_on) ShowExcerpt(++block_);
  } else if (text_ && text_->Count() > 0) {
    // At the last known hit, more hits are found. Marking resumes from the former last one, so
    // earlier hits are not formatted twice.
    if (hit_ == text_->Count() - 1 && !text_->Done) {
      const int former = text_->Count() - 1;
      reText->hide();
      text_->FindAllHits();
      MarkHits(former);
      reText->show();
    }
    if (hit_ < text_->Count() - 1) {
      ++hit_;
      if (const QXTextBlock* h = text_->Items(hit_)) {
        QTextCursor c(reText->document());
        c.setPosition(std::clamp(h->Position, 0, reText->document()->characterCount() - 1));
        reText->setTextCursor(c);
        reText->ensureCursorVisible();
      }
      reText->setFocus();
    }
  }
  UpdateNavButtons();
  BrowserBusy = false;
}

void TQXDocFrame::PreviewClick() {
  // A pumped click while a search, a page or another hit search runs is
  // refused: the running one owns the busy flag and clears it itself.
  if (BrowserBusy || !text_) {
    Preview->setChecked(mode_ == kPreview);
    return;
  }
  const bool was_busy = BrowserBusy;
  QWidget* scroller = parentWidget();
  while (scroller && !qobject_cast<QAbstractScrollArea*>(scroller)) scroller = scroller->parentWidget();
  auto* area = qobject_cast<QAbstractScrollArea*>(scroller);
  if (mode_ == kList) {
    saved_height_ = height();
    const int full = area ? area->viewport()->height() : height();
    // The text grows to fill the list's viewport below the header, grid and gap, but never below
    // its list height. A 600-pixel viewport with an 80-pixel grid gives 600 − 33 − 80 − 8 = 479.
    reText->setFixedHeight(std::max(LineHeight() * text_lines_, full - kHeaderHeight - pInfo->height() - kFutherHeight));
    setFixedHeight(std::max(full, saved_height_));
    Preview->setToolTip(QLookupText("BROWS_FList"));
    Preview->setChecked(true);
    reText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reText->setFrameShape(QFrame::StyledPanel);
    BrowserBusy = true;
    mode_ = kPreview;
    reText->hide();
    reText->clear();
    std::vector<int> starts = txt_starts_;
    // Blanks are squeezed out of the whole text, with the block starts moved to match, before the
    // hits are searched.
    std::string squeezed = QXTextProcessor::SqueezeBlanks(txt_, true, starts);
    text_->SetText(squeezed, "TXT,EX", std::move(starts));
    reText->viewport()->setCursor(Qt::WaitCursor);
    reText->setPlainText(QLookupText("BROWS_Floading"));
    reText->show();
    text_->FindAllHits();
    reText->hide();
    reText->setPlainText(DisplayText(text_->Text));
    ResetTextFormat();
    MarkHits(0);
    reText->viewport()->unsetCursor();
    PumpWindowMessages();
    // hit_ is set to 1 when there are hits, so the UpClick at the end steps back to hit 0 and puts
    // the cursor on the first hit.
    hit_ = text_->Count() > 0 ? 1 : 0;
    reText->show();
    if (auto* scroll = qobject_cast<QScrollArea*>(area)) scroll->ensureWidgetVisible(this, 0, 0);
    PumpWindowMessages();
    reText->setFocus();
  } else {
    BrowserBusy = true;
    reText->hide();
    Preview->setToolTip(QLookupText("BROWS_FPreview"));
    mode_ = kList;
    reText->setFixedHeight(LineHeight() * text_lines_);
    setFixedHeight(saved_height_ > 0 ? saved_height_ : FrameHeight());
    Preview->setChecked(false);
    reText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reText->setFrameShape(QFrame::NoFrame);
    // Raising block_ here lets the UpClick at the end lower it again and redraw the same excerpt
    // with ShowExcerpt.
    ++block_;
    reText->show();
  }
  // The flag is restored before UpClick, which refuses to run while it is set.
  BrowserBusy = was_busy;
  UpClick();
}

// The zone and the id on two lines; for example, zone Docs and id 42 give "Docs\n42".
QByteArray TQXDocFrame::DragData() const { return QByteArray::fromStdString(zone_ + "\n" + std::to_string(id_)); }

void TQXDocFrame::StartDrag() {
  auto* drag = new QDrag(this);
  auto* data = new QMimeData();
  data->setData(kDragMimeType, DragData());
  drag->setMimeData(data);
  // exec blocks until the drop ends; the drag belongs to the frame.
  drag->exec(Qt::CopyAction);
}

// Answers true in both modes, so the text edit never scrolls itself. In preview mode each wheel
// event moves exactly one line, whatever the size of its delta.
bool TQXDocFrame::WheelOnText(int delta) {
  if (mode_ == kList) {
    // The result list moves, not the excerpt.
    QWidget* w = parentWidget();
    while (w && !qobject_cast<QAbstractScrollArea*>(w)) w = w->parentWidget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) ScrollStep(area, delta > 0, false);
    return true;
  }
  QScrollBar* bar = reText->verticalScrollBar();
  const int step = LineHeight();
  bar->setValue(std::clamp(bar->value() + (delta > 0 ? -step : step), 0, bar->maximum()));
  return true;
}

void TQXDocFrame::GridMouseMove(QPoint pos) {
  QWidget* vp = sg->viewport();
  vp->unsetCursor();
  const int row = sg->rowAt(pos.y());
  const int column = sg->columnAt(pos.x());
  if (row < 0 || row >= static_cast<int>(schema_.size()) || column != kValueColumn) return;
  if (schema_[static_cast<size_t>(row)].Style != "L") return;
  const QTableWidgetItem* cell = sg->item(row, column);
  if (!cell) return;
  const QRect r = sg->visualItemRect(cell);
  const int text = QFontMetrics(cell->font()).horizontalAdvance(cell->text());
  // The hand shows only over the link text itself, from the cell's left + 2 (the delegate's
  // indent) to the end of the text.
  if (pos.x() < r.left() + 2 + text) vp->setCursor(Qt::PointingHandCursor);
}

bool TQXDocFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == reText->viewport() || watched == reText) {
    if (event->type() == QEvent::Wheel) return WheelOnText(static_cast<QWheelEvent*>(event)->angleDelta().y());
    return false;
  }
  if (watched == sg->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      // Mouse moves over the grid are not consumed.
      GridMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(event);
      const QPoint p = m->position().toPoint();
      if (OnClick) OnClick();
      // Connected to sgMouseDown. The press is consumed, so the table never handles it.
      emit GridMouseDown(this, sg->rowAt(p.y()), sg->columnAt(p.x()), m->button(), m->globalPosition().toPoint());
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (watched == lbHead) {
      // Not consumed, so a right press still reaches lbHead and brings up its context menu.
      if (m->button() == Qt::LeftButton) emit TitleClicked(this);
      return false;
    }
    if (OnClick) OnClick();
    // The header, its number and the margins start dragging the result at
    // once (to the selected-documents panel).
    if (m->button() == Qt::LeftButton && (watched == pHeader || watched == Num || watched == pLeft)) {
      StartDrag();
      return true;
    }
  }
  return false;
}
