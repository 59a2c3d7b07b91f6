// The document frame over records made in the test (stored straight into a
// zone's record store): the display schema, the relevance gauge, external
// titles, the file-names source, the icon's type name, the grid's label
// column, the shrinking number, the hits in the "SelText" font in Cyrillic
// text with LF and CR LF line breaks, lazy hit groups, and Preview while the
// browser is busy.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/Browserfonts.h"
#include "browser/Docframe.h"
#include "browser/Docschema.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiletypes.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "core/Recflags.h"
#include "platform/cp1251.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxlanguage.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

using fwtest::NoMain;

std::string Cp(const char* utf8) { return plat::Utf8ToCp1251(utf8); }

// A source that tells the browser how to view its documents (table
// tbDDExtraInfo): it answers the viewing values and keeps the chain asked for.
std::string g_asked_chain;

class ViewSource : public IQXDataSource {
 public:
  virtual ~ViewSource() = default;
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Connect(const char*) override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Execute(QXDataSet* set) override {
    set->RData = new QXRecBlock("RData");
    if (set->Command == CMD_INFO) {
      set->Flags = DS_PERSISTENT | DS_COMPLETE;
      set->FieldCount = 2;
      if (set->Name.empty()) set->RData->AddFieldInfo("tbDDExtraInfo", CMD_INFO | CMD_SELECT);
      return 1;
    }
    const QXRecString* desc = set->Where ? set->Where->Find("Desc") : nullptr;
    g_asked_chain = desc ? desc->Value : "<none>";
    set->RData->AddField("ViewFolder", "Mail/Inbox");
    set->RData->AddField("ViewFile", "Quarterly figures");
    set->RData->AddField("ExploreFolder", "/srv/mail");
    set->FieldCount = 1;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
};

class DocFrame : public ::testing::Test {
 protected:
  // One facade and zone for the suite; each test adds its own records.
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    SetUpIconTheme();
    main_ = new NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    ASSERT_TRUE(ui_->DataModule()->CreateBase("Docs", "", "", "QXDataServer46", "Documents"));
  }
  static void TearDownTestSuite() {
    UInterface = nullptr;
    delete ui_;
    delete main_;
    delete env_;
    ResetLanguage();
  }
  void SetUp() override {
    BrowserBusy = false;
    ui_->DataModule()->Zones->Find("Docs")->Flags = 0;
    box_ = std::make_unique<QScrollArea>();
    box_->setWidgetResizable(true);
    auto* inner = new QWidget();
    inner->setLayout(new QVBoxLayout());
    box_->setWidget(inner);
    box_->resize(700, 500);
    box_->show();
  }
  void TearDown() override {
    frames_.clear();
    box_.reset();
    BrowserBusy = false;
  }

