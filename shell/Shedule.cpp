/*
 * Builds the modal schedule editor's controls, texts and layout, and switches which controls are
 * shown and enabled as the user chooses. Edit copies the zone name and schedule text into the form
 * and runs it. Each show the program starts itself reloads every control from the text through
 * ReadScheduleChoice and ShowChoice, and OK turns the controls back into text through Choice and
 * ScheduleText. The update box gates the two radio buttons, the radio buttons pick the simple or
 * advanced panel, and the frequency kind picks which of the hour, weekly and monthly parts appear.
 */
#include "shell/Shedule.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

namespace {

// Makes a child widget of type T under parent, so Qt's parent ownership deletes it with the form,
// and sets its object name.
template <typename T>
T* Named(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(name);
  return w;
}

// A panel that keeps its place in the layout while hidden, so the form does
// not change its size when the choices switch.
QFrame* Panel(QWidget* parent, const char* name) {
  auto* f = Named<QFrame>(parent, name);
  QSizePolicy p = f->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  f->setSizePolicy(p);
  return f;
}

// Adds a margin-less horizontal row holding the widgets; the optional trailing stretch keeps them
// at the left, and the row is returned so callers can add more to it.
QHBoxLayout* Row(QBoxLayout* into, std::initializer_list<QWidget*> widgets, bool stretch = true) {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : widgets) row->addWidget(w);
  if (stretch) row->addStretch(1);
  into->addLayout(row);
  return row;
}

// The order of each array is the order of its combo box's items, so an index here is the index
// Choice stores and cbTypeChange and cbFreqChange test; kDayKeys[i] also labels CheckBox[i].
constexpr const char* kTypeKeys[] = {"SHED_TYPE_DAY", "SHED_TYPE_HOUR"};
constexpr const char* kFreqKeys[] = {"SHED_Startup", "SHED_Daily", "SHED_Weekly", "SHED_Monthly"};
constexpr const char* kWeekKeys[] = {"SHED_WEEK_1", "SHED_WEEK_2", "SHED_WEEK_3", "SHED_WEEK_4"};
constexpr const char* kDayKeys[] = {"SHED_DAY_1", "SHED_DAY_2", "SHED_DAY_3", "SHED_DAY_4",
                                    "SHED_DAY_5", "SHED_DAY_6", "SHED_DAY_7"};

}  // namespace

TFShedule::TFShedule(QWidget* parent) : QDialog(parent) {
  setObjectName("FShedule");
  setModal(true);
  ApplyFontCharset(this);
  // Parts are made in the order of the keyboard's focus chain.
  BuildHead();
  BuildSimplePanel();
  BuildAdvancedPanel();
  bbOk = Named<QPushButton>(this, "bbOk");
  bbOk->setDefault(true);
  bbCancel = Named<QPushButton>(this, "bbCancel");
  // SetTexts must follow the builders because it fills the combo lists; the indexes it sets would
  // have no items before that.
  SetTexts();
  LayOut();
  ConnectHandlers();
}

void TFShedule::BuildHead() {
  lbSearchZone = Named<QLabel>(this, "lbSearchZone");
  lbSearchZoneName = Named<QLabel>(this, "lbSearchZoneName");
  QFont bold = lbSearchZoneName->font();
  bold.setBold(true);
  lbSearchZoneName->setFont(bold);
  lbSearchZoneName->setTextFormat(Qt::PlainText);
  lbText = Named<QLabel>(this, "lbText");
  lbText->setWordWrap(true);
  lbText->setMinimumWidth(360);
  cbUpdate = Named<QCheckBox>(this, "cbUpdate");
  rbEvery = Named<QRadioButton>(this, "rbEvery");
  rbAdvanced = Named<QRadioButton>(this, "rbAdvanced");
  // The group lets only one of the two radio buttons be checked at a time; the form owns it.
  auto* choices = new QButtonGroup(this);
  choices->addButton(rbEvery);
  choices->addButton(rbAdvanced);
}

void TFShedule::BuildSimplePanel() {
  pSimple = Panel(this, "pSimple");
  lbSimple = Named<QLabel>(pSimple, "lbSimple");
  edNum = Named<QSpinBox>(pSimple, "edNum");
  // The range of the first unit; cbTypeChange sets the maximum again whenever the unit changes.
  edNum->setRange(1, 30);
  edNum->setMinimumWidth(56);
  // The label's mnemonic moves focus to the spin box.
  lbSimple->setBuddy(edNum);
  cbType = Named<QComboBox>(pSimple, "cbType");
}

