/*
 * Maps a typed listing entry to cell text, an image index and a sort order. The functions keep no
 * state: the caller holds the current and previous sort columns and passes both to each
 * comparison.
 */
#include "app/text/remote_list.h"

namespace qd {

std::string RemoteColumnText(const TRemoteEntry& entry, int column) {
    switch (column) {
    case rcName: return entry.Name;
    case rcSize: return entry.SizeText();
    case rcDate: return entry.Date;
    case rcTime: return entry.Time;
    case rcAttributes: return entry.Mode;
    default: return {};
    }
}

int RemoteImageIndex(const TRemoteEntry& entry) { return entry.Kind == rkFile ? 1 : 0; }

int ListTextCompare(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes above 127 sort after the ASCII letters instead of turning
        // negative.
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
        if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
        if (ca != cb) return ca - cb;
    }
    if (a.size() == b.size()) return 0;
    // Only the sign of the length difference: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : 1;
}

int CompareRemoteEntries(const TRemoteEntry& a, const TRemoteEntry& b, int sortColumn, int prevSortColumn) {
    int result = 0;
    switch (sortColumn) {
    case rcName: result = ListTextCompare(a.Name, b.Name); break;
    case rcSize: result = a.Size() < b.Size() ? -1 : (a.Size() > b.Size() ? 1 : 0); break;
    case rcDate: result = -ListTextCompare(a.Date, b.Date); break;
    case rcTime: result = ListTextCompare(a.Time, b.Time); break;
    case rcAttributes: result = -ListTextCompare(a.Mode, b.Mode); break;
    default: break;
    }
    // Negating 0 leaves 0, so a stable sort keeps equal entries in their order in either
    // direction.
    return sortColumn == prevSortColumn ? -result : result;
}

}  // namespace qd