  // A document of the zone with these fields, as a converter would store it.
  uint32_t Put(const Fields& fields) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Docs"));
    EXPECT_NE(zc.get(), 0);
    std::string dd = "QXText|/srv/docs/a.txt|";
    for (const auto& [name, value] : fields)
      if (name == "DD") dd = value;
    TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage RData VALUES( DD:? )", QXStrings{dd});
    const int id = TheKernel->GetConnectionResult(zc.get());
    EXPECT_GT(id, 0);
    for (const auto& [name, value] : fields) {
      if (name == "DD") continue;
      TheKernel->ExecSQL(zc.get(), "INSERT Storage.tbStorage IDD,RData VALUES( ?," + name + ":? )",
                         QXStrings{std::to_string(id), value});
      EXPECT_EQ(TheKernel->GetConnectionStatus(zc.get()), 1) << name;
    }
    return static_cast<uint32_t>(id);
  }

  // A proxy of query whose words found every document in ids.
  std::unique_ptr<QXQueryProxy> Query(const std::string& query, const std::vector<uint32_t>& ids) {
    auto p = std::make_unique<QXQueryProxy>("QueryProxy", ui_->GetSubjectArea(), query);
    for (QXQueryWord* w : *p) {
      if (w->Name.empty()) w->Name = "TXT";
      for (uint32_t id : ids) w->IDs.Add(id);
    }
    return p;
  }

  TQXDocFrame& Load(uint32_t id, QXQueryProxy* proxy, uint32_t relevance = 200, const QString& num = "1") {
    auto frame = std::make_unique<TQXDocFrame>(box_->widget());
    box_->widget()->layout()->addWidget(frame.get());
    frame->NumberLabel()->setText(num);
    frame->Arrange(0);
    frame->show();
    frame->LoadDocument("Docs", id, proxy, relevance);
    frames_.push_back(std::move(frame));
    return *frames_.back();
  }

  // Whether the character at pos is in the SelText font.
  static bool Marked(const TQXDocFrame& f, int pos) {
    QTextCursor c(f.TextBox()->document());
    c.setPosition(pos + 1);
    const QTextCharFormat fmt = c.charFormat();
    return fmt.font().bold() == f.SelTextHelper()->font().bold() &&
           fmt.foreground().color() == BrowserItemFont("SelText").Color;
  }

  static fwtest::TestEnv* env_;
  static NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<QScrollArea> box_;
  std::vector<std::unique_ptr<TQXDocFrame>> frames_;
};

fwtest::TestEnv* DocFrame::env_ = nullptr;
NoMain* DocFrame::main_ = nullptr;
QXUInterface* DocFrame::ui_ = nullptr;

