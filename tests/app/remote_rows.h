// The remote list as the user meets it: the rows' texts and images as the
// control shows them (asked of the window, as its painting does), rows found
// and selected by name, and a listing put in place without a server.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/main_form.h"

namespace qd::test {

inline int ShownRows(TListView* list) { return int(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0)); }

inline std::string ShownText(TListView* list, int row, int column) {
    char buffer[1024] = {};
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = buffer;
    it.cchTextMax = sizeof buffer;
    SendMessageA(list->Handle(), LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&it));
    return buffer;
}

inline int ShownImage(TListView* list, int row) {
    LVITEMA it{};
    it.mask = LVIF_IMAGE;
    it.iItem = row;
    SendMessageA(list->Handle(), LVM_GETITEMA, 0, LPARAM(&it));
    return it.iImage;
}

inline std::vector<std::string> ShownNames(TListView* list) {
    std::vector<std::string> names;
    for (int row = 0, n = ShownRows(list); row < n; ++row) names.push_back(ShownText(list, row, 0));
    return names;
}

// The first row of that name, -1 for none.
inline int RowNamed(TListView* list, const std::string& name) {
    for (int row = 0, n = ShownRows(list); row < n; ++row)
        if (ShownText(list, row, 0) == name) return row;
    return -1;
}

// Exactly these rows selected (none for an empty list); false when a name is not shown.
inline bool SelectNamed(TListView* list, const std::vector<std::string>& names) {
    list->SelectRow(-1);
    for (const std::string& name : names) {
        const int row = RowNamed(list, name);
        if (row < 0) return false;
        list->SetRowSelected(row, true);
    }
    return true;
}

// An entry as a listing line gives it; image 0 makes a folder, or a link for
// a mode beginning with "l".
inline TRemoteEntry Entry(const std::string& name, int image, const std::string& mode, const std::string& size = "10",
                          const std::string& date = "Dec 27 2026", const std::string& time = "20:00") {
    TRemoteEntry e;
    e.Name = name;
    e.Kind = image > 0 ? rkFile : (!mode.empty() && mode[0] == 'l') ? rkLink : rkFolder;
    e.Mode = mode;
    e.Date = date;
    e.Time = time;
    e.SetListedSize(size);
    return e;
}

}  // namespace qd::test
