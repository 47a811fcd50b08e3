// Drags between the panes with real pointer input: xdotool presses, moves and
// releases the X pointer over the shown main window, connected to pyftpdlib,
// while the test pumps the window's messages. The test owns the pointer and
// the screen, so ctest runs it alone.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/site/peer_env.h"
#include "tests/app/site/site_fixture.h"

using namespace qd;
using qd::test::Env;
using qd::test::WinPath;

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Pumps the window's messages until done() holds; false after ms without it.
template <class Done>
bool PumpUntil(Done done, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Application->ProcessMessages();
    }
    return true;
}

// Runs one xdotool command line on the session's display, pumping meanwhile
// so the window sees each event as it comes. Wine gives no handle to wait on
// for a Linux process: the command leaves a mark when it has ended.
void Xdo(const std::string& args) {
    static int runs = 0;
    const std::string mark = "/tmp/qdxdo" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++runs);
    const std::string seen = WinPath(mark);
    qd::test::RunUnix("/bin/sh -c \"/usr/bin/xdotool " + args + " && echo ok >" + mark + " || echo failed >" + mark +
                      "\"");
    ASSERT_TRUE(PumpUntil([&] { return Exists(seen); }, 30000)) << "xdotool (scripts/setup installs it) " << args;
    PumpUntil([&] { return ReadFileText(seen) != ""; }, 1000);
    const std::string result = ReadFileText(seen);
    DeleteFileA(seen.c_str());
    ASSERT_EQ(result, "ok\n") << args;
}

// Lets the window handle what is still queued.
void Settle() {
    PumpUntil([] { return false; }, 200);
}

// The first step stays within the pressed control: Wine's list view starts a
// drag only when it sees the pointer leave the drag rectangle itself.
std::string MoveSteps(TPoint from, TPoint to) {
    from.X += 10;
    std::string s = " mousemove " + std::to_string(from.X) + " " + std::to_string(from.Y) + " sleep 0.05";
    const int steps = 12;
    for (int i = 1; i <= steps; ++i)
        s += " mousemove " + std::to_string(from.X + (to.X - from.X) * i / steps) + " " +
             std::to_string(from.Y + (to.Y - from.Y) * i / steps) + " sleep 0.02";
    return s;
}

// A point inside the visible part of a node's label, on the screen.
TPoint ScreenPointOf(TTreeNode* node) {
    node->MakeVisible();
    TCustomTreeView* tree = node->TreeView();
    const TRect r = node->DisplayRect(true);
    RECT client;
    GetClientRect(tree->Handle(), &client);
    EXPECT_LT(r.Left + 4, client.right) << node->Text() << " lies outside the tree";
    return tree->ClientToScreen({r.Left + 4, (r.Top + r.Bottom) / 2});
}

TPoint ScreenPointOf(TListView* list, int row) {
    const TRect r = list->RowRect(row);
    return list->ClientToScreen({r.Left + 30, (r.Top + r.Bottom) / 2});
}

// A point of the tree's blank area below its last node.
TPoint BelowTheNodes(TCustomTreeView* tree) {
    TTreeNode* last = tree->Items().NodeOf(TreeView_GetLastVisible(tree->Handle()));
    const int bottom = last ? last->DisplayRect(false).Bottom : 0;
    RECT client;
    GetClientRect(tree->Handle(), &client);
    EXPECT_LT(bottom + 10, client.bottom) << "no blank area below the nodes";
    return tree->ClientToScreen({20, (bottom + client.bottom) / 2});
}

HTREEITEM DropHilite(TCustomTreeView* tree) { return TreeView_GetDropHilight(tree->Handle()); }

}  // namespace

class DragInputTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        const std::string port = Env("QD_PYFTPD_PORT");
        const std::string root = Env("QD_FTP_ROOT_PYFTPD");
        ASSERT_FALSE(port.empty() || root.empty()) << "run under tests/peers/with_peers.py";
        remote_ = WinPath(root) + "\\";
        for (const char* name : {"a.bin", "b.bin", "c.bin"})
            WriteFileText(remote_ + name, std::string("remote ") + name);

        // A short local path keeps every node of it inside the narrow tree.
        local_ = "C:\\qddrag" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(local_.c_str(), nullptr);
        for (const char* dir : {"dest1", "dest2"}) CreateDirectoryA((local_ + "\\" + dir).c_str(), nullptr);
        WriteFileText(local_ + "\\readme.txt", "local readme");
        WriteFileText(local_ + "\\file1.bin", "local file1");

        main_->Show();
        // Tall enough for every node down from the desktop and a blank area.
        SetWindowPos(main_->Handle(), HWND_TOP, 40, 40, 900, 900, 0);
        SetForegroundWindow(main_->Handle());
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(std::atoi(port.c_str()));
        site_->LoginEd->SetText(Env("QD_FTP_USER"));
        site_->PassEd->SetText(Env("QD_FTP_PASS"));
        main_->ConnectAct->Execute();
        ASSERT_TRUE(main_->FTP->IsConnected());

        TShellTree* tree = main_->ShellTree;
        tree->SetPath(local_);
        ASSERT_EQ(tree->Path(), local_);
        folder_ = tree->Selected();
        folder_->Expand(false);
        Settle();
    }

    void TearDown() override {
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->DisconnectActExecute(nullptr);
        SiteWindowTest::TearDown();
        for (const char* dir : {"dest1", "dest2"})
            for (const char* name : {"a.bin", "b.bin", "c.bin"})
                DeleteFileA((local_ + "\\" + dir + "\\" + name).c_str());
        for (const char* name : {"readme.txt", "file1.bin", "a.bin", "b.bin", "c.bin"})
            DeleteFileA((local_ + "\\" + name).c_str());
        for (const char* dir : {"dest1", "dest2"}) RemoveDirectoryA((local_ + "\\" + dir).c_str());
        RemoveDirectoryA(local_.c_str());
    }

    TTreeNode* Node(const std::string& name) {
        for (TTreeNode* n = folder_->GetFirstChild(); n; n = n->GetNextSibling())
            if (n->Text() == name) return n;
        ADD_FAILURE() << "no tree node " << name;
        return folder_;
    }

    int Row(const std::string& name) {
        const int row = test::RowNamed(main_->ListV, name);
        if (row < 0) ADD_FAILURE() << "no remote row " << name;
        return row < 0 ? 0 : row;
    }

    std::vector<std::string> SelectedRows() {
        std::vector<std::string> names;
        TListView* list = main_->ListV;
        for (int row = list->NextSelectedRow(); row >= 0; row = list->NextSelectedRow(row))
            names.push_back(test::ShownText(list, row, 0));
        return names;
    }

    // Presses at from, moves to to and waits there until over(), then
    // releases and waits for the drop to have run.
    template <class Over>
    void Drag(TPoint from, TPoint to, Over over) {
        Xdo("mousemove " + std::to_string(from.X) + " " + std::to_string(from.Y) + " sleep 0.1 mousedown 1 sleep 0.1" +
            MoveSteps(from, to));
        EXPECT_TRUE(PumpUntil(over, 10000)) << "while over the target";
        Xdo("mouseup 1");
        EXPECT_TRUE(PumpUntil([] { return CurrentDrag() == nullptr; }, 30000)) << "the drop";
        Settle();
    }

    std::string remote_, local_;
    TTreeNode* folder_ = nullptr;
};

// The pressed file goes up, not the one selected before.
TEST_F(DragInputTest, ATreeItemDraggedToTheListUploadsThatItem) {
    TShellTree* tree = main_->ShellTree;
    Node("readme.txt")->SetSelected(true);
    TTreeNode* pressed = Node("file1.bin");
    Drag(ScreenPointOf(pressed), ScreenPointOf(main_->ListV, Row("c.bin")),
         [&] { return CurrentDrag() && CurrentDrag()->Target == main_->ListV; });
    EXPECT_EQ(ReadFileText(remote_ + "file1.bin"), "local file1");
    EXPECT_FALSE(Exists(remote_ + "readme.txt"));
    EXPECT_EQ(tree->Selected(), pressed) << "the dragged item is the selected one";
    EXPECT_EQ(DropHilite(tree), nullptr);
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
    DeleteFileA((remote_ + "file1.bin").c_str());
}

// A drop goes into the tree item under the pointer, highlighted meanwhile,
// whatever the tree had selected, and nowhere when no item is under it; a
// drag from a row that is part of the selection takes the whole selection,
// one from another row only that row.
TEST_F(DragInputTest, RowsDraggedToTheTreeLandInTheFolderUnderThePointer) {
    struct Case {
        std::vector<std::string> selectedBefore;
        std::string pressed;
        std::string target;   // the node dropped on; empty: the blank area below the nodes
        std::string landsIn;  // relative to the local folder
        std::vector<std::string> carried;
    };
    const Case cases[] = {
        {{}, "a.bin", "dest2", "\\dest2", {"a.bin"}},
        {{"a.bin", "b.bin"}, "b.bin", "dest1", "\\dest1", {"a.bin", "b.bin"}},
        {{"a.bin", "b.bin"}, "c.bin", "file1.bin", "", {"c.bin"}},
        {{}, "a.bin", "", "", {"a.bin"}},
    };
    TShellTree* tree = main_->ShellTree;
    TListView* list = main_->ListV;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed + " onto " + (c.target.empty() ? "no node" : c.target));
        TTreeNode* selected = c.target == "dest1" ? Node("dest2") : Node("dest1");
        selected->SetSelected(true);
        list->SelectRow(-1);
        for (const std::string& name : c.selectedBefore) list->SetRowSelected(Row(name), true);
        TTreeNode* target = c.target.empty() ? nullptr : Node(c.target);
        TPoint to = target ? ScreenPointOf(target) : BelowTheNodes(tree);
        HTREEITEM shown = target ? target->ItemId() : nullptr;
        Drag(ScreenPointOf(list, Row(c.pressed)), to,
             [&] { return CurrentDrag() && CurrentDrag()->Target == tree && DropHilite(tree) == shown; });
        EXPECT_EQ(DropHilite(tree), nullptr) << "cleared by the drop";
        if (target) {
            for (const std::string& name : c.carried) {
                const std::string path = local_ + c.landsIn + "\\" + name;
                EXPECT_EQ(ReadFileText(path), "remote " + name) << path;
                DeleteFileA(path.c_str());
            }
        }
        EXPECT_EQ(SelectedRows(), c.carried);
        EXPECT_EQ(tree->Selected(), selected) << "a drop leaves the tree's selection alone";
        for (const char* dir : {"", "\\dest1", "\\dest2"})
            for (const char* name : {"a.bin", "b.bin", "c.bin"})
                EXPECT_FALSE(Exists(local_ + dir + "\\" + name)) << dir << "\\" << name;
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
    }
}
