/*
 * Turns listing lines into list view rows and compares such rows for sorting. Rows keep their data
 * only as texts, so the size and sort functions read back what FillRemoteList stored.
 */
#include "app/remote_list.h"

#include "platform/rtl/sysutils.h"

namespace qd {

size_t FillRemoteList(TListItems& items, const TStringList& lines, const TListingClock& now) {
    items.Clear();
    size_t notUnderstood = 0;
    for (const std::string& line : lines) {
        std::optional<TRemoteEntry> e = ParseListingLine(line, now);
        if (!e) {
            if (!IsListingSummaryLine(line)) ++notUnderstood;
            continue;
        }
        TListItem* item = items.Add();
        item->SetImageIndex(e->ImageIndex);
        item->SetCaption(e->Name);
        TStrings& sub = item->SubItems();
        // The order of these four is relied on elsewhere: ColumnText reads column n from sub-item
        // n - 1, and RemoteItemSize expects the size first.
        sub.Add(e->Size);
        sub.Add(e->Date);
        sub.Add(e->Time);
        sub.Add(e->Attributes);
    }
    return notUnderstood;
}

namespace {
const std::string& ColumnText(const TListItem* item, int column) {
    // Static because the function returns a reference, which must outlive the call when a row
    // lacks the column.
    static const std::string none;
    if (column == rcName) return item->Caption();
    const std::vector<std::string>& sub = item->SubItemTexts();
    const size_t i = size_t(column - 1);
    return i < sub.size() ? sub[i] : none;
}
}  // namespace

int64_t RemoteItemSize(const TListItem* item) {
    const std::vector<std::string>& sub = item->SubItemTexts();
    int64_t size = 0;
    if (sub.empty() || !TryStrToInt64(sub[0], size) || size < 0) return 0;
    return size;
}

int CompareRemoteItems(const TListItem* a, const TListItem* b, int sortColumn, int prevSortColumn) {
    // Only the sort column's texts are read: a sort compares rows about n log n times.
    const int column = sortColumn >= rcName && sortColumn <= rcAttributes ? sortColumn : rcAttributes;
    // An out-of-range sort column reads the attributes texts, yet the comparison still receives
    // the original number.
    return CompareRemoteTexts(ColumnText(a, column), ColumnText(b, column), sortColumn, prevSortColumn);
}

}  // namespace qd
