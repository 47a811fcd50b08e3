// The remote list at scale, for bench/list (Windows build, under Wine):
//   qd_list_bench HOST PORT USER DIR      (password in QD_FTP_PASS)
//   qd_list_bench --lines N               (a made-up listing of N files)
// Lists DIR through TNetFTP, then times, from the listing's end to all rows
// painted, the program's fill of its list view and one column sort; and the
// same for a bare owner-data list view holding the parsed rows itself, the
// floor under Wine. Last the cost of a message to a wrapped control against
// the bare one. Prints key=value lines.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text/remote_list.h"
#include "app/remote_session.h"
#include "ftp/NetFTP.h"
#include "ftp/listing.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Forms.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The highest working set of the process so far, in KiB, or -1 when Windows does not report it.
long long PeakKiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return -1;
    return static_cast<long long>(pmc.PeakWorkingSetSize / 1024);
}

// Paints what is due now, as the user sees it.
void Flush(HWND wnd) {
    // Callers stop their timer after this, so painting is part of the figures.
    UpdateWindow(wnd);
    qd::Application->ProcessMessages();
}

// The order must match TRemoteColumn, because the column index goes straight to RemoteColumnText:
// index 1 is "Size" here and rcSize there. The widths below follow the same order.
const char* const kColumns[] = {"File Name", "Size", "Date", "Time", "Attributes"};
const int kWidths[] = {150, 70, 80, 40, 80};

// The bare list's rows, shown through LVN_GETDISPINFO.
std::vector<qd::TRemoteEntry> g_rows;

// Answers the bare list's requests for cells. The window is created through the ANSI calls, so the
// list sends the ANSI form of the notification, the one tested for here.
LRESULT CALLBACK BareParentProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NOTIFY) {
        auto* h = reinterpret_cast<NMHDR*>(l);
        if (h->code == LVN_GETDISPINFOA) {
            auto* d = reinterpret_cast<NMLVDISPINFOA*>(l);
            // No range check: g_rows must hold at least as many rows as the count last given to
            // the list.
            const qd::TRemoteEntry& e = g_rows[size_t(d->item.iItem)];
            if (d->item.mask & LVIF_TEXT) {
                const std::string s = qd::RemoteColumnText(e, d->item.iSubItem);
                // The buffer belongs to the list. lstrcpynA cuts a longer text to cchTextMax,
                // counting the terminating zero.
                lstrcpynA(d->item.pszText, s.c_str(), d->item.cchTextMax);
            }
            if (d->item.mask & LVIF_IMAGE) d->item.iImage = qd::RemoteImageIndex(e);
            return 0;
        }
    }
    return DefWindowProcA(wnd, msg, w, l);
}

// A plain window with one owner-data list view filling it. The control stores a row count and no
// texts, so it has to ask BareParentProc for what it paints.
struct BareList {
    HWND parent = nullptr, list = nullptr;
    BareList(int width, int height) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = BareParentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QDBareParent";
        // Windows takes a system colour as a class brush only with 1 added to its number.
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        // main builds two of these in turn. The second registration of the name fails, and the
        // class from the first stays in use.
        RegisterClassA(&wc);
        parent = CreateWindowExA(0, wc.lpszClassName, "bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        RECT r;
        GetClientRect(parent, &r);
        list =
            CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHAREIMAGELISTS | LVS_EDITLABELS,
                            0, 0, r.right, r.bottom, parent, HMENU(1), wc.hInstance, nullptr);
        // The first value is a mask: only the full-row bit changes.
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        for (int i = 0; i < 5; ++i) {
            LVCOLUMNA c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.pszText = const_cast<char*>(kColumns[i]);
            c.cx = kWidths[i];
            SendMessageA(list, LVM_INSERTCOLUMNA, WPARAM(i), LPARAM(&c));
        }
    }
    // Destroying the parent destroys the child list with it.
    ~BareList() { DestroyWindow(parent); }
};

qd::TNetFTP* MakeClient(qd::TComponent* owner) { return new qd::TNetFTP(owner); }

