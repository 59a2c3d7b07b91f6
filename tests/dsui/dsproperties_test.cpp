// The plug-in properties dialog: pages and first page by kind and request,
// adding and removing types, masks, Apply / OK / Cancel, a container's
// Inside list, read-only, the help document, texts with format sequences,
// and the dialog's keys in both language files.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "dsui/DSProperties.h"
#include "dsui/Qxdslistview.h"
#include "tests/dsui/DsSettings.h"
#include "tests/support/QtTestSupport.h"
#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

namespace {

using fwtest::Entries;
using Strings = std::vector<std::string>;

class DSProperties : public fwtest::DsSettings {
 protected:
  // Runs the dialog for source; fn acts on it while it is shown and must
  // close it. Answers Execute's result.
  int Run(const std::string& source, bool info, const std::function<void(TFDSProperties&)>& fn,
          bool read_only = false) {
    dialog_ = std::make_unique<TFDSProperties>();
    dialog_->SetReadOnly(read_only);
    fwtest::WhenShown("FDSProperties", [&](QWidget* w) { fn(*static_cast<TFDSProperties*>(w)); });
    return dialog_->Execute(&Config(), source, info);
  }
  static void AddType(TFDSProperties& d, const char* text) {
    d.Pages()->setCurrentIndex(kPageAssociations);
    d.ExtBox()->setText(text);
    d.AddButton()->click();
  }
  Strings Titles(const QXObjects& list) {
    Strings out;
    for (const QXObject* e : list) out.push_back(e->Title);
    return out;
  }
  Strings Memo(const QPlainTextEdit* m) {
    Strings out;
    for (const QString& l : m->toPlainText().split('\n')) out.push_back(FromQString(l));
    return out;
  }

  void SetUp() override {
    DsSettings::SetUp();
    config_ptr_ = std::make_unique<QXDataSources>(std::string());
  }
  // The settings, read once the test's settings are written.
  QXDataSources& Config() { return *config_ptr_; }
  std::unique_ptr<QXDataSources> config_ptr_;
  std::unique_ptr<TFDSProperties> dialog_;
  fwtest::RecordingMessages boxes_;
};

// Which pages show and which opens first, by the source's kind and whether
// the dialog was opened for information.
TEST_F(DSProperties, PagesAndFirstPageByKindAndRequest) {
  struct Case {
    const char* source;
    bool info;
    std::vector<bool> visible;  // Information, Associations, Types Inside, Masks
    int first;
  } cases[] = {
      {"QXText", false, {true, true, false, true}, kPageAssociations},
      {"QXText", true, {true, true, false, true}, kPageInformation},
      {"QXMime", false, {true, true, true, true}, kPageInside},
      {"QXMime", true, {true, true, true, true}, kPageInformation},
      {"QXFiles", false, {true, false, false, false}, kPageInformation},
      {"QXFiles", true, {true, false, false, false}, kPageInformation},
      {"QXNone", false, {true, true, false, true}, kPageAssociations},
      {"QXNone", true, {true, true, false, true}, kPageInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.info ? " info" : " edit"));
    std::vector<bool> visible;
    int first = -1;
    QString caption;
    EXPECT_EQ(Run(c.source, c.info,
                  [&](TFDSProperties& d) {
                    for (int p = 0; p < 4; ++p) visible.push_back(d.Pages()->isTabVisible(p));
                    first = d.Pages()->currentIndex();
                    caption = d.windowTitle();
                    EXPECT_FALSE(d.ApplyButton()->isEnabled());
                    d.CancelButton()->click();
                  }),
              2);
    EXPECT_EQ(visible, c.visible);
    EXPECT_EQ(first, c.first);
    // The caption: the source's title, then the dialog's.
    const std::string title = LookupText(std::string(c.source) + "_TITLE");
    EXPECT_EQ(FromQString(caption), title.empty() ? LookupText("FDSProperties_Caption")
                                                  : title + " - " + LookupText("FDSProperties_Caption"));
  }
  // The Information page: title and description; a description that is
  // missing is the source's name.
  Run("QXNone", true, [&](TFDSProperties& d) {
    EXPECT_EQ(FromQString(d.DescriptionLabel()->text()), "QXNone");
    d.CancelButton()->click();
  });
  Run("QXText", true, [&](TFDSProperties& d) {
    EXPECT_EQ(FromQString(d.TitleLabel()->text()), LookupText("QXText_TITLE"));
    EXPECT_EQ(FromQString(d.DescriptionLabel()->text()), LookupText("QXText_DESCRIPTION"));
    EXPECT_FALSE(d.Picture()->pixmap().isNull());
    d.CancelButton()->click();
  });
}

