// The remote list's rows: a listing put into the list view, and the order of
// its column sort. Shared by the main window and the list benchmark.
#pragma once

#include <cstdint>

#include "app/listing/listing.h"
#include "platform/rtl/classes.h"
#include "platform/ui/ComCtrls.h"

namespace qd {

// Replaces the items with the entries of the listing lines (lines the list
// skips are left out); the caller brackets it with BeginUpdate/EndUpdate.
// Returns how many lines were neither entries nor summaries.
size_t FillRemoteList(TListItems& items, const TStringList& lines, const TListingClock& now);

// A row's size column in bytes; what is not a number of bytes counts as 0.
int64_t RemoteItemSize(const TListItem* item);

// The column sort of two rows (see CompareRemoteEntries).
int CompareRemoteItems(const TListItem* a, const TListItem* b, int sortColumn, int prevSortColumn);

}  // namespace qd
