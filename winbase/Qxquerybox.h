// The history of a query box as offers: a list below the box of the earlier
// queries that start with what is typed. The box's text stays what the user
// typed until a query of the list is chosen; Enter runs the typed text.
#pragma once

#include <QComboBox>
#include <QString>
#include <functional>

// Gives box (editable, its items the history) the offers. clear_item gives
// the history's clearing command (in the language of the moment), never
// offered. on_enter runs the search when
// Enter is pressed while the offers show (when they do not, the box's own
// handling of Enter runs).
void OfferHistory(QComboBox* box, std::function<QString()> clear_item, std::function<void()> on_enter);