// "doc", ".doc" and " Doc " are all .DOC: given to the source at once in
// the lent configuration, once in the working copy. Delete takes a type out
// of both.
TEST_F(DSProperties, TypedTypesAreUpperCaseWithADot) {
  EXPECT_EQ(Run("QXText", false,
                [&](TFDSProperties& d) {
                  AddType(d, "doc");
                  AddType(d, ".doc");
                  AddType(d, " Doc ");
                  EXPECT_TRUE(d.TypesChanged());
                  EXPECT_TRUE(d.ApplyButton()->isEnabled());
                  EXPECT_EQ(d.Associations()->Rules().RowCount(), 3);
                  // Delete the selected type (the first row).
                  d.TypeList()->setCurrentIndex(d.TypeList()->model()->index(0, 0));
                  const std::string first = d.Associations()->GetSelectedData()->Title;
                  d.DeleteButton()->click();
                  EXPECT_EQ(IndexOfNameValue(*Config().GetTypes("QXText"), "QXText", first), -1);
                  EXPECT_EQ(IndexOfNameValue(d.WorkingCopy().Types, "QXText", first), -1);
                  d.OkButton()->click();
                }),
            1);
  EXPECT_TRUE(boxes_.boxes.empty());
  const Strings types = Titles(*Config().GetTypes("QXText"));
  EXPECT_EQ(std::count(types.begin(), types.end(), ".DOC"), 1);
  EXPECT_EQ(Titles(dialog_->WorkingCopy().Types), types);
}

// A type another source has: the box names that source and the type, and
// nothing changes. A source the configuration lacks cannot take a type.
TEST_F(DSProperties, ATypeOwnedElsewhereNamesItsOwner) {
  Run("QXText", false, [&](TFDSProperties& d) {
    AddType(d, "htm");
    EXPECT_FALSE(d.TypesChanged());
    EXPECT_FALSE(d.ApplyButton()->isEnabled());
    d.OkButton()->click();
  });
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  const std::string& text = boxes_.boxes[0].text;
  EXPECT_NE(text.find("QXHtml"), std::string::npos) << text;
  EXPECT_NE(text.find(".HTM"), std::string::npos) << text;
  EXPECT_LT(text.find("QXHtml"), text.find(".HTM"));
  EXPECT_EQ(Titles(*Config().GetTypes("QXText")), (Strings{".TXT", ".LOG"}));
  EXPECT_EQ(Titles(dialog_->WorkingCopy().Types), (Strings{".TXT", ".LOG"}));
  EXPECT_EQ(Titles(*Config().GetTypes("QXHtml")), (Strings{".HTM", ".SHTML"}));

  Run("QXNone", false, [&](TFDSProperties& d) {
    AddType(d, "xyz");
    d.CancelButton()->click();
  });
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text, LookupText("MSG_CANT_ADD_TYPE"));
}

// A language text with format sequences of its own shows as it stands, the
// values in the places of its first two "%s".
TEST_F(DSProperties, AnAssignedTextWithFormatSequencesShowsSafely) {
  LanguageFilePath = env_.WriteFile("lang/Test.lng", "MSG_TYPE_ASSIGNED=%d %n %s %s %s\r\n");
  Run("QXText", false, [&](TFDSProperties& d) {
    AddType(d, "htm");
    d.CancelButton()->click();
  });
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "%d %n QXHtml .HTM %s");
}

