// TFrameAdvSearch: the browser's side panel that puts a query together from
// form fields (free words, a date or date range, a name, a folder and, with
// the e-mail source set up, five message fields), joins the terms with AND
// or OR, optionally narrows the current results, and hands the query with
// the chosen zone to the browser. The query rules are in Advquery.h.
#pragma once

#include <QFrame>
#include <functional>
#include <string>

#include "browser/Advquery.h"
#include "winbase/Browsermsg.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QToolButton;
class TLinkLabel;
class TPanelHead;

class TFrameAdvSearch : public QFrame, public QXBrowserReceiver {
  Q_OBJECT

 public:
  explicit TFrameAdvSearch(QWidget* parent = nullptr);

  // WM_BROWSER_SEARCH: partner, the browser's query and zone, fields reset;
  // WM_BROWSER_PAGE 3: the zone list; 4: the query and zone.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;

  // The fields as the query rules take them.
  QXAdvancedFields Fields() const;
  // Builds the query and sends it to the partner (search button, Ctrl+Enter).
  void bbFindClick();
  // Every check box cleared and its field disabled, the zone box enabled.
  void ResetFields();
  // ResetFields, every text emptied, both dates today.
  void sbClearClick();
  // Opens or closes a group.
  void gbAdvClick();
  void gbEmailClick();
  bool AdvOpen() const { return adv_open_; }
  bool EmailOpen() const { return email_open_; }
  // Shows the e-mail group when the e-mail source is set up, else hides it
  // (the date-and-name group then opens).
  void SetupEmailGroup();
  void ApplyEditFont(const QFont& font);

  stBROWSERPARAMS& Params() { return params_; }
  // Whether the e-mail source "QXEMail" is set up; default: the user's
  // data-source settings.
  std::function<bool()> EmailSourcePresent;
  // A zone's flags; default: the facade's.
  std::function<int(const std::string&)> ZoneFlags;
  // The narrowing state, shared by every panel of the program run.
  static QXWithinResults& WithinResults();

  // The fields the tests and the picture tool fill and read.
  QLineEdit* QueryEdit() const { return edQuery; }
  QCheckBox* WithinResultsBox() const { return cbSearchInResult; }
  QCheckBox* FulltextBox() const { return cbSearchFulltext; }
  QComboBox* ZoneBox() const { return cbZone; }
  QCheckBox* DateBox() const { return cbDate; }
  QDateEdit* FromDate() const { return DateFrom; }
  QDateEdit* ToDate() const { return DateTo; }
  QCheckBox* NameBox() const { return cbName; }
  QLineEdit* NameEdit() const { return edName; }
  QCheckBox* EmailBox(int field) const { return cbEmail[field]; }
  QLineEdit* EmailEdit(int field) const { return edEmail[field]; }
  QRadioButton* AndButton() const { return rbAnd; }
  QRadioButton* OrButton() const { return rbOr; }
  // The two groups, their inner fields and the AND/OR row under them.
  QGroupBox* AdvancedGroup() const { return gbAdv; }
  QGroupBox* EmailGroup() const { return gbEmail; }
  QWidget* AdvancedFields() const { return Panel1; }
  QWidget* EmailFields() const { return Panel2; }
  QLabel* AdvancedText() const { return lbLinkAdvSearch; }
  QLabel* EmailText() const { return lbEmailSearch; }
  QWidget* JoinRow() const { return pProcess; }
  QToolButton* SearchButton() const { return sbSearch; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The builders, in the order the constructor calls them: the scroll box
  // and its page, the head, the query's fields, the two groups, the
  // buttons, the handlers.
  void BuildScrollBox();
  void BuildHead();
  void BuildQueryFields();
  void BuildAdvancedGroup();
  void BuildEmailGroup();
  void BuildButtons();
  void ConnectHandlers();
  void Layout();
  void SetGroup(QGroupBox* box, TLinkLabel* title, QWidget* inner, bool open, const char* key_closed,
                const char* key_open, int open_height);

  QScrollArea* sbAdvSearch;
  QWidget* Panel6;
  TPanelHead* pHead;
  QLabel *lbSearchFor, *lbWhere;
  QLineEdit* edQuery;
  QCheckBox *cbSearchInResult, *cbSearchFulltext;
  QComboBox* cbZone;
  QGroupBox* gbAdv;
  TLinkLabel* gbAdvTitle;
  QLabel* lbLinkAdvSearch;
  QWidget* Panel1;
  QCheckBox* cbDate;
  QLabel *lbFrom, *lbTo, *lbExample;
  QDateEdit *DateFrom, *DateTo;
  QCheckBox *cbName, *cbFolder;
  QLineEdit *edName, *edFolder;
  QGroupBox* gbEmail;
  TLinkLabel* gbEmailTitle;
  QLabel* lbEmailSearch;
  QWidget* Panel2;
  QCheckBox* cbEmail[QXAdvancedFields::kEmailFields];
  QLineEdit* edEmail[QXAdvancedFields::kEmailFields];
  QWidget* pProcess;
  QGroupBox* rgType;
  QRadioButton *rbAnd, *rbOr;
  QWidget* pButtons;
  QToolButton *sbSearch, *sbClear;

  stBROWSERPARAMS params_;
  QXBrowserWParam partner_;
  bool adv_open_ = false;
  bool email_open_ = false;
  bool email_shown_ = true;
};