TEST(DocSchema, ParsesEntriesAndStyles) {
  struct Case {
    std::string schema;
    std::vector<QXSchemaItem> items;
  } cases[] = {
      {"FOLDER/L|NAME/B|DATE", {{"FOLDER", "L"}, {"NAME", "B"}, {"DATE", ""}}},
      {"NAME/B||DATE|", {{"NAME", "B"}, {"DATE", ""}}},
      {"/B|SIZE", {{"SIZE", ""}}},
      {"NAME/B/X", {{"NAME", "B/X"}}},
      {" NAME |name/b", {{" NAME ", ""}, {"name", "b"}}},
      {"", {}},
      {"|||", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSchema(c.schema), c.items) << c.schema;
  for (auto [weight, percent] : {std::pair{255u, 100}, {128u, 50}, {2u, 1}, {0u, 1}, {3u, 1}, {6u, 2}})
    EXPECT_EQ(ResultRelevancePercent(weight), percent) << weight;
  std::string text = "Title line\r\nSecond\r\nThird";
  EXPECT_EQ(CutTitleLine(text), "Title line");
  EXPECT_EQ(text, "Second\r\nThird");
  text = "Only a title";
  EXPECT_EQ(CutTitleLine(text), "Only a title");
  EXPECT_EQ(text, "");
}

TEST(DocText, OneCharacterPerByte) {
  const std::string text = Cp("Привет\r\nмир\tи\x01всё\n");
  const QString shown = DisplayText(text);
  ASSERT_EQ(shown.size(), static_cast<qsizetype>(text.size()));
  EXPECT_EQ(shown, QString::fromUtf8("Привет \nмир\tи всё\n"));
}

TEST_F(DocFrame, SchemaRows) {
  struct Case {
    const char* schema;  // null: the record has none
    std::vector<std::string> labels;  // column 0, the relevance row last
    std::vector<std::string> values;
    std::vector<std::string> styles;  // "B" bold, "L" blue underlined, "" plain
  } cases[] = {
      {nullptr,
       {"Folder", "Name", "Date", "Relevance"},
       {"/srv/docs", "a.txt", "2024.03.07   9:05:03", ""},
       {"L", "B", "", ""}},
      {"NAME/B||DATE|", {"Name", "Date", "Relevance"}, {"a.txt", "2024.03.07   9:05:03", ""}, {"B", "", ""}},
      {"/B|SIZE", {"Size", "Relevance"}, {"1234", ""}, {"", ""}},
      {"NAME/B/X", {"Name", "Relevance"}, {"a.txt", ""}, {"", ""}},
  };
  for (const Case& c : cases) {
    Fields fields = {{"NAME", "a.txt"}, {"FOLDER", "/srv/docs"}, {"DATE", "2024.03.07"}, {"TIME", "9:05:03"},
                     {"SIZE", "1234"}, {"TXT", "Some text."}};
    if (c.schema) fields.push_back({"SCHEMA", c.schema});
    auto proxy = Query("text", {});
    TQXDocFrame& f = Load(Put(fields), proxy.get());
    const std::string at = c.schema ? c.schema : "(none)";
    ASSERT_EQ(f.FieldGrid()->rowCount(), static_cast<int>(c.labels.size())) << at;
    for (int r = 0; r < f.FieldGrid()->rowCount(); ++r) {
      EXPECT_EQ(FromQString(f.FieldGrid()->item(r, 0)->text()), c.labels[r]) << at << " row " << r;
      const QTableWidgetItem* v = f.FieldGrid()->item(r, 2);
      EXPECT_EQ(FromQString(v->text()), c.values[r]) << at << " row " << r;
      const std::string& style = c.styles[r];
      EXPECT_EQ(v->font().bold(), style == "B") << at << " row " << r;
      EXPECT_EQ(v->font().underline(), style == "L") << at << " row " << r;
      EXPECT_EQ(v->foreground().color() == QColor(Qt::blue), style == "L") << at << " row " << r;
    }
    EXPECT_EQ(f.Loaded(), 1);
    EXPECT_FALSE(f.RelevanceBar()->isHidden());
  }
}

// The browser fills its result box while the box is hidden and shows it
// afterwards: the field values still get the whole width beside the labels.
TEST_F(DocFrame, ValuesTakeTheRestOfTheWidth) {
  auto proxy = Query("text", {});
  const uint32_t id = Put({{"NAME", "a-rather-long-document-name.txt"}, {"FOLDER", "/srv/docs/some/deeper/folder"},
                           {"TXT", "Some text."}});
  for (const bool hidden_box : {false, true}) {
    if (hidden_box) box_->hide();
    TQXDocFrame& f = Load(id, proxy.get());
    box_->show();
    QCoreApplication::processEvents();
    const int value = f.FieldGrid()->columnWidth(TQXDocFrame::kValueColumn);
    const int used = f.FieldGrid()->columnWidth(TQXDocFrame::kLabelColumn) +
                     f.FieldGrid()->columnWidth(TQXDocFrame::kMarkColumn) + value;
    EXPECT_GE(used, f.FieldGrid()->viewport()->width()) << "hidden box " << hidden_box;
    const QFontMetrics fm(f.FieldGrid()->item(0, TQXDocFrame::kValueColumn)->font());
    EXPECT_GT(value, fm.horizontalAdvance(f.FieldGrid()->item(0, TQXDocFrame::kValueColumn)->text()))
        << "hidden box " << hidden_box;
    // Wider and narrower again: the value column follows.
    box_->resize(900, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.FieldGrid()->columnWidth(TQXDocFrame::kValueColumn), value + 200) << "hidden box " << hidden_box;
    box_->resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.FieldGrid()->columnWidth(TQXDocFrame::kValueColumn), value) << "hidden box " << hidden_box;
  }
}