// Masks: without include masks the page shows one per type, dropped again on
// OK unless edited; edited masks are the memo lines (blank lines are no
// masks); with include masks, an added type adds its mask.
TEST_F(DSProperties, Masks) {
  Run("QXText", false, [&](TFDSProperties& d) {
    EXPECT_EQ(Memo(d.IncludeMasks()), (Strings{"*.TXT", "*.LOG"}));
    EXPECT_EQ(d.ExcludeMasks()->toPlainText(), "");
    EXPECT_FALSE(d.ApplyButton()->isEnabled());
    d.OkButton()->click();
  });
  EXPECT_EQ(dialog_->WorkingCopy().MasksInclude.Count(), 0);

  Run("QXText", false, [&](TFDSProperties& d) {
    d.Pages()->setCurrentIndex(kPageMasks);
    d.IncludeMasks()->setPlainText("*.TXT\n\nOLD*");
    d.ExcludeMasks()->setPlainText("~*\n");
    EXPECT_TRUE(d.ApplyButton()->isEnabled());
    d.OkButton()->click();
  });
  QXDatasourceConfig& w = dialog_->WorkingCopy();
  EXPECT_EQ(Entries(w.MasksInclude), (Strings{"*.TXT|", "OLD*|"}));
  EXPECT_EQ(Entries(w.MasksExclude), (Strings{"~*|"}));

  // With include masks at opening an added type adds its mask.
  Config().Find("QXText")->MasksInclude.Add("*.TXT", "");
  Run("QXText", false, [&](TFDSProperties& d) {
    AddType(d, "csv");
    EXPECT_EQ(Memo(d.IncludeMasks()), (Strings{"*.TXT", "*.CSV"}));
    d.ApplyButton()->click();
    EXPECT_FALSE(d.ApplyButton()->isEnabled());
    d.OkButton()->click();
  });
  EXPECT_EQ(Entries(dialog_->WorkingCopy().MasksInclude), (Strings{"*.TXT|", "*.CSV|"}));
}

// A type added to a source without include masks: the shown masks get its
// mask too, so masks edited afterwards still let its files in; not edited,
// the generated masks go again (no masks: every type of the source).
TEST_F(DSProperties, AnAddedTypeIsCoveredByTheIncludeMasks) {
  Run("QXText", false, [&](TFDSProperties& d) {
    AddType(d, "md");
    EXPECT_EQ(Memo(d.IncludeMasks()), (Strings{"*.TXT", "*.LOG", "*.MD"}));
    d.Pages()->setCurrentIndex(kPageMasks);
    d.IncludeMasks()->setPlainText(d.IncludeMasks()->toPlainText().replace("*.LOG", "app*.LOG"));
    d.OkButton()->click();
  });
  EXPECT_EQ(Entries(dialog_->WorkingCopy().MasksInclude), (Strings{"*.TXT|", "app*.LOG|", "*.MD|"}));
  Run("QXText", false, [&](TFDSProperties& d) {
    AddType(d, "rst");
    d.OkButton()->click();
  });
  EXPECT_EQ(dialog_->WorkingCopy().MasksInclude.Count(), 0);
}

