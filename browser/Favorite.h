// TFFavorite: the properties of one favorite search (name, query, zone,
// description). It has no logic of its own: the favorites panel fills it,
// shows it modally and reads it back.
#pragma once

#include <QDialog>
#include <string>

#include "browser/Favoritestore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFFavorite : public QDialog {
  Q_OBJECT

 public:
  explicit TFFavorite(QWidget* parent = nullptr);

  // Fills the fields; zones: one name per line (CR LF); the zone box selects
  // values.Zone, else its first item.
  void Fill(const QXFavorite& values, const std::string& zones);
  // The fields as values (Windows-1251).
  QXFavorite Values() const;
  // Shows the dialog modally with values; true (and values read back) on OK.
  bool Ask(QXFavorite& values, const std::string& zones);
  // The font of the edits and the zone box.
  void ApplyEditFont(const QFont& font);

 private:
  QLabel *lbName, *lbSearchQuery, *lbSearchZone, *lbDescription;
  QLineEdit *edName, *edQuery;
  QComboBox* cbZone;
  QPlainTextEdit* edDesc;
  QPushButton *bbOk, *bbCancel;
};

// The properties dialog while it exists.
extern TFFavorite* FFavorite;
