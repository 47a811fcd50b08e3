// Expanding big folders in the local tree against a bare shell enumeration of
// the same folders, for bench/run (Windows build, under Wine):
//   qd_tree_bench [--rounds N] FOLDER...
// For each folder: "bare" lists it with EnumObjects and asks each item's
// display name; "expand" is the first expansion of its node in a tree set up
// as the main window's (folders and files, desktop root); "again" collapses
// and expands it once more (every item is found again and updated in place).
// and "scroll" pages through it twenty times, painting each page; "close"
// destroys the window with the tree and all its nodes.
// Prints one line per folder: "folder=F items=N nodes=N bare=S expand=S again=S scroll=S close=S".
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "shelltree/shell_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::wstring Wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

// The floor: what any listing of the folder must do at least.
double BareListing(const std::string& folder, int& items) {
    IMalloc* malloc = nullptr;
    IShellFolder* desktop = nullptr;
    SHGetMalloc(&malloc);
    SHGetDesktopFolder(&desktop);
    std::wstring path = Wide(folder);
    LPITEMIDLIST abs = nullptr;
    items = -1;
    double seconds = -1;
    if (desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &abs, nullptr) == S_OK) {
        auto start = Clock::now();
        IShellFolder* shell = nullptr;
        desktop->BindToObject(abs, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&shell));
        IEnumIDList* list = nullptr;
        if (shell && shell->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &list) == S_OK && list) {
            items = 0;
            LPITEMIDLIST item = nullptr;
            ULONG fetched = 0;
            size_t chars = 0;
            while (list->Next(1, &item, &fetched) == S_OK) {
                chars += qd::GetItemDisplayName(shell, item, SHGDN_NORMAL).size();
                malloc->Free(item);
                ++items;
            }
            list->Release();
            seconds = Since(start);
            if (chars == 0 && items > 0) items = -items;  // names missing: the figure means nothing
        }
        if (shell) shell->Release();
        malloc->Free(abs);
    }
    desktop->Release();
    malloc->Release();
    return seconds;
}

struct TreeFigures {
    int nodes = -1;
    double expand = -1, again = -1, scroll = -1, close = -1;
};

TreeFigures ExpandInTree(const std::string& folder) {
    TreeFigures f;
    qd::TForm* form = new qd::TForm(nullptr);
    form->SetBounds(20, 20, 420, 700);
    qd::TShellTree* tree = new qd::TShellTree(form);
    tree->BeginLoading();
    tree->SetParent(form);
    tree->SetAlign(qd::alClient);
    tree->SetOptions({qd::TF_FOLDERS, qd::TF_NONFOLDERS});
    tree->SetShowRoot(false);
    tree->SetHotTrack(true);
    tree->Loaded();
    form->Show();

    size_t cut = folder.find_last_of('\\');
    tree->SetPath(folder.substr(0, cut));
    qd::TShellnode* parent = tree->SelectedNode();
    qd::TShellnode* node = nullptr;
    std::string name = folder.substr(cut + 1);
    for (qd::TShellnode* c = parent ? parent->FirstChildNode() : nullptr; c; c = c->NextSiblingNode())
        if (qd::SameText(c->Text(), name)) node = c;
    if (node) {
        auto start = Clock::now();
        node->Expand(false);
        f.expand = Since(start);
        f.nodes = node->Count();
        node->Collapse(false);
        start = Clock::now();
        node->Expand(false);
        f.again = Since(start);
        // Twenty pages scrolled and painted, as a user would: each row shown
        // asks for its icon then.
        start = Clock::now();
        for (int page = 0; page < 20; ++page) {
            SendMessageA(tree->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
            UpdateWindow(tree->Handle());
        }
        f.scroll = Since(start);
    }
    auto start = Clock::now();
    delete form;
    f.close = Since(start);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            folders.push_back(argv[i]);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: qd_tree_bench [--rounds N] FOLDER...\n");
        return 2;
    }
    OleInitialize(nullptr);
    qd::Application->Initialize();
    int failures = 0;
    qd::Application->OnException = [&failures](qd::TComponent*, const std::exception& e) {
        std::fprintf(stderr, "qd_tree_bench: %s\n", e.what());
        ++failures;
    };
    for (const std::string& folder : folders) {
        std::vector<double> bare, expand, again, scroll, close;
        int items = 0, nodes = 0;
        for (int r = 0; r < rounds; ++r) {
            bare.push_back(BareListing(folder, items));
            TreeFigures f = ExpandInTree(folder);
            nodes = f.nodes;
            expand.push_back(f.expand);
            again.push_back(f.again);
            scroll.push_back(f.scroll);
            close.push_back(f.close);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("folder=%s items=%d nodes=%d bare=%.6f expand=%.6f again=%.6f scroll=%.6f close=%.6f\n",
                    folder.c_str(), items, nodes, median(bare), median(expand), median(again), median(scroll),
                    median(close));
        std::fflush(stdout);
    }
    OleUninitialize();
    return failures ? 1 : 0;
}