// Cancel leaves the lent configuration as it was when the dialog opened,
// whatever Add and Delete did meanwhile; the working copy is not taken,
// nothing is reported changed.
TEST_F(DSProperties, CancelUndoesAddAndDelete) {
  struct Case {
    const char* what;
    std::function<void(TFDSProperties&)> edit;
  } cases[] = {
      {"add", [&](TFDSProperties& d) { AddType(d, "md"); }},
      {"delete",
       [&](TFDSProperties& d) {
         d.Pages()->setCurrentIndex(kPageAssociations);
         d.TypeList()->setCurrentIndex(d.TypeList()->model()->index(1, 0));
         d.DeleteButton()->click();
         EXPECT_EQ(Titles(*Config().GetTypes("QXText")), (Strings{".TXT"}));
       }},
      {"add and delete",
       [&](TFDSProperties& d) {
         AddType(d, "md");
         d.TypeList()->setCurrentIndex(d.TypeList()->model()->index(0, 0));
         d.DeleteButton()->click();
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("QXText", false,
                  [&](TFDSProperties& d) {
                    c.edit(d);
                    EXPECT_TRUE(d.IsChanged()) << c.what;
                    d.CancelButton()->click();
                  }),
              2)
        << c.what;
    EXPECT_FALSE(dialog_->IsChanged()) << c.what;
    EXPECT_EQ(Titles(*Config().GetTypes("QXText")), (Strings{".TXT", ".LOG"})) << c.what;
    ASSERT_NE(Config().FindSourceForType(".LOG"), nullptr) << c.what;
    EXPECT_EQ(Config().FindSourceForType(".LOG")->Name, "QXText") << c.what;
    EXPECT_EQ(Config().FindSourceForType(".MD"), nullptr) << c.what;
  }
}

// The Inside list: opened for information (the Types Inside page never
// filled) OK keeps it; when the page was filled, OK and Apply take its
// checked types.
TEST_F(DSProperties, InsideTypesOnlyFromAFilledPage) {
  Run("QXMime", true, [&](TFDSProperties& d) { d.OkButton()->click(); });
  EXPECT_EQ(Titles(dialog_->WorkingCopy().Inside), (Strings{".TXT"}));

  Run("QXMime", false, [&](TFDSProperties& d) {
    EXPECT_EQ(d.Pages()->currentIndex(), kPageInside);
    QXDSList& rules = d.Inside()->Rules();
    int log = -1;
    for (int i = 0; i < rules.RowCount(); ++i)
      if (rules.Entry(i)->Title == ".LOG") log = i;
    ASSERT_GE(log, 0);
    EXPECT_TRUE(rules.Row(0).checked);  // .TXT
    ASSERT_TRUE(rules.Click(log, true));
    EXPECT_TRUE(d.ApplyButton()->isEnabled());
    d.OkButton()->click();
  });
  EXPECT_EQ(Titles(dialog_->WorkingCopy().Inside), (Strings{".TXT", ".LOG"}));
}

// With the installation's defaults every Inside type of the container
// shows checked, and OK keeps them all.
TEST_F(DSProperties, TheInstallationsInsideTypesShowChecked) {
  ASSERT_GT(Config().LoadFromRegistry(plat::reg::Root::LocalMachine), 0);
  const Strings inside = Titles(*Config().GetInsideTypes("QXMime"));
  ASSERT_EQ(inside.size(), 11u);
  Run("QXMime", false, [&](TFDSProperties& d) {
    Strings checked;
    const QXDSList& rules = d.Inside()->Rules();
    for (int i = 0; i < rules.RowCount(); ++i)
      if (rules.Row(i).checked) checked.push_back(rules.Entry(i)->Title);
    std::sort(checked.begin(), checked.end());
    Strings expected = inside;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(checked, expected);
    d.OkButton()->click();
  });
  Strings after = Titles(dialog_->WorkingCopy().Inside);
  std::sort(after.begin(), after.end());
  Strings expected = inside;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
}

// Read-only: the type edit, Delete and the memos are disabled and the Types
// Inside list does not toggle.
TEST_F(DSProperties, ReadOnly) {
  Run(
      "QXMime", false,
      [&](TFDSProperties& d) {
        EXPECT_FALSE(d.Inside()->Rules().Click(1, true));
        d.Pages()->setCurrentIndex(kPageAssociations);
        EXPECT_FALSE(d.ExtBox()->isEnabled());
        EXPECT_FALSE(d.DeleteButton()->isEnabled());
        d.Pages()->setCurrentIndex(kPageMasks);
        EXPECT_FALSE(d.IncludeMasks()->isEnabled());
        EXPECT_FALSE(d.ExcludeMasks()->isEnabled());
        d.CancelButton()->click();
      },
      true);
}

// The help document opens only when the link shows a text and the document
// is there: <plug-in folder>/<name>.html.
TEST_F(DSProperties, HelpDocument) {
  Config().PluginFolder = env_.MakeDir("plugins");
  QXDSPropsEditor e;
  e.Open(&Config(), "QXText", true);
  EXPECT_EQ(e.HelpFile(), "");  // no link
  env_.WriteFile("plugins/QXText.txt", "HELPLINK=Help on plain text\r\n");
  EXPECT_EQ(e.HelpFile(), "");  // no document
  const std::string doc = env_.WriteFile("plugins/QXText.html", "<html></html>");
  EXPECT_EQ(e.HelpFile(), doc);
}

// Every text key of the dialog and the lists is in both language files.
TEST_F(DSProperties, FindsItsKeysInBothFiles) {
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(AppPath + "/Language/English.lng"));
  ASSERT_TRUE(russian.AddFile(AppPath + "/Language/Russian.lng"));
  TFDSProperties d;
  Strings keys = FormTranslationKeys(&d, "FDSProperties").texts;
  for (const char* k : {"FDSProperties_dslvTitle", "FDSProperties_dslvExt", "FDSProperties_dslvName",
                        "FDSProperties_dslvFlags", "MSG_CANT_ADD_TYPE", "MSG_TYPE_ASSIGNED"})
    keys.push_back(k);
  EXPECT_GT(keys.size(), 20u);
  for (const std::string& k : keys) {
    EXPECT_TRUE(english.Has(k)) << k << " missing in English.lng";
    EXPECT_TRUE(russian.Has(k)) << k << " missing in Russian.lng";
  }
  EXPECT_EQ(FromQString(d.ApplyButton()->text()), "&Apply");
  EXPECT_EQ(FromQString(d.Pages()->tabText(kPageInside)), "Types Inside");
}

}  // namespace