// The main window's remote list: a session's listing shown row by row.
struct ListForm : qd::TForm {
    qd::TListView* list;
    qd::TRemoteSession session{this, MakeClient};
    int sortColumn = 0, prevSortColumn = -1;
    explicit ListForm(int width, int height) : qd::TForm(nullptr) {
        SetBounds(0, 0, width, height);
        list = new qd::TListView(this);
        list->SetParent(this);
        list->SetAlign(qd::alClient);
        list->SetViewStyle(qd::vsReport);
        for (int i = 0; i < 5; ++i) {
            qd::TListColumn* c = list->Columns().Add();
            c->SetCaption(kColumns[i]);
            c->SetWidth(kWidths[i]);
        }
        list->SetMultiSelect(true);
        list->SetRowSelect(true);
        list->SetDragMode(qd::dmAutomatic);
        list->SetOwnerRows(true);
        // The list asks for each cell through this callback and reads the session's current
        // entries, so no copy of the texts has to be kept in step with them.
        list->OnRowText = [this](int row, int column) {
            const std::vector<qd::TRemoteEntry>& e = session.Entries();
            // A negative row becomes a huge size_t and fails the same test, so any row outside the
            // entries gives an empty text.
            return size_t(row) < e.size() ? qd::RemoteColumnText(e[size_t(row)], column) : std::string();
        };
        list->OnRowImage = [this](int row) {
            const std::vector<qd::TRemoteEntry>& e = session.Entries();
            return size_t(row) < e.size() ? qd::RemoteImageIndex(e[size_t(row)]) : -1;
        };
        // Gives the list its new row count after the listing has changed.
        session.OnListingChanged = [this] { list->ResetRows(int(session.Entries().size())); };
    }
    // Members are destroyed when this body ends, while the list is not deleted here and outlives
    // the session. Its callbacks refer to the session, so they are cleared first.
    ~ListForm() override {
        list->OnRowText = nullptr;
        list->OnRowImage = nullptr;
    }
    // What a refresh does once the listing's lines are in.
    void Fill(const qd::TStringList& lines) { session.TakeListing(lines.Items()); }
    // Set both sort columns before the call, since the comparison reads them while sorting. The
    // test below 0 makes a strict "comes before" of the three-way result, so equal rows are not
    // before each other.
    void Sort() {
        list->RowsMoved(session.SortListing([this](const qd::TRemoteEntry& a, const qd::TRemoteEntry& b) {
            return qd::CompareRemoteEntries(a, b, sortColumn, prevSortColumn) < 0;
        }));
    }
};

// Appends lines in the form of a Unix long listing. Sizes advance by 7919 modulo 100000 so that
// they do not arrive sorted: the first rows get 0, 7919 and 15838, and row 13 gets 2947.
void MadeUpListing(qd::TStringList& lines, int n) {
    char buf[160];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "-rw-r--r--    1 1000     1000     %9d Mar 14  2000 file-%06d.dat",
                      (i * 7919) % 100000, (i * 104729) % 1000003);
        lines.Add(buf);
    }
}

// Messages per second: n LVM_GETITEMCOUNT to the window.
double MessagesPerSecond(HWND wnd, int n) {
    const auto t = Clock::now();
    // SendMessage returns only after the window procedure has handled the message, so the loop
    // times the full round trip.
    for (int i = 0; i < n; ++i) SendMessageA(wnd, LVM_GETITEMCOUNT, 0, 0);
    return n / Since(t);
}

}  // namespace