TEST_F(DocFrame, RelevanceFoundMarksAndNoRelevanceZones) {
  const uint32_t id =
      Put({{"NAME", "budget.txt"}, {"FOLDER", "/srv"}, {"TXT", "alpha beta"}, {"SCHEMA", "NAME|FOLDER"}});
  for (auto [weight, percent] : {std::pair{255u, 100}, {128u, 50}, {2u, 1}}) {
    auto proxy = Query("alpha NAME:budget", {id});
    TQXDocFrame& f = Load(id, proxy.get(), weight);
    EXPECT_EQ(f.RelevanceGauge()->value(), percent);
    EXPECT_EQ(f.RelevanceLabel()->text(), QString::number(percent) + "%");
    // Found marks: the query matched in TXT and NAME; the grid shows NAME.
    EXPECT_EQ(f.HitFields(), "TXT,NAME,");
    EXPECT_TRUE(f.FieldGrid()->item(0, 1)->data(TQXDocFrame::kFoundRole).toBool());
    EXPECT_FALSE(f.FieldGrid()->item(1, 1)->data(TQXDocFrame::kFoundRole).toBool());
  }
  // Without a query proxy there are no marks.
  TQXDocFrame& plain = Load(id, nullptr);
  EXPECT_FALSE(plain.FieldGrid()->item(0, 1)->data(TQXDocFrame::kFoundRole).toBool());
  // Flag 4: one row per schema item, no gauge.
  ui_->DataModule()->Zones->Find("Docs")->Flags = kZoneNoRelevance;
  TQXDocFrame& f = Load(id, nullptr);
  EXPECT_EQ(f.FieldGrid()->rowCount(), 2);
  EXPECT_TRUE(f.RelevanceBar()->isHidden());
  EXPECT_EQ(f.InfoPanel()->height(), 2 * f.FieldGrid()->rowHeight(0));
}

TEST_F(DocFrame, ExternalZoneTitles) {
  ui_->DataModule()->Zones->Find("Docs")->Flags = kZoneExternal;
  struct Case {
    std::string txt, title, text;
  } cases[] = {
      {"First line of the page\r\nThe second line.", "First line of the page", "The second line."},
      {"Only one line", "Only one line", ""},
  };
  for (const Case& c : cases) {
    TQXDocFrame& f = Load(Put({{"NAME", "page.html"}, {"TXT", c.txt}}), nullptr);
    EXPECT_EQ(FromQString(f.Title()->text()), c.title);
    EXPECT_EQ(f.Text(), c.text);
  }
}

TEST_F(DocFrame, FileNamesSourceTypeNameAndTitle) {
  const std::string docs = env_->MakeDir("docs");
  auto proxy = Query("budget", {});
  // Indexed by name only: the gray text, no hits.
  TQXDocFrame& names = Load(Put({{"DD", "QXFileNames|" + docs + "/x.bin|"}, {"NAME", "x.bin"}}), proxy.get());
  EXPECT_EQ(names.TextBox()->toPlainText(), QLookupText("QXFileNames_Text"));
  EXPECT_FALSE(names.TextBox()->toPlainText().isEmpty());
  EXPECT_EQ(names.TextBox()->palette().color(QPalette::Text), QColor(128, 128, 128));
  EXPECT_EQ(names.ExcerptFinder()->Count(), 0);
  EXPECT_FALSE(names.DownButton()->isEnabled());
  // A Word document: its type name; the title is the text's description.
  const std::string text = "Budget plan. The budget of the year in short.";
  TQXDocFrame& doc = Load(Put({{"DD", "QXText|" + docs + "/a.doc|"}, {"NAME", "a.doc"}, {"TXT", text}}), proxy.get());
  EXPECT_EQ(doc.SourceName(), "QXText");
  EXPECT_EQ(doc.Chain(), "QXText|" + docs + "/a.doc");
  EXPECT_EQ(FromQString(doc.IconLabel()->toolTip()), GetFileTypeName(".doc"));
  EXPECT_EQ(FromQString(doc.Title()->text()), doc.ExcerptFinder()->GetDescription());
  EXPECT_FALSE(doc.IconLabel()->pixmap().isNull());
  // No record for an id: nothing shown, not loaded.
  TQXDocFrame& none = Load(9999, proxy.get());
  EXPECT_EQ(none.Loaded(), 0);
  EXPECT_TRUE(none.Title()->text().isEmpty());
  EXPECT_FALSE(none.UpButton()->isEnabled());
  EXPECT_FALSE(none.DownButton()->isEnabled());
}

