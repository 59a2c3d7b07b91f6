// The cut of a search's results to the most that are shown, and the order
// they are shown in: one rule for the results browser and for the tools that
// search the way it does (reports, fwtool). The search's own sort comes
// before the cut, so a cut result keeps the best entries, not the first ids.
#pragma once

#include <cstdint>
#include <functional>

#include "core/Qxidlist.h"

class QXQueryProxy;

// Orders a result list as it is to be shown (by relevance, by a field, ...).
using QXResultSort = std::function<void(TIDList& results)>;

// Keeps the n entries of the highest relevance byte in the order they stand;
// of equal bytes the ones that come first. True when anything was removed.
bool KeepHeaviest(TIDList& results, int n);

// Cuts proxy.Results to at most keep entries (keep below 0 counts as 0) and
// puts them in the order sort gives (a null sort leaves the order as it is):
// - ranked (ranking gave the results their relevance and left them in id
//   order): the keep heaviest stay, then sort orders them;
// - not ranked (an external zone's results, in the order its source gave
//   them): sort orders them all, then the first keep stay.
// proxy.Truncated tells whether anything was cut; proxy.Total (the count
// before the cut) is left as it is. Answers proxy.Truncated.
uint8_t SortAndCutResults(QXQueryProxy& proxy, int keep, bool ranked, const QXResultSort& sort);