void TFShedule::BuildAdvancedPanel() {
  pAdvanced = Panel(this, "pAdvanced");
  lbAdvanced = Named<QLabel>(pAdvanced, "lbAdvanced");
  cbFreq = Named<QComboBox>(pAdvanced, "cbFreq");
  lbAdvanced->setBuddy(cbFreq);
  pHour = Panel(pAdvanced, "pHour");
  lbStartAt = Named<QLabel>(pHour, "lbStartAt");
  edHour = Named<QSpinBox>(pHour, "edHour");
  edHour->setRange(0, 23);
  edHour->setMinimumWidth(56);
  lbStartAt->setBuddy(edHour);
  lbStartAtH = Named<QLabel>(pHour, "lbStartAtH");
  gbWeekly = Panel(pAdvanced, "gbWeekly");
  // Seven weekday boxes, named CheckBox1 to CheckBox7.
  for (int i = 0; i < 7; ++i) {
    CheckBox[i] = new QCheckBox(gbWeekly);
    CheckBox[i]->setObjectName(QString("CheckBox%1").arg(i + 1));
  }
  gbMonthly = Panel(pAdvanced, "gbMonthly");
  cbNumOfWeek = Named<QComboBox>(gbMonthly, "cbNumOfWeek");
  cbDayOfWeek = Named<QComboBox>(gbMonthly, "cbDayOfWeek");
  lbOfEveryMonth = Named<QLabel>(gbMonthly, "lbOfEveryMonth");
}

void TFShedule::SetTexts() {
  setWindowTitle(QLookupText("SHED_FCaption"));
  lbSearchZone->setText(QLookupText("SHED_Fsearchzone"));
  lbText->setText(QLookupText("SHED_Ftext"));
  cbUpdate->setText(QLookupText("SHED_Fupdate"));
  rbEvery->setText(QLookupText("SHED_Fsimple"));
  rbAdvanced->setText(QLookupText("SHED_Fadvanced"));
  lbSimple->setText(QLookupText("SHED_Fsimpletext"));
  lbAdvanced->setText(QLookupText("SHED_Fadvancedtext"));
  lbStartAt->setText(QLookupText("SHED_Fstartat"));
  lbStartAtH->setText(QLookupText("SHED_Fstartathour"));
  lbOfEveryMonth->setText(QLookupText("SHED_OF_EVERY_MONTH"));
  bbOk->setText(QLookupText("SHED_OK"));
  bbCancel->setText(QLookupText("SHED_CANCEL"));
  for (const char* k : kTypeKeys) cbType->addItem(QLookupText(k));
  for (const char* k : kFreqKeys) cbFreq->addItem(QLookupText(k));
  for (const char* k : kWeekKeys) cbNumOfWeek->addItem(QLookupText(k));
  for (const char* k : kDayKeys) cbDayOfWeek->addItem(QLookupText(k));
  for (int i = 0; i < 7; ++i) CheckBox[i]->setText(QLookupText(kDayKeys[i]));
  // Starts on kind 2, the one cbFreqChange shows the weekly boxes for; ShowChoice replaces this
  // each time the form is shown.
  cbFreq->setCurrentIndex(2);
  cbNumOfWeek->setCurrentIndex(0);
  cbDayOfWeek->setCurrentIndex(0);
}