TEST_F(DocFrame, NoHitShowsTheStartAndLongLabelsWidenTheColumn) {
  auto proxy = Query("zebra", {});
  const std::string field = "AVERYLONGFIELDNAMETHATNEEDSROOM";
  TQXDocFrame& f = Load(Put({{"NAME", "n.txt"}, {"TXT", "Alpha beta gamma delta."}, {"SCHEMA", "NAME|" + field}}),
                        proxy.get(), 200, "123456789012");
  EXPECT_TRUE(f.TextBox()->toPlainText().startsWith("Alpha"));
  EXPECT_FALSE(f.DownButton()->isEnabled());
  EXPECT_FALSE(f.UpButton()->isEnabled());
  const int label = QFontMetrics(f.FieldGrid()->font()).horizontalAdvance(QString::fromStdString(field));
  ASSERT_GT(label, 80);
  EXPECT_EQ(f.FieldGrid()->columnWidth(0), label + 15);
  // A number too wide for the space before the icon shrinks to size 4.
  EXPECT_EQ(f.NumberLabel()->font().pointSize(), 4);
  TQXDocFrame& small = Load(Put({{"TXT", "x"}}), proxy.get(), 200, "7");
  EXPECT_EQ(small.NumberLabel()->font().pointSize(), 10);
  EXPECT_EQ(small.FieldGrid()->columnWidth(0), 80);
}

TEST_F(DocFrame, HitsInSelTextFontWithLineBreaks) {
  // "отчёт" twice in each line; the lines end with LF and with CR LF.
  const std::string txt =
      Cp("Первая строка: отчёт за год и ещё отчёт.\nВторая строка\r\nгде отчёт стоит\r\nв конце: отчёт\r\n");
  const std::string word = Cp("отчёт");
  const uint32_t id = Put({{"TXT", txt}});
  auto proxy = Query(word, {id});
  TQXDocFrame& f = Load(id, proxy.get());
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "excerpt" : "preview");
    if (step == 1) {
      f.PreviewClick();
      ASSERT_EQ(f.CurrentMode(), TQXDocFrame::kPreview);
    }
    QXTextProcessor* finder = f.TextFinder();
    ASSERT_GE(finder->Count(), 2);
    const QString shown = f.TextBox()->toPlainText();
    std::vector<bool> in_hit(static_cast<size_t>(shown.size()), false);
    for (const QXTextBlock* h : *finder) {
      ASSERT_LE(h->Position + h->Length, shown.size());
      // The hit stands where the finder found it: one character per byte.
      EXPECT_EQ(FromQString(shown.mid(h->Position, h->Length)), word);
      for (int i = 0; i < h->Length; ++i) in_hit[static_cast<size_t>(h->Position + i)] = true;
    }
    for (int pos = 0; pos < shown.size(); ++pos) {
      if (shown[pos] != '\n') {
        EXPECT_EQ(Marked(f, pos), in_hit[static_cast<size_t>(pos)]) << "at " << pos;
      }
    }
    if (step == 1) {
      EXPECT_TRUE(shown.contains('\n'));
    }
  }
  EXPECT_FALSE(BrowserBusy);
  // Back to the excerpt.
  f.PreviewClick();
  EXPECT_EQ(f.CurrentMode(), TQXDocFrame::kList);
  EXPECT_FALSE(f.PreviewButton()->isChecked());
}