// Obtains the listing lines once, then runs the bare list and the program's list over the same
// lines, so that the ratios compare equal work. Returns 0 on success, 2 for wrong arguments and 1
// after an exception.
int main(int argc, char** argv) {
    try {
        qd::Application->Initialize();
        // Registers the list view's window class, which must exist before either list is created.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        qd::TStringList lines;
        double listSeconds = 0;
        if (argc == 3 && std::string(argv[1]) == "--lines") {
            // atoi reads text that is no number as 0, which gives an empty listing.
            MadeUpListing(lines, std::atoi(argv[2]));
        } else if (argc == 5) {
            const char* pass = std::getenv("QD_FTP_PASS");
            qd::TNetFTP ftp;
            ftp.SetHost(argv[1]);
            ftp.SetPort(qd::StrToInt(argv[2]));
            ftp.SetUser(argv[3]);
            ftp.SetPassword(pass ? pass : "");
            ftp.SetPassive(true);
            ftp.OpenSession(true);
            ftp.ChangeRemoteDirectory(argv[4]);
            // Started after login and the directory change, so list_seconds covers the listing
            // call alone. It stays 0 for a made-up listing.
            const auto t = Clock::now();
            ftp.ListDirectory(lines, "", true);
            listSeconds = Since(t);
            ftp.CloseSession();
        } else {
            std::fprintf(stderr, "usage: qd_list_bench HOST PORT USER DIR | --lines N\n");
            return 2;
        }
        const qd::TListingClock now = qd::TListingClock::Now();
        std::printf("lines=%d list_seconds=%.3f\n", lines.Count(), listSeconds);

        // The bare list first: the same parse, rows kept in a vector.
        double bareFill, bareSort;
        {
            BareList bare(700, 500);
            Flush(bare.parent);
            auto t = Clock::now();
            size_t notUnderstood = 0;
            // Parsing is inside the timed part because the form's fill also starts from raw lines.
            g_rows = qd::ParseListing(lines.Items(), now, notUnderstood);
            // Sent after the rows are in place, since the list may ask for them as soon as it
            // knows the count.
            SendMessageA(bare.list, LVM_SETITEMCOUNT, WPARAM(g_rows.size()), 0);
            Flush(bare.parent);
            bareFill = Since(t);
            t = Clock::now();
            std::stable_sort(g_rows.begin(), g_rows.end(), [](const qd::TRemoteEntry& a, const qd::TRemoteEntry& b) {
                // The two columns differ, so sizes ascend, just as in the form's sort below.
                return qd::CompareRemoteEntries(a, b, qd::rcSize, qd::rcName) < 0;
            });
            // The sort changes only g_rows, which the control cannot notice; without this it would
            // keep showing the old order.
            InvalidateRect(bare.list, nullptr, FALSE);
            Flush(bare.parent);
            bareSort = Since(t);
            std::printf("rows=%zu bare_fill_seconds=%.3f bare_sort_seconds=%.3f\n", g_rows.size(), bareFill, bareSort);
            // Swapping with an empty vector releases the memory as well, which clear() need not
            // do.
            std::vector<qd::TRemoteEntry>().swap(g_rows);
        }

        ListForm form(700, 500);
        form.Show();
        // The window is shown and painted before the timer starts, so its creation is not counted
        // as filling.
        Flush(form.Handle());
        auto t = Clock::now();
        form.Fill(lines);
        Flush(form.Handle());
        const double fill = Since(t);
        // Imitates a first click on the size column: the previous column becomes 0 and the current
        // one 1, so the order is not reversed.
        form.prevSortColumn = form.sortColumn;
        form.sortColumn = qd::rcSize;
        // As a user leaves it: a few rows selected, one of them focused.
        const int rows = form.list->RowCount();
        // Selects rows 10, 110 and so on up to 910, ten at most, before the timer starts.
        for (int i = 10; i < rows && i < 1000; i += 100) form.list->SetRowSelected(i, true);
        if (rows > 10) form.list->SetRowFocused(10, true);
        t = Clock::now();
        form.Sort();
        Flush(form.Handle());
        const double sort = Since(t);
        std::printf("rows=%d fill_seconds=%.3f sort_seconds=%.3f\n", rows, fill, sort);
        // 1.00 means as fast as the bare list; a fill of 0.300 s against 0.200 s prints 1.50.
        std::printf("fill_ratio=%.2f sort_ratio=%.2f\n", fill / bareFill, sort / bareSort);

        // A refresh: the same listing again over the full list.
        t = Clock::now();
        // The list now holds sorted rows and a selection, so this times replacing a full list,
        // unlike the first fill.
        form.Fill(lines);
        Flush(form.Handle());
        std::printf("refill_seconds=%.3f\n", Since(t));

        {
            BareList bare(300, 200);
            const int n = 100000;
            const double bareRate = MessagesPerSecond(bare.list, n);
            const double ourRate = MessagesPerSecond(form.list->Handle(), n);
            // The bare rate is divided by the wrapped one, so 2.00 means that a message to the
            // wrapped control takes twice as long.
            std::printf("bare_msgs_per_second=%.0f our_msgs_per_second=%.0f msg_ratio=%.2f\n", bareRate, ourRate,
                        bareRate / ourRate);
        }
        // Covers the whole run, the bare list's part included.
        std::printf("peak_kib=%lld\n", PeakKiB());
        return 0;
    } catch (const qd::Exception& e) {
        std::fprintf(stderr, "qd_list_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_list_bench: %s\n", e.what());
    }
    return 1;
}