void TFShedule::LayOut() {
  auto* simple = new QVBoxLayout(pSimple);
  simple->setContentsMargins(0, 0, 0, 0);
  simple->addWidget(lbSimple);
  Row(simple, {edNum, cbType});
  simple->addStretch(1);

  auto* hour = new QHBoxLayout(pHour);
  hour->setContentsMargins(0, 0, 0, 0);
  hour->addWidget(lbStartAt);
  hour->addWidget(edHour);
  hour->addWidget(lbStartAtH);

  auto* weekly = new QGridLayout(gbWeekly);
  weekly->setContentsMargins(0, 0, 0, 0);
  // Four columns: boxes 0 to 3 fill row 0 and boxes 4 to 6 fill row 1, so box 5 sits at row 1,
  // column 1.
  for (int i = 0; i < 7; ++i) weekly->addWidget(CheckBox[i], i / 4, i % 4);
  auto* monthly = new QHBoxLayout(gbMonthly);
  monthly->setContentsMargins(0, 0, 0, 0);
  monthly->addWidget(cbNumOfWeek);
  monthly->addWidget(cbDayOfWeek);
  monthly->addWidget(lbOfEveryMonth);
  monthly->addStretch(1);

  auto* advanced = new QVBoxLayout(pAdvanced);
  advanced->setContentsMargins(0, 0, 0, 0);
  advanced->addWidget(lbAdvanced);
  auto* kind = Row(advanced, {cbFreq}, false);
  kind->addSpacing(12);
  kind->addWidget(pHour);
  kind->addStretch(1);
  // The weekly and monthly parts share one grid cell and only one is visible at a time; since both
  // keep their size when hidden, the cell stays as large as the larger one.
  auto* days = new QGridLayout();
  days->addWidget(gbWeekly, 0, 0);
  days->addWidget(gbMonthly, 0, 0);
  advanced->addLayout(days);
  advanced->addStretch(1);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  Row(root, {lbSearchZone, lbSearchZoneName});
  root->addWidget(lbText);
  root->addSpacing(4);
  root->addWidget(cbUpdate);
  auto* radios = Row(root, {rbEvery, rbAdvanced});
  radios->insertSpacing(0, 20);
  radios->setSpacing(24);
  // The simple and advanced panels share one cell in the same way, so switching the radio buttons
  // does not move the buttons below.
  auto* panels = new QGridLayout();
  panels->setContentsMargins(20, 4, 0, 0);
  panels->addWidget(pSimple, 0, 0);
  panels->addWidget(pAdvanced, 0, 0);
  root->addLayout(panels);
  root->addSpacing(8);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(bbOk);
  buttons->addWidget(bbCancel);
  root->addLayout(buttons);
  // The dialog takes the layout's size and the user cannot resize it; the retained panel sizes
  // keep that size steady while choices switch.
  root->setSizeConstraint(QLayout::SetFixedSize);
}

void TFShedule::ConnectHandlers() {
  // Only the user's own changes run them; the form runs them itself where
  // its own changes need them.
  connect(cbType, &QComboBox::activated, this, [this] { cbTypeChange(); });
  connect(cbUpdate, &QCheckBox::clicked, this, [this] { cbUpdateClick(); });
  connect(rbEvery, &QRadioButton::clicked, this, [this] { rbEveryClick(); });
  // Both radio buttons run the same handler, which reads only whether rbEvery is checked.
  connect(rbAdvanced, &QRadioButton::clicked, this, [this] { rbEveryClick(); });
  connect(cbFreq, &QComboBox::activated, this, [this] { cbFreqChange(); });
  connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });
  connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
}

// The caller's schedule changes only on OK; Cancel or closing the dialog returns false and leaves
// it as given.
bool TFShedule::Edit(const std::string& zone_name, std::string& schedule) {
  ZoneName = zone_name;
  Schedule = schedule;
  if (exec() != QDialog::Accepted) return false;
  schedule = Schedule;
  return true;
}