TEST_F(DocFrame, AMessageOfSeveralTextsShowsEachHitInItsOwnText) {
  // Two body parts: the first ends with "lion", the second begins with
  // "tiger"; that is no phrase, so the first hit is the second part's word.
  const uint32_t id = Put({{"DD", "QXEMail|/srv/mail/p.eml|"},
                           {"TXT", "Weather notes for the week. At dusk the lion"},
                           {"TXT", "tiger tracks were seen. An okapi grazed."}});
  auto proxy = Query("\"lion tiger\" okapi", {id});
  TQXDocFrame& f = Load(id, proxy.get());
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step == 0 ? "excerpt" : "preview");
    if (step == 1) {
      f.PreviewClick();
      ASSERT_EQ(f.CurrentMode(), TQXDocFrame::kPreview);
    }
    const std::string shown = FromQString(f.TextBox()->toPlainText());
    // The excerpt shows the second part alone, the preview both, an empty
    // line between them.
    EXPECT_EQ(shown.find("Weather") != std::string::npos, step == 1) << shown;
    EXPECT_EQ(shown.find("lion\n\ntiger") != std::string::npos, step == 1) << shown;
    EXPECT_NE(shown.find("okapi"), std::string::npos) << shown;
    std::vector<std::string> marked;
    for (const QXTextBlock* h : *f.TextFinder())
      marked.push_back(shown.substr(static_cast<size_t>(h->Position), static_cast<size_t>(h->Length)));
    EXPECT_EQ(marked, std::vector<std::string>{"okapi"}) << shown;
    const int at = static_cast<int>(shown.find("lion"));
    if (at >= 0) {
      EXPECT_FALSE(Marked(f, at));
    }
  }
  f.PreviewClick();
  EXPECT_FALSE(BrowserBusy);
}

TEST_F(DocFrame, DownFindsMoreGroupsOnlyPastTheLastOne) {
  // Hits far apart: each group's excerpt holds one of them.
  std::string txt;
  for (int i = 0; i < 6; ++i)
    txt += "Filler sentence number " + std::to_string(i) +
           " says nothing at all about anything in particular. More filler without meaning goes here. "
           "And the marker word appears now. Plenty of words come after it, long and dull, to fill a line. ";
  const uint32_t id = Put({{"TXT", txt}});
  auto proxy = Query("marker", {id});
  TQXDocFrame& f = Load(id, proxy.get());
  QXTextProcessor* groups = f.ExcerptFinder();
  const int found = groups->Count();
  ASSERT_GE(found, 1);
  ASSERT_FALSE(groups->Done);
  EXPECT_TRUE(f.DownButton()->isEnabled());
  EXPECT_FALSE(f.UpButton()->isEnabled());
  // Within the groups found, nothing more is looked for.
  for (int i = 0; i + 1 < found; ++i) {
    f.DownClick();
    EXPECT_EQ(groups->Count(), found);
  }
  EXPECT_EQ(f.CurrentBlock(), found - 1);
  // Past the last one, the finder takes its next step.
  f.DownClick();
  EXPECT_GT(groups->Count(), found);
  EXPECT_EQ(f.CurrentBlock(), found);
  EXPECT_TRUE(f.UpButton()->isEnabled());
  const int grown = groups->Count();
  f.UpClick();
  EXPECT_EQ(f.CurrentBlock(), found - 1);
  EXPECT_EQ(groups->Count(), grown);
  // To the end: Down goes off once every group is found and shown.
  for (int i = 0; i < 20 && f.DownButton()->isEnabled(); ++i) f.DownClick();
  EXPECT_TRUE(groups->Done);
  EXPECT_EQ(f.CurrentBlock(), groups->Count() - 1);
  EXPECT_EQ(groups->Count(), 6);
  EXPECT_FALSE(BrowserBusy);
}

