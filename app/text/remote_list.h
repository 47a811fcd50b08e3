// The remote list's rows: what each column of the list shows of a listing's
// typed entry, and the order of the column sort. Shared by the main window
// and the list benchmark.
#pragma once

#include <string>

#include "ftp/listing.h"

namespace qd {

enum TRemoteColumn { rcName = 0, rcSize = 1, rcDate = 2, rcTime = 3, rcAttributes = 4 };

// The text of an entry in a column: the name, the size as listed, the date,
// the time, the mode. Nothing for another column.
std::string RemoteColumnText(const TRemoteEntry& entry, int column);

// The list's image of an entry: 0 the folder for folders and links, 1 the
// document for files.
int RemoteImageIndex(const TRemoteEntry& entry);

// Byte-wise comparison with only the ASCII letters a-z folded to A-Z: the
// difference of the first differing codes, else the difference of the lengths.
int ListTextCompare(const std::string& a, const std::string& b);

// Negative when a sorts before b under the sort column, each column in its
// own order (names and times ascending as text, sizes ascending as numbers,
// dates and modes descending as text); reversed when the column was clicked
// twice in a row (sortColumn == prevSortColumn). 0 for another column.
int CompareRemoteEntries(const TRemoteEntry& a, const TRemoteEntry& b, int sortColumn, int prevSortColumn);

}  // namespace qd