void TFShedule::showEvent(QShowEvent* e) {
  // Only shows the program starts, such as the one exec makes, reload the controls; a show from
  // the window system keeps the user's unsaved edits.
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

void TFShedule::FormShow() {
  lbSearchZoneName->setText(ToQString(ZoneName));
  ShowChoice(ReadScheduleChoice(Schedule));
}

void TFShedule::ShowChoice(const QXScheduleChoice& c) {
  // Every control is set, also those the text does not use, so nothing of
  // the zone shown before stays.
  for (int i = 0; i < 7; ++i) CheckBox[i]->setChecked(c.Days[i]);
  cbType->setCurrentIndex(c.Unit);
  // cbTypeChange sets the count's maximum for the unit and resets the count to 1, so the stored
  // count must be set after it.
  cbTypeChange();
  edNum->setValue(c.Count);
  // The kind's panels are not updated here; cbUpdateClick below reaches cbFreqChange through
  // rbEveryClick when the update box is checked and advanced is chosen.
  cbFreq->setCurrentIndex(c.Kind);
  edHour->setValue(c.Hour);
  cbNumOfWeek->setCurrentIndex(c.Week);
  cbDayOfWeek->setCurrentIndex(c.Weekday);
  (c.Simple ? rbEvery : rbAdvanced)->setChecked(true);
  cbUpdate->setChecked(c.Update);
  // Runs last, once every value is in place, so visibility and enabled states follow the loaded
  // choice.
  cbUpdateClick();
}

QXScheduleChoice TFShedule::Choice() const {
  QXScheduleChoice c;
  c.Update = cbUpdate->isChecked();
  c.Simple = rbEvery->isChecked();
  c.Count = edNum->value();
  c.Unit = cbType->currentIndex();
  c.Kind = cbFreq->currentIndex();
  c.Hour = edHour->value();
  for (int i = 0; i < 7; ++i) c.Days[i] = CheckBox[i]->isChecked();
  c.Week = cbNumOfWeek->currentIndex();
  c.Weekday = cbDayOfWeek->currentIndex();
  return c;
}

void TFShedule::cbTypeChange() {
  // Index 0 allows 1 to 30 and any other unit 1 to 23; every change of unit resets the count to 1,
  // so a count of 12 becomes 1 after a switch.
  edNum->setMaximum(cbType->currentIndex() == 0 ? 30 : 23);
  edNum->setValue(1);
}

void TFShedule::cbUpdateClick() {
  // Unchecking hides both panels but keeps their values, which Choice still reads.
  if (cbUpdate->isChecked()) {
    rbEvery->setEnabled(true);
    rbAdvanced->setEnabled(true);
    rbEveryClick();
  } else {
    rbEvery->setEnabled(false);
    rbAdvanced->setEnabled(false);
    pSimple->hide();
    pAdvanced->hide();
  }
}

void TFShedule::rbEveryClick() {
  // In simple mode the advanced controls are disabled, so only the count and unit can be edited.
  if (rbEvery->isChecked()) {
    cbFreq->setEnabled(false);
    pSimple->show();
    pAdvanced->hide();
    gbMonthly->setEnabled(false);
    gbWeekly->setEnabled(false);
    pHour->setEnabled(false);
    edNum->setEnabled(true);
    cbType->setEnabled(true);
  } else {
    pSimple->hide();
    pAdvanced->show();
    cbFreq->setEnabled(true);
    cbFreqChange();
    edNum->setEnabled(false);
    cbType->setEnabled(false);
  }
}

void TFShedule::cbFreqChange() {
  // The kinds by their place in the list (the texts of two kinds may be
  // alike in a language file).
  const int kind = cbFreq->currentIndex();
  // By index: kind 0 shows none of the three parts; 1 shows only the hour; 2 shows the hour and
  // the weekday boxes; 3 shows the hour and the monthly choice.
  gbMonthly->hide();
  gbWeekly->hide();
  pHour->setVisible(kind != 0);
  pHour->setEnabled(kind != 0);
  gbWeekly->setVisible(kind == 2);
  gbWeekly->setEnabled(kind == 2);
  gbMonthly->setVisible(kind == 3);
  gbMonthly->setEnabled(kind == 3);
}

void TFShedule::bbOkClick() {
  // The text is written before accept so that Edit can copy it back to its caller.
  Schedule = ScheduleText(Choice());
  accept();
}

void TFShedule::bbCancelClick() { reject(); }

// The keys SetTexts looks up: the 13 head and button keys first, then the four list arrays in
// their order.
std::vector<std::string> TFShedule::TextKeys() {
  std::vector<std::string> keys = {"SHED_FCaption", "SHED_Fsearchzone",  "SHED_Ftext",          "SHED_Fupdate",
                                   "SHED_Fsimple",  "SHED_Fadvanced",    "SHED_Fsimpletext",    "SHED_Fadvancedtext",
                                   "SHED_Fstartat", "SHED_Fstartathour", "SHED_OF_EVERY_MONTH", "SHED_OK",
                                   "SHED_CANCEL"};
  for (const char* k : kTypeKeys) keys.push_back(k);
  for (const char* k : kFreqKeys) keys.push_back(k);
  for (const char* k : kWeekKeys) keys.push_back(k);
  for (const char* k : kDayKeys) keys.push_back(k);
  return keys;
}

// A parentless form, owned by the returned pointer through its QXScheduleEditor base.
std::unique_ptr<QXScheduleEditor> MakeScheduleEditor() { return std::make_unique<TFShedule>(); }