// The hit buttons as the user sees them: off, each is drawn pale, plainly
// apart from the same button on (the theme's arrows are light, and the
// style's own form of them off hardly differs: the darkest pixel 38 grey
// levels lighter, 12 on average).
TEST_F(DocFrame, HitButtonsLookOffWhenOff) {
  std::string txt;
  for (int i = 0; i < 6; ++i)
    txt += "Filler sentence number " + std::to_string(i) +
           " says nothing at all about anything in particular. More filler without meaning goes here. "
           "And the marker word appears now. Plenty of words come after it, long and dull, to fill a line. ";
  const uint32_t id = Put({{"TXT", txt}});
  auto proxy = Query("marker", {id});
  TQXDocFrame& f = Load(id, proxy.get());
  ASSERT_TRUE(f.DownButton()->isEnabled());
  ASSERT_FALSE(f.UpButton()->isEnabled());
  for (QToolButton* b : {f.UpButton(), f.DownButton()}) {
    const bool was = b->isEnabled();
    b->setEnabled(true);
    const QImage on = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    b->setEnabled(false);
    const QImage off = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    b->setEnabled(was);
    ASSERT_EQ(on.size(), off.size());
    // The icon's pixels: those on that differ from the button's corner.
    const QRgb ground = on.pixel(0, 0);
    int drawn = 0, darkest_on = 255, darkest_off = 255, paler_off = 0;
    long apart = 0;
    for (int y = 0; y < on.height(); ++y)
      for (int x = 0; x < on.width(); ++x) {
        darkest_on = std::min(darkest_on, qGray(on.pixel(x, y)));
        darkest_off = std::min(darkest_off, qGray(off.pixel(x, y)));
        if (on.pixel(x, y) == ground) continue;
        ++drawn;
        apart += std::abs(qGray(on.pixel(x, y)) - qGray(off.pixel(x, y)));
        if (qGray(off.pixel(x, y)) > qGray(on.pixel(x, y))) ++paler_off;
      }
    const std::string name = b->objectName().toStdString();
    ASSERT_GT(drawn, 20) << name << ": no icon drawn";
    EXPECT_GE(darkest_off - darkest_on, 60) << name << ": the darkest pixel on " << darkest_on << ", off " << darkest_off;
    EXPECT_GE(apart / drawn, 18) << name << ": on and off differ by " << apart / drawn << " grey levels on average";
    EXPECT_GT(paler_off, drawn / 2) << name << ": off is not the paler";
  }
}

TEST_F(DocFrame, PreviewWhileBusyChangesNothing) {
  const uint32_t id = Put({{"TXT", "The marker word. Another marker word."}});
  auto proxy = Query("marker", {id});
  TQXDocFrame& f = Load(id, proxy.get());
  const int height = f.height();
  const QString text = f.TextBox()->toPlainText();
  BrowserBusy = true;
  f.PreviewClick();
  EXPECT_EQ(f.CurrentMode(), TQXDocFrame::kList);
  EXPECT_FALSE(f.PreviewButton()->isChecked());
  EXPECT_EQ(f.height(), height);
  EXPECT_EQ(f.TextBox()->toPlainText(), text);
  EXPECT_TRUE(BrowserBusy) << "the running search stays busy";
  f.DownClick();
  f.UpClick();
  EXPECT_EQ(f.CurrentBlock(), 0);
  EXPECT_TRUE(BrowserBusy);
  BrowserBusy = false;
  // Not busy: the preview opens, on the first hit, and leaves the flag clear.
  f.PreviewClick();
  EXPECT_EQ(f.CurrentMode(), TQXDocFrame::kPreview);
  EXPECT_TRUE(f.PreviewButton()->isChecked());
  EXPECT_EQ(f.CurrentHit(), 0);
  EXPECT_EQ(f.TextBox()->textCursor().position(), f.TextFinder()->Items(0)->Position);
  EXPECT_FALSE(BrowserBusy);
  f.DownClick();
  EXPECT_EQ(f.CurrentHit(), 1);
  EXPECT_EQ(f.TextBox()->textCursor().position(), f.TextFinder()->Items(1)->Position);
}

TEST_F(DocFrame, ViewingValuesOfTheDeliveringSource) {
  RegisterBuiltinSource("QXViewTest", [] { return static_cast<IQXDataSource*>(new ViewSource()); },
                        [](IQXDataSource* o) { delete static_cast<ViewSource*>(o); });
  // The chain reaches the source as one value, whatever it holds.
  const std::string chain = "QXViewTest|/srv/a b' WHERE Desc=x AND Name=?|";
  const uint32_t id = Put({{"DD", chain}, {"NAME", "msg.eml"}, {"FOLDER", "/tmp/parts"}, {"TXT", "Figures."}});
  TQXDocFrame& f = Load(id, nullptr);
  EXPECT_EQ(g_asked_chain, chain);
  EXPECT_EQ(f.SourceKind(), kSourceUnknown);
  EXPECT_EQ(f.ViewFolder(), "Mail/Inbox");
  EXPECT_EQ(f.ViewFile(), "Quarterly figures");
  EXPECT_EQ(f.ExploreFolder(), "/srv/mail");
  EXPECT_EQ(f.ExploreApplication(), "");
  // The grid shows the viewing values; the frame's own path keeps the stored ones.
  EXPECT_EQ(FromQString(f.FieldGrid()->item(0, 2)->text()), "Mail/Inbox");
  EXPECT_EQ(FromQString(f.FieldGrid()->item(1, 2)->text()), "Quarterly figures");
  EXPECT_EQ(f.FilePath(), "/tmp/parts/msg.eml");
  // A plain converter is never asked.
  g_asked_chain.clear();
  Load(Put({{"DD", "QXText|/srv/b.txt|"}, {"TXT", "x"}}), nullptr);
  EXPECT_EQ(g_asked_chain, "");
  // A message file shows the whole folder that holds it, as a report does
  // (its converter stored the last two folder names); a part of it shows
  // the message.
  TQXDocFrame& m = Load(Put({{"DD", "QXEMail|/home/u/mail/d07/s0/x.eml|"}, {"FOLDER", "/d07/s0"}, {"TXT", "x"}}),
                        nullptr);
  EXPECT_EQ(FromQString(m.FieldGrid()->item(0, 2)->text()), "/home/u/mail/d07/s0");
  TQXDocFrame& p = Load(Put({{"DD", "QXMime|/home/u/mail/d07/s0/x.eml//a.doc|"}, {"FOLDER", "/tmp/QXMime_1"}}), nullptr);
  EXPECT_EQ(FromQString(p.FieldGrid()->item(0, 2)->text()), "/home/u/mail/d07/s0/x.eml");
}

TEST_F(DocFrame, WheelOverTheText) {
  std::string txt;
  for (int i = 0; i < 80; ++i) txt += "Line " + std::to_string(i) + " of the marker text\n";
  const uint32_t id = Put({{"TXT", txt}});
  auto proxy = Query("marker", {id});
  for (int i = 0; i < 4; ++i) Load(id, proxy.get());
  fwtest::Pump(20);
  TQXDocFrame& f = *frames_[0];
  QScrollBar* list = box_->verticalScrollBar();
  ASSERT_GT(list->maximum(), 0);
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(5, 5), f.TextBox()->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.TextBox()->viewport(), &e);
  };
  // List mode: the result list moves one step, never past its ends.
  wheel(-120);
  EXPECT_EQ(list->value(), list->singleStep());
  wheel(120);
  wheel(120);
  EXPECT_EQ(list->value(), 0);
  // Preview: the text moves by one line.
  f.PreviewClick();
  fwtest::Pump(20);
  QScrollBar* text = f.TextBox()->verticalScrollBar();
  ASSERT_GT(text->maximum(), 0);
  const int list_at = list->value();
  text->setValue(0);
  wheel(-120);
  EXPECT_EQ(text->value(), f.SizeHelper()->fontMetrics().lineSpacing());
  EXPECT_EQ(list->value(), list_at);
}

}  // namespace
