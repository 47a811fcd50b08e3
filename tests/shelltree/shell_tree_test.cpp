// TShellTree in a real window under Wine, over temporary folders on C: and Z:.
#include "shelltree/shell_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/rtl/paths.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "tests/shelltree/shell_fixture.h"
#include "tests/shelltree/ui_environment.h"

namespace qd {
namespace {

// Runs a TShellTree on a real form through shell folders and window messages, then compares its
// nodes, identifier lists and paths with what is on disk. A test first makes its files, then
// builds the tree, then navigates with SetPath, because a folder's children exist as nodes only
// once it has been listed. The fixture's form owns the tree, and the drive fixture adds a
// temporary drive letter and device broadcasts on top. Later tests put scripted folders, a failing
// allocator, an allocation spy and a tree with a failing node factory in place of the real ones to
// watch ownership and release order. The spy and the popup responder are process-wide, so whatever
// a test installs in them has to be detached again.
std::vector<std::string> ChildTexts(TShellnode* node) {
    std::vector<std::string> out;
    for (TShellnode* c = node ? node->FirstChildNode() : nullptr; c; c = c->NextSiblingNode()) out.push_back(c->Text());
    return out;
}

// Looks at direct children only and wants an exact match, letter case included. A null node or a
// folder not listed yet gives null, so callers assert on the result before they use it.
TShellnode* ChildByText(TShellnode* node, const std::string& text) {
    for (TShellnode* c = node ? node->FirstChildNode() : nullptr; c; c = c->NextSiblingNode())
        if (c->Text() == text) return c;
    return nullptr;
}

// Used for drives and shortcuts, whose displayed text can differ from their path: a drive shows a
// label, and the shell normally hides the .lnk ending.
TShellnode* ChildByPath(TShellnode* node, const std::string& path) {
    for (TShellnode* c = node ? node->FirstChildNode() : nullptr; c; c = c->NextSiblingNode())
        if (SameText(c->GetNodePath(), path)) return c;
    return nullptr;
}

// Asks the shell for the small icon's index in the system image list, the same numbering that a
// node's ImageIndex uses. The item must exist, since no SHGFI_USEFILEATTRIBUTES is passed; the
// zeroed record makes a failed call return 0. Pass SHGFI_OPENICON in `extra` for the open-folder
// icon.
int SysIcon(const std::string& path, UINT extra = 0) {
    SHFILEINFOA fi{};
    SHGetFileInfoA(path.c_str(), 0, &fi, sizeof fi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON | extra);
    return fi.iIcon;
}

// Holds the form and the tree of one test. The tree is owned by the form, so a test that stops at
// a failed assertion still has it destroyed in TearDown. Some tests delete the tree themselves;
// tree_ is not cleared then, so Selected() must not be called until MakeTree has run again.
class TreeTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        form_ = new TForm(nullptr);
        form_->SetBounds(20, 20, 420, 600);
        form_->SetCaption("Shell tree");
    }
    void TearDown() override {
        delete form_;
        // The responder is a global hook and usually a lambda over a test's locals. Left
        // installed, it would be called by a later test's popup after those locals are gone.
        SetPopupResponder(nullptr);
        ShellFixture::TearDown();
    }

    // The tree as a form description would set it up: the properties while
    // loading, then Loaded. `files` gives the main window's options.
    TShellTree* MakeTree(bool files = true) {
        tree_ = new TShellTree(form_);
        tree_->SetName("ShellTree");
        // While loading, giving the tree a parent creates no window. The handle and the root node
        // are there once Loaded returns, so the options set in between already apply to the first
        // listing.
        tree_->BeginLoading();
        tree_->SetParent(form_);
        tree_->SetAlign(alClient);
        // Without this the tree keeps its default of folders only, and none of the sample's files
        // would appear.
        if (files) tree_->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
        tree_->SetShowRoot(false);
        tree_->SetHotTrack(true);
        tree_->Loaded();
        return tree_;
    }

    // A folder with two subfolders (B before A on purpose), three files of
    // different sizes, a hidden file, a folder of files only and an empty one.
    void MakeSample(const std::string& dir) {
        MakeDir(dir + "\\B");
        MakeDir(dir + "\\A");
        MakeDir(dir + "\\empty");
        MakeDir(dir + "\\onlyfiles");
        MakeFile(dir + "\\onlyfiles\\f.txt", "f");
        MakeFile(dir + "\\y.txt", "1");
        // The sizes are 1 byte for y, 3000 for x and 200 for z, so order by size (y, z, x) differs
        // from order by name (x, y, z).
        MakeFile(dir + "\\x.txt", std::string(3000, 'x'));
        MakeFile(dir + "\\z.doc", std::string(200, 'z'));
        MakeFile(dir + "\\h.txt", "h");
        // Keeps h.txt out of the listings until TF_HIDDEN is set. The visible sample is therefore
        // seven items: four folders, then x.txt, y.txt and z.doc.
        SetFileAttributesA((dir + "\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    }

    TShellnode* Selected() { return tree_->SelectedNode(); }

    TForm* form_ = nullptr;
    TShellTree* tree_ = nullptr;
};

// Covers what the control must answer without a parent or a window: its defaults, and property
// writes that have to be stored or normalised although no node exists yet.
TEST(ShellTreeDefaults, FreshControlAndPropertyWrites) {
    // No owner is passed, so the unique_ptr is the one that destroys the control.
    std::unique_ptr<TShellTree> t(new TShellTree(nullptr));
    EXPECT_TRUE(t->Options() == TVisOptions{TF_FOLDERS});
    EXPECT_EQ(t->NotifyFilter(), 6u);
    EXPECT_EQ(t->FileMask(), "*.*");
    EXPECT_EQ(t->RootDir(), "C:\\");
    EXPECT_EQ(t->RootPIDL(), PIDL_DESKTOP);
    EXPECT_TRUE(t->RootUsePIDL());
    EXPECT_FALSE(t->HideSelection());
    EXPECT_EQ(t->Width(), 170);
    EXPECT_EQ(t->Height(), 270);
    EXPECT_TRUE(t->ShowVirtualFolders() && t->ShowSharedOverlay() && t->ShowLinkOverlay() && t->ShowIcons());
    EXPECT_TRUE(t->UpdAuto() && t->UpdAutoThread() && t->ShowMessages());
    EXPECT_FALSE(t->UpdAutoRec() || t->FileMaskUse());
    EXPECT_EQ(t->FileSortType(), so_Name);
    EXPECT_EQ(t->FileSortOrder(), so_Ascending);
    EXPECT_EQ(t->PopupMenuMode(), pmm_System);
    EXPECT_FALSE(t->HandleAllocated());
    EXPECT_EQ(t->RootNode(), nullptr);
    // The device window exists before the control has a handle of its own. It has no parent
    // because Windows sends volume arrival and removal broadcasts to top-level windows, which a
    // child window would miss.
    EXPECT_NE(t->DeviceWindow(), nullptr);
    EXPECT_EQ(GetParent(t->DeviceWindow()), nullptr);

    // The expected filter is a sum: 4 is present in all rows, TF_FOLDERS adds 2 and TF_NONFOLDERS
    // adds 1. So {} gives 4, both flags give 4 + 2 + 1 = 7, and TF_HIDDEN adds nothing, which
    // leaves {TF_FOLDERS, TF_HIDDEN} at 6.
    struct FilterRow {
        TVisOptions options;
        uint32_t filter;
    } filters[] = {{{TF_FOLDERS, TF_NONFOLDERS}, 7}, {{}, 4}, {{TF_FOLDERS, TF_HIDDEN}, 6}, {{TF_NONFOLDERS}, 5}};
    for (const FilterRow& r : filters) {
        t->SetOptions(r.options);
        EXPECT_EQ(t->NotifyFilter(), r.filter);
    }

    struct MaskRow {
        const char* write;
        const char* read;
    } masks[] = {
        {"", "*.*"}, {"   ", "*.*"}, {"  *.txt ; ; *.doc  ", "*.txt;*.doc"}, {";", ""}, {"*.a;*.b;", "*.a;*.b"}};
    // Masks are split at semicolons, trimmed, and joined again without the empty parts: "  *.txt ;
    // ; *.doc  " becomes "*.txt;*.doc". A text that is blank as a whole falls back to "*.*", but
    // ";" is not blank, loses both its parts and reads back as an empty mask.
    for (const MaskRow& r : masks) {
        t->SetFileMask(r.write);
        EXPECT_EQ(t->FileMask(), r.read) << '"' << r.write << '"';
    }

    // A Path written without a window waits for it.
    t->SetPath("C:\\windows");
    EXPECT_TRUE(SameText(t->PendingPath(), "C:\\windows"));
    // Path reports the selected node, and there is none before the window exists; the written
    // value is readable through PendingPath meanwhile.
    EXPECT_EQ(t->Path(), "");
    // A root folder on a missing drive changes nothing.
    t->SetRootDir("Q:\\nowhere");
    EXPECT_EQ(t->RootDir(), "C:\\");
}

// Checks the default root: the desktop at the top, expanded and selected, with My Computer below
// it and the drives below that. It then switches the options that must not disturb those nodes.
TEST_F(TreeTest, DesktopRootWithMyComputerAndDrives) {
    TShellTree* t = MakeTree();
    ASSERT_TRUE(t->HandleAllocated());
    TShellnode* root = t->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(t->Items().GetFirstNode(), root);
    // The desktop is the start of the shell's namespace, so its absolute identifier list has no
    // items, just the terminator. Other tests use the count of 0 to recognise a desktop root.
    EXPECT_EQ(PidlItemCount(root->AbsPidl()), 0);
    EXPECT_TRUE(root->Expanded());
    EXPECT_EQ(Selected(), root);
    EXPECT_EQ(root->Attributes(), 0u);
    EXPECT_EQ(root->SelectedIndex(), root->ImageIndex());
    EXPECT_EQ(root->OverlayIndex(), -1);
    // The expected text is asked from the shell instead of written out, as it depends on the user
    // and the prefix. The list belongs to the caller and is freed with the shell allocator.
    LPITEMIDLIST empty = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &empty);
    EXPECT_EQ(root->Text(), GetItemDisplayName(Desktop(), empty, SHGDN_FORPARSING));
    FreePidl(Malloc(), empty);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageA(t->Handle(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)),
              t->SystemImages());
    EXPECT_NE(t->SystemImages(), nullptr);
    // Reads the list from the control itself, so the checks see what the window really uses.
    // Hiding icons detaches the list from the window while SystemImages must keep its handle, as
    // the same list is expected back afterwards.
    auto shownList = [&] { return HIMAGELIST(SendMessageA(t->Handle(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)); };
    t->SetShowIcons(false);
    EXPECT_EQ(shownList(), nullptr);
    t->SetShowIcons(true);
    EXPECT_EQ(shownList(), t->SystemImages());
    EXPECT_EQ(t->OwnerWindow(), form_->Handle());
    EXPECT_EQ(t->GetShellOwner(), form_->Handle());
    // GetShellOwner gives the window handed to shell calls as owner of their dialogs. With
    // messages off it has to be null, and it must return to the form's handle when they are on
    // again.
    t->SetShowMessages(false);
    EXPECT_EQ(t->GetShellOwner(), nullptr);
    t->SetShowMessages(true);

    TShellnode* computer = t->FindNodeByPidl(t->DrivesPidl(), false, true);
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(computer->ParentNode(), root);
    EXPECT_EQ(t->FindNodeByPidl(root->AbsPidl(), false, true), root);
    computer->SetSelected(true);
    // My Computer has no place in the file system, so selecting it yields an empty path and not a
    // display name.
    EXPECT_EQ(t->Path(), "");
    computer->Expand(false);
    ASSERT_NE(ChildByPath(computer, "C:\\"), nullptr);
    ASSERT_NE(ChildByPath(computer, "Z:\\"), nullptr);
    EXPECT_TRUE(ChildByPath(computer, "C:\\")->HasChildren());

    // Items outside the file system and not above it go when virtual folders are off.
    TShellnode* panel = ChildByText(computer, "Control Panel");
    // Whether a Control Panel item exists depends on the shell, so its attributes are checked only
    // if it was listed.
    if (panel) {
        EXPECT_EQ(panel->Attributes() & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR), 0u);
    }
    t->SetShowVirtualFolders(false);
    // My Computer is virtual too, but it lies above the drives and therefore stays. The pointer
    // comparison shows that the listing kept the same node and did not make a new one.
    EXPECT_EQ(t->FindNodeByPidl(t->DrivesPidl(), false, true), computer);
    EXPECT_EQ(ChildByText(computer, "Control Panel"), nullptr);
    EXPECT_NE(ChildByPath(computer, "C:\\"), nullptr);
}

TEST_F(TreeTest, FolderListsFoldersAndFilesSortedWithSystemIcons) {
    // Runs the same checks on both drives. Each round builds its own tree on the shared form,
    // which is why the loop ends by deleting it.
    for (const std::string& dir : {TempC(), TempZ()}) {
        MakeSample(dir);
        TShellTree* t = MakeTree();
        t->SetPath(dir);
        TShellnode* n = Selected();
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(SameText(t->Path(), dir)) << t->Path();
        EXPECT_TRUE(n->Expanded());
        // Folders come before files and each group is sorted by name. B was created before A, so
        // creation order would fail here, and h.txt is missing because it is hidden.
        EXPECT_EQ(ChildTexts(n), (std::vector<std::string>{"A", "B", "empty", "onlyfiles", "x.txt", "y.txt", "z.doc"}));

        TShellnode* a = ChildByText(n, "A");
        TShellnode* x = ChildByText(n, "x.txt");
        ASSERT_TRUE(a && x);
        EXPECT_EQ(x->ImageIndex(), SysIcon(dir + "\\x.txt"));
        EXPECT_EQ(x->SelectedIndex(), x->ImageIndex());
        EXPECT_EQ(a->ImageIndex(), SysIcon(dir + "\\A"));
        // A folder has a separate open icon for the selected state, while a file uses one index
        // for both states.
        EXPECT_EQ(a->SelectedIndex(), SysIcon(dir + "\\A", SHGFI_OPENICON));
        EXPECT_TRUE(x->IsFileItem());
        EXPECT_FALSE(a->IsFileItem());
        EXPECT_TRUE(a->HasAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM));
        EXPECT_TRUE(SameText(x->GetNodePath(), dir + "\\x.txt"));

        // The expand button: the shell's has-subfolder bit, else a probe that
        // stops at the first item (Wine sets the bit on every folder).
        TShellnode* only = ChildByText(n, "onlyfiles");
        TShellnode* empty = ChildByText(n, "empty");
        // With the shell's bit set, the button comes from the bit and nothing is fetched, so Count
        // stays 0. Without it the probe has to find an item, and the one it found remains as a
        // child, so Count is 1. Both ways the button is shown, although the folder holds a file
        // and no subfolder.
        if (only->HasAttributes(SFGAO_HASSUBFOLDER)) {
            EXPECT_TRUE(only->HasChildren());
            EXPECT_EQ(only->Count(), 0);
        } else {
            EXPECT_TRUE(only->HasChildren());
            EXPECT_EQ(only->Count(), 1);
        }
        // For an empty folder the probe finds nothing, so the button can come only from the
        // shell's bit.
        EXPECT_EQ(empty->HasChildren(), empty->HasAttributes(SFGAO_HASSUBFOLDER));
        EXPECT_FALSE(x->HasChildren());
        only->Expand(false);
        EXPECT_EQ(ChildTexts(only), std::vector<std::string>{"f.txt"});
        // Expanding does the real listing, which finds nothing and takes away a button that the
        // shell's bit had promised.
        empty->Expand(false);
        EXPECT_FALSE(empty->HasChildren());
        EXPECT_EQ(empty->Count(), 0);

        t->SetFileSortOrder(so_Descending);
        // Descending order turns round the files alone; the folders keep both their place at the
        // top and their ascending order.
        EXPECT_EQ(ChildTexts(n), (std::vector<std::string>{"A", "B", "empty", "onlyfiles", "z.doc", "y.txt", "x.txt"}));
        t->SetFileSortOrder(so_Ascending);
        EXPECT_EQ(ChildByText(n, "A"), a);  // re-sorting does not re-list

        t->SetOptions({TF_FOLDERS, TF_NONFOLDERS, TF_HIDDEN});
        EXPECT_NE(ChildByText(n, "h.txt"), nullptr);
        // Changing the options does list the folder again, yet items that are still there must
        // keep their nodes, or pointers held by callers would dangle.
        EXPECT_EQ(ChildByText(n, "A"), a);
        t->SetOptions({TF_FOLDERS});
        EXPECT_EQ(ChildTexts(n), (std::vector<std::string>{"A", "B", "empty", "onlyfiles"}));
        EXPECT_EQ(only->Count(), 0);  // expanded, so listed again: no folders in it
        delete t;
    }
}

// Wine's file-system folder orders by name whatever the column, so the
// column choice and the reading of the answer are shown on a scripted folder.
TEST_F(TreeTest, CompareNodesColumnOrderAndAnswers) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    TShellnode* n = Selected();
    TShellnode* x = ChildByText(n, "x.txt");
    TShellnode* y = ChildByText(n, "y.txt");
    TShellnode* a = ChildByText(n, "A");
    // Stands in for the nodes' real parent folder. It returns the prepared answer from CompareIDs
    // and records the column it was asked for, so the arguments and the reading of the result can
    // be checked apart.
    ScriptedFolder f;
    // One saved reference serves both nodes, since x.txt and A are siblings with the same parent
    // folder.
    TComRef<IShellFolder> saved = x->Info.ParentFolder;
    x->Info.ParentFolder = TComRef<IShellFolder>(&f, true);
    a->Info.ParentFolder = TComRef<IShellFolder>(&f, true);
    // Packs the sort settings as the comparison expects them: the order in the low byte and the
    // file sort type from bit 8 up.
    auto key = [](TFileSortType type, TFileSortOrder order) { return uint32_t(order) | (uint32_t(type) << 8); };
    // Each row sets the shell's answer and expects a column and a sign. The columns are 0 for
    // name, 1 for size, 2 for type and 3 for date. The low 16 bits of a successful answer are a
    // signed number, so 0xFFFF reads as -1, and descending order turns an answer of 1 into -1.
    // E_FAIL must give -1, although its low word 0x4005 would read as a positive number.
    struct Row {
        TShellnode* other;
        TFileSortType type;
        TFileSortOrder order;
        HRESULT answer;
        LPARAM column;
        int result;
    } rows[] = {
        {y, so_Size, so_Ascending, 1, 1, 1},       {y, so_Size, so_Descending, 1, 1, -1},
        {y, so_Date, so_Ascending, 0xFFFF, 3, -1}, {y, so_Type, so_Descending, 0, 2, 0},
        {y, so_Name, so_Ascending, 2, 0, 1},  // a positive code above 1 is "after"
        {y, so_Name, so_Ascending, E_FAIL, 0, -1},
    };
    for (const Row& r : rows) {
        f.compareAnswer = r.answer;
        EXPECT_EQ(TShellTree::CompareNodes(x, r.other, key(r.type, r.order)), r.result) << r.type << "/" << r.order;
        EXPECT_EQ(f.lastColumn, r.column);
    }
    // A folder against a file: by name, never reversed.
    f.compareAnswer = 1;
    // The key asks for size, descending, but a pair with a folder in it ignores both: column 0 is
    // used and the answer 1 comes back unreversed. This is what keeps folders in one order
    // whatever the files do.
    EXPECT_EQ(TShellTree::CompareNodes(a, x, key(so_Size, so_Descending)), 1);
    EXPECT_EQ(f.lastColumn, 0);
    // The scripted folder is a local and the nodes live until TearDown, so the real reference has
    // to be back in both before the function ends.
    x->Info.ParentFolder = saved;
    a->Info.ParentFolder = saved;
}

// Checks the two filters in sequence: the mask first, then the event, which can still turn down an
// item that passed the mask.
TEST_F(TreeTest, FileMasksAndTheFileAddEvent) {
    MakeSample(TempZ());
    TShellTree* t = MakeTree();
    std::vector<std::string> offered;
    // The handler is given a full path and an `allow` that starts as true; clearing it keeps the
    // item out of the tree.
    t->OnFileAdd = [&](const std::string& name, uint32_t attributes, bool& allow) {
        EXPECT_TRUE(allow);
        EXPECT_NE(attributes & SFGAO_FILESYSTEM, 0u);
        offered.push_back(name);
        // The length check comes first because size() - 5 is unsigned and would wrap for a shorter
        // name, and substr would then throw.
        if (name.size() >= 5 && SameText(name.substr(name.size() - 5), "y.txt")) allow = false;
    };
    t->SetFileMask("*.txt");
    t->SetFileMaskUse(true);
    t->SetPath(TempZ());
    TShellnode* n = Selected();
    EXPECT_EQ(ChildTexts(n), (std::vector<std::string>{"A", "B", "empty", "onlyfiles", "x.txt"}));
    EXPECT_NE(std::find_if(offered.begin(), offered.end(),
                           [&](const std::string& s) { return SameText(s, TempZ() + "\\x.txt"); }),
              offered.end());
    // z.doc fails the mask *.txt and so must not reach the event at all. Folders are exempt from
    // the mask, as the listing above shows.
    for (const std::string& s : offered) EXPECT_EQ(s.find(".doc"), std::string::npos) << s;

    t->OnFileAdd = nullptr;
    t->SetFileMaskUse(false);
    // Switching the mask off lists the folder again at once, and with the handler gone y.txt comes
    // back too.
    EXPECT_NE(ChildByText(n, "z.doc"), nullptr);
    EXPECT_NE(ChildByText(n, "y.txt"), nullptr);
}

// Wine reports every folder as having subfolders, so the tree never probes
// on its own here: the probe is run directly on a collapsed folder.
TEST_F(TreeTest, ProbeStopsAtTheFirstAcceptedItem) {
    MakeSample(TempZ());
    MakeFile(TempZ() + "\\onlyfiles\\g.txt", "g");
    MakeFile(TempZ() + "\\onlyfiles\\k.txt", "k");
    TShellTree* t = MakeTree();
    t->SetPath(TempZ());
    TShellnode* only = ChildByText(Selected(), "onlyfiles");
    TShellnode* empty = ChildByText(Selected(), "empty");
    // The folder must be collapsed and unlisted, or the child count after the probe would include
    // nodes from a full listing.
    ASSERT_TRUE(only && empty && !only->Expanded());
    std::vector<std::string> offered;
    // Refusing f.txt forces the probe to go on past a rejected item, which shows that it stops at
    // the first accepted one and not at the first fetched.
    t->OnFileAdd = [&](const std::string& name, uint32_t, bool& allow) {
        offered.push_back(name);
        if (SameText(name, TempZ() + "\\onlyfiles\\f.txt")) allow = false;
    };
    // Passing false asks for a probe in place of a full listing: of the three files in the folder
    // at most one becomes a node.
    t->FillChildren(only, false);
    ASSERT_EQ(only->Count(), 1);
    EXPECT_TRUE(only->HasChildren());
    EXPECT_NE(only->FirstChildNode()->Text(), "f.txt");
    ASSERT_FALSE(offered.empty());
    // If f.txt is fetched first, it is refused and the next file accepted, which makes two offers;
    // if g.txt or k.txt comes first, there is one. A third offer would mean that enumeration went
    // on after the accepted item.
    EXPECT_LE(offered.size(), 2u);  // nothing fetched after the first accepted
    EXPECT_TRUE(SameText(offered.back(), only->FirstChildNode()->GetNodePath()));
    t->FillChildren(empty, false);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_FALSE(empty->HasChildren());
}

// Covers how a path turns into a selection: the walk goes down from the root one folder at a time
// and ends at the deepest folder it can reach.
TEST_F(TreeTest, PathSelectsFoldersAndReportsFiles) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC() + "\\A\\no-such-file.txt");
    // A exists and the file does not, so the walk stops at A instead of failing as a whole.
    EXPECT_TRUE(SameText(t->Path(), TempC() + "\\A")) << t->Path();
    t->SetPath(TempC() + "\\x.txt");
    // Writing the path of an existing file selects the folder that holds it. Reading is not
    // symmetric: once the file's node is selected, Path gives the file.
    EXPECT_TRUE(SameText(t->Path(), TempC())) << t->Path();
    TShellnode* x = ChildByText(Selected(), "x.txt");
    ASSERT_NE(x, nullptr);
    x->SetSelected(true);
    EXPECT_TRUE(SameText(t->Path(), TempC() + "\\x.txt"));
    t->SetPath("Q:\\nowhere");
    // Where not even the drive exists there is no folder to stop at, and the root is selected,
    // just as for an empty path.
    EXPECT_EQ(Selected(), t->RootNode());
    t->SetPath("");
    EXPECT_EQ(Selected(), t->RootNode());
    t->SetSelected(nullptr);
    EXPECT_EQ(t->Path(), "");

    // Below a folder whose expansion is refused nothing is selected.
    MakeDir(TempC() + "\\B\\inner");
    t->SetPath(TempC());
    TShellnode* before = Selected();
    // Reaching `inner` needs B's children, and those are listed only when B expands. With the
    // expansion refused the walk cannot go on, and the old selection must stay instead of moving
    // to B.
    t->OnExpanding = [](TComponent*, TTreeNode* node, bool& allow) {
        if (static_cast<TShellnode*>(node)->Text() == "B") allow = false;
    };
    t->SetPath(TempC() + "\\B\\inner");
    EXPECT_EQ(Selected(), before);
}

TEST_F(TreeTest, RootFolderInsteadOfTheDesktop) {
    MakeSample(TempZ());
    TShellTree* t = MakeTree();
    t->SetRootDir(TempZ() + "\\A\\gone\\x");
    // The stored folder is cut back to the part that exists: A\gone\x becomes A with a closing
    // backslash. A folder that exists in full is kept as written, as the later check shows.
    EXPECT_TRUE(SameText(t->RootDir(), TempZ() + "\\A\\"));
    // RootDir is stored but not used as long as RootUsePIDL is true, so the root changes only when
    // that is switched off.
    EXPECT_EQ(PidlItemCount(t->RootNode()->AbsPidl()), 0);  // still the desktop
    t->SetRootDir(TempZ());
    t->SetRootUsePIDL(false);
    TShellnode* root = t->RootNode();
    EXPECT_TRUE(SameText(root->Text(), TempZ())) << root->Text();
    EXPECT_TRUE(SameText(t->RootDir(), TempZ()));
    EXPECT_EQ(Selected(), root);
    EXPECT_EQ(ChildTexts(root).size(), 7u);
    LPITEMIDLIST drive = Parse("Z:\\");  // shorter than the root's own list
    // The drive's list is a prefix of the root's and has fewer items. The search must answer null
    // for it and not take the root as a match.
    EXPECT_EQ(t->FindNodeByPidl(drive, true, false), nullptr);
    EXPECT_EQ(t->FindNodeByPidl(root->AbsPidl(), true, true), root);
    FreePidl(Malloc(), drive);
    TShellnode* same = t->RootNode();
    t->SetRootDir(TempZ());
    EXPECT_EQ(t->RootNode(), same);  // same text: no rebuild

    // Special folders as root.
    t->SetRootUsePIDL(true);
    t->SetRootPIDL(PIDL_DRIVES);
    root = t->RootNode();
    // CompareIDs answers 0 for lists that name the same object. The bytes of two such lists may
    // differ, so they are not compared directly.
    EXPECT_EQ(t->DesktopFolder()->CompareIDs(0, root->AbsPidl(), t->DrivesPidl()), 0);
    EXPECT_NE(ChildByPath(root, "C:\\"), nullptr);
    EXPECT_EQ(t->RootPIDL(), PIDL_DRIVES);
    t->SetRootPIDL(PIDL_USERDEFINED);
    // A user-defined root has no special folder behind it, and the tree falls back to the desktop.
    EXPECT_EQ(PidlItemCount(t->RootNode()->AbsPidl()), 0);
}

// A path set while loading is held until Loaded, which then clears it without navigating, so the
// selection is the root and not the folder.
TEST_F(TreeTest, PathWrittenBeforeTheWindowLeavesTheRootSelected) {
    tree_ = new TShellTree(form_);
    tree_->BeginLoading();
    tree_->SetParent(form_);
    tree_->SetPath(TempC());
    EXPECT_FALSE(tree_->HandleAllocated());
    EXPECT_TRUE(SameText(tree_->PendingPath(), TempC()));
    tree_->Loaded();
    EXPECT_EQ(tree_->PendingPath(), "");
    EXPECT_EQ(Selected(), tree_->RootNode());
}

TEST_F(TreeTest, RenameInPlaceThroughTheShell) {
    MakeSample(TempC());
    MakeFile(TempC() + "\\A\\inner.txt", "i");
    TShellTree* t = MakeTree();
    t->SetPath(TempC() + "\\A");
    TShellnode* a = Selected();
    // Going to A first and then to its parent leaves both as nodes, and `a` is still valid because
    // the second walk lists the parent without replacing known items.
    t->SetPath(TempC());
    TShellnode* dir = Selected();
    // Loads a child below A now, so that the rename at the end has a subtree whose paths must
    // change.
    a->Expand(false);
    ASSERT_EQ(ChildTexts(a), std::vector<std::string>{"inner.txt"});

    // Edits as a user would: opens the label editor, changes the text of the real edit control and
    // commits. The control's handle exists only while editing, so it is asked for after EditText.
    // A failed ASSERT here leaves just the lambda, not the test.
    auto editTo = [&](TShellnode* node, const std::string& text) {
        ASSERT_TRUE(node->EditText());
        HWND edit = reinterpret_cast<HWND>(SendMessageA(t->Handle(), TVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        SetWindowTextA(edit, text.c_str());
        node->EndEdit(false);
    };

    std::vector<std::string> edited;
    t->OnEdited = [&](TComponent*, TTreeNode*, std::string& s) { edited.push_back(s); };

    TShellnode* x = ChildByText(dir, "x.txt");
    editTo(x, "w.txt");
    EXPECT_EQ(x->Text(), "w.txt");
    EXPECT_TRUE(FileExists(TempC() + "\\w.txt"));
    EXPECT_FALSE(FileExists(TempC() + "\\x.txt"));

    // Refused by the shell: the name is taken.
    editTo(x, "y.txt");
    // y.txt exists, so the shell turns the rename down; both the node's text and the file keep the
    // last good name.
    EXPECT_EQ(x->Text(), "w.txt");
    EXPECT_TRUE(FileExists(TempC() + "\\w.txt"));
    // The event is raised before the shell is asked, so the refused "y.txt" is in the log as well.
    // A handler must not take it as proof that the rename succeeded.
    EXPECT_EQ(edited, (std::vector<std::string>{"w.txt", "y.txt"}));
    EXPECT_FALSE(x->RenameItem("w.txt"));  // the current text: the shell is not asked

    // What reaches the shell: a change of letter case, and at most 259
    // characters; a longer name goes as an empty one, never cut short.
    ScriptedFolder f;
    TComRef<IShellFolder> real = x->Info.ParentFolder;
    // The address of the node's own list. Finding it unchanged after the refused renames shows
    // that the list was not replaced, which comparing the contents alone could not.
    LPCITEMIDLIST item = x->RelPidl();
    x->Info.ParentFolder = TComRef<IShellFolder>(&f, true);
    struct Row {
        std::string name;
        std::wstring reaches;
    } rows[] = {{"W.TXT", L"W.TXT"}, {std::string(259, 'n'), std::wstring(259, L'n')}, {std::string(260, 'n'), L""}};
    // The scripted folder refuses each request but records the name it got. 259 characters arrive
    // whole, 260 arrive as an empty name, and "W.TXT" arrives because it differs from "w.txt" in
    // letter case.
    for (const Row& r : rows) {
        EXPECT_FALSE(x->RenameItem(r.name));
        EXPECT_TRUE(f.lastName == r.reaches) << r.name.size();
    }
    EXPECT_EQ(f.renames, 3);
    EXPECT_FALSE(x->RenameItem("w.txt"));
    // The count stays at 3 because "w.txt" is exactly the current text and is turned away before
    // the folder is called.
    EXPECT_EQ(f.renames, 3);
    EXPECT_EQ(x->RelPidl(), item);  // refused: the node is unchanged
    x->Info.ParentFolder = real;

    // A cancelled edit raises nothing.
    ASSERT_TRUE(x->EditText());
    x->EndEdit(true);
    EXPECT_EQ(edited.size(), 2u);

    // A renamed folder carries its subtree along.
    editTo(a, "A2");
    EXPECT_EQ(a->Text(), "A2");
    TShellnode* inner = a->FirstChildNode();
    ASSERT_NE(inner, nullptr);
    // The child's absolute list contains its parent's item, so it has to be rebuilt when the
    // parent is renamed, even though the child's own item is the same.
    EXPECT_TRUE(SameText(inner->GetNodePath(), TempC() + "\\A2\\inner.txt")) << inner->GetNodePath();
    EXPECT_EQ(ChildTexts(dir).front(), "A2");
}

TEST_F(TreeTest, RefreshKeepsExpandedAndSelectedNodes) {
    MakeSample(TempZ());
    MakeDir(TempZ() + "\\A\\deep");
    MakeFile(TempZ() + "\\A\\deep\\d.txt", "d");
    TShellTree* t = MakeTree();
    // Going to the deepest folder expands each folder on the way, which gives three expanded
    // levels to preserve.
    t->SetPath(TempZ() + "\\A\\deep");
    TShellnode* deep = Selected();
    TShellnode* a = deep->ParentNode();
    TShellnode* dir = a->ParentNode();
    TShellnode* y = ChildByText(dir, "y.txt");
    ASSERT_TRUE(deep->Expanded() && a->Expanded() && dir->Expanded());

    MakeFile(TempZ() + "\\new.txt", "n");
    // One file is added and one removed between listings, so the refresh has to insert, drop and
    // keep nodes in the same pass. The node in `y` is gone afterwards and its pointer must not be
    // followed.
    DeleteFileA((TempZ() + "\\y.txt").c_str());
    t->RefreshAll();
    EXPECT_EQ(Selected(), deep);
    EXPECT_TRUE(deep->Expanded() && a->Expanded());
    EXPECT_EQ(ChildByText(dir, "A"), a);
    EXPECT_EQ(ChildByText(dir, "y.txt"), nullptr);
    EXPECT_EQ(ChildTexts(dir), (std::vector<std::string>{"A", "B", "empty", "onlyfiles", "new.txt", "x.txt", "z.doc"}));
    (void)y;

    // With UpdAutoRec set, expanding a folder also lists its expanded
    // descendants again; without it only the folder itself.
    MakeFile(TempZ() + "\\A\\late.txt", "l");
    // Collapsing the parent leaves A marked as expanded below it. The second expansion lists just
    // the parent, so the file added inside A stays unseen.
    dir->Collapse(false);
    dir->Expand(false);
    EXPECT_EQ(ChildByText(a, "late.txt"), nullptr);
    t->SetUpdAutoRec(true);
    dir->Collapse(false);
    dir->Expand(false);
    // The recursive listing reaches A because it is still expanded. It merges too: `deep` must be
    // the same node as before.
    EXPECT_NE(ChildByText(a, "late.txt"), nullptr);
    EXPECT_EQ(ChildByText(a, "deep"), deep);
    t->SetUpdAutoRec(false);

    // With UpdAuto off a folder is listed at its first expansion only.
    t->SetUpdAuto(false);
    TShellnode* b = ChildByText(dir, "onlyfiles");
    // This is the first expansion, so it lists the folder even with UpdAuto off; the next one must
    // show the old children.
    b->Expand(false);
    MakeFile(TempZ() + "\\onlyfiles\\late.txt", "l");
    b->Collapse(false);
    b->Expand(false);
    EXPECT_EQ(ChildByText(b, "late.txt"), nullptr);
    t->SetUpdAuto(true);
    b->Collapse(false);
    b->Expand(false);
    EXPECT_NE(ChildByText(b, "late.txt"), nullptr);
}

// Windows tells every top-level window; the form passes it to its controls.
TEST_F(TreeTest, SystemColourChangeRelistsOnceAndKeepsTheIcons) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    TShellnode* dir = Selected();
    // A listing offers x.txt once, so this counts how often the folder is listed after the change.
    int offers = 0;
    t->OnFileAdd = [&](const std::string& name, uint32_t, bool&) {
        if (SameText(name, TempC() + "\\x.txt")) ++offers;
    };
    MakeFile(TempC() + "\\new.txt", "n");
    // The thread can have several top-level windows, among them the form and the tree's device
    // window. The tree is a child window, so it has to learn of the change through the form, and a
    // count of 1 shows that the other windows cause no second listing.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM) -> BOOL {
            SendMessageA(w, WM_SYSCOLORCHANGE, 0, 0);
            return TRUE;
        },
        0);
    EXPECT_EQ(offers, 1);
    EXPECT_NE(ChildByText(dir, "new.txt"), nullptr);
    EXPECT_EQ(Selected(), dir);
    EXPECT_EQ(HIMAGELIST(SendMessageA(t->Handle(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)), t->SystemImages());
    EXPECT_EQ(t->OwnerWindow(), form_->Handle());
}

TEST_F(TreeTest, WindowCreatedAgainRebuildsFromTheDesktopWithIcons) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    // Destroying the window destroys its items, so nodes fetched before this call are invalid. The
    // new window starts from the root: the folder selected before is not restored, and the root is
    // selected instead.
    t->RecreateWnd();
    TShellnode* root = t->RootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(PidlItemCount(root->AbsPidl()), 0);
    EXPECT_EQ(Selected(), root);
    EXPECT_EQ(HIMAGELIST(SendMessageA(t->Handle(), TVM_GETIMAGELIST, TVSIL_NORMAL, 0)), t->SystemImages());
    EXPECT_NE(t->FindNodeByPidl(t->DrivesPidl(), false, true), nullptr);
    t->SetPath(TempC() + "\\x.txt");
    EXPECT_TRUE(SameText(t->Path(), TempC())) << t->Path();
}

TEST_F(TreeTest, OverlaysForSharesAndShortcuts) {
    MakeSample(TempC());
    TComRef<IShellLinkA> link;
    // Builds a real .lnk file through the shell, so that the SFGAO_LINK attribute comes from the
    // folder and is not forced by the test.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid()), S_OK);
    link->SetPath((TempC() + "\\x.txt").c_str());
    TComRef<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.PutVoid()), S_OK);
    std::string name = TempC() + "\\link.lnk";
    ASSERT_EQ(file->Save(std::wstring(name.begin(), name.end()).c_str(), TRUE), S_OK);

    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    TShellnode* shortcut = ChildByPath(Selected(), name);
    TShellnode* plain = ChildByText(Selected(), "y.txt");
    ASSERT_TRUE(shortcut && plain);
    ASSERT_TRUE(shortcut->HasAttributes(SFGAO_LINK));
    // The overlay index is 1 for a shortcut, 0 for a shared item and -1 for none.
    EXPECT_EQ(shortcut->OverlayIndex(), 1);
    EXPECT_EQ(plain->OverlayIndex(), -1);
    t->SetShowLinkOverlay(false);  // listed again: the same node, no mark
    EXPECT_EQ(ChildByPath(Selected(), name), shortcut);
    EXPECT_EQ(shortcut->OverlayIndex(), -1);

    // A shared shortcut: the shared mark comes first.
    struct Row {
        bool shared, links;
        int overlay;
    } rows[] = {{true, true, 0}, {false, true, 1}, {true, false, 0}, {false, false, -1}};
    // Sharing is tested first: {true, true} gives 0 although the item is also a link. With sharing
    // hidden, {false, true} falls through to 1, and with both hidden the result is -1.
    for (const Row& r : rows) {
        t->SetShowSharedOverlay(r.shared);
        t->SetShowLinkOverlay(r.links);
        // The bits are forced after the two setters because changing those options can list the
        // folder again; UpdateIcons then works out the overlay from exactly these bits.
        shortcut->Info.Attributes |= SFGAO_SHARE | SFGAO_LINK;
        shortcut->UpdateIcons();
        EXPECT_EQ(shortcut->OverlayIndex(), r.overlay) << r.shared << r.links;
    }
}

// An allocator that gives no block, or a block smaller than it reports.
class ShortMalloc : public IMalloc {
public:
    SIZE_T missing = 0;  // 0: no block at all
    int frees = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, as the object lives on the stack and must not be destroyed by a release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void* STDMETHODCALLTYPE Alloc(SIZE_T n) override {
        if (!missing) return nullptr;
        // The block really has n bytes, while GetSize will report n - missing. With missing = 1 a
        // request for 40 bytes is reported as 39, so code that checks the size sees a short block
        // but cannot write past the end of the real one.
        size_ = n - missing;
        return CoTaskMemAlloc(n);
    }
    void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
    void STDMETHODCALLTYPE Free(void* p) override {
        // Counted so that a test can tell whether a rejected block was handed back.
        ++frees;
        CoTaskMemFree(p);
    }
    SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return size_; }
    int STDMETHODCALLTYPE DidAlloc(void*) override { return 1; }
    void STDMETHODCALLTYPE HeapMinimize() override {}

private:
    SIZE_T size_ = 0;
};

TEST_F(TreeTest, ConcatPidlPartsAndAllocationFailures) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    TShellnode* dir = Selected();
    TShellnode* x = ChildByText(dir, "x.txt");
    TShellnode* a = ChildByText(dir, "A");
    ASSERT_TRUE(x && a);
    int itemSize = PidlSize(x->RelPidl());

    // Joining the folder's absolute list to the item's relative one must give the item's absolute
    // list, byte for byte. PidlSize leaves out the two-byte terminator, which is why 2 is added
    // for the comparison.
    LPITEMIDLIST full = ConcatPidl(Malloc(), dir, x->RelPidl());
    EXPECT_EQ(PidlSize(full), PidlSize(x->AbsPidl()));
    EXPECT_EQ(std::memcmp(full, x->AbsPidl(), size_t(PidlSize(full) + 2)), 0);
    FreePidl(Malloc(), full);

    // A parent without a folder of its own (a file), or none: the item alone.
    EXPECT_FALSE(x->GetFolder());
    // Both parents take the same way out: without a folder to be relative to, the result is a
    // plain copy of the one item.
    for (TShellnode* parent : {x, static_cast<TShellnode*>(nullptr)}) {
        LPITEMIDLIST alone = ConcatPidl(Malloc(), parent, a->RelPidl());
        EXPECT_EQ(PidlItemCount(alone), 1);
        EXPECT_EQ(std::memcmp(alone, a->RelPidl(), size_t(PidlSize(a->RelPidl()) + 2)), 0);
        FreePidl(Malloc(), alone);
    }
    // An empty item: the parent's own list.
    LPITEMIDLIST desktop = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
    // The desktop's list has no items, so there is nothing to append and the result is as long as
    // the folder's own list.
    LPITEMIDLIST same = ConcatPidl(Malloc(), dir, desktop);
    EXPECT_EQ(PidlSize(same), PidlSize(dir->AbsPidl()));
    FreePidl(Malloc(), same);
    FreePidl(Malloc(), desktop);

    ShortMalloc none;
    LPITEMIDLIST untouched = nullptr;
    EXPECT_THROW(ClonePidl(&none, x->AbsPidl(), untouched), EOutOfMemory);
    // The output is not written when the allocation fails, so a caller's clean-up code can free
    // the variable without checking how far the call got.
    EXPECT_EQ(untouched, nullptr);
    EXPECT_THROW(ConcatPidl(&none, dir, x->RelPidl()), EOutOfMemory);
    ShortMalloc small;
    small.missing = 1;
    EXPECT_THROW(ConcatPidl(&small, dir, x->RelPidl()), EOutOfMemory);
    // The size check fails after the block was obtained, so the block has to be freed before the
    // exception leaves the function.
    EXPECT_EQ(small.frees, 1);  // the short block is not kept
    EXPECT_GT(itemSize, 0);
}

// Adds a drive M: made of two parts that outlive the process: a link in the Wine prefix and a DOS
// device name. Both are therefore removed before a test as well as after it.
class DriveTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        // A run that died half-way may have left its M: behind in the prefix.
        for (int i = 0; i < 8 && DefineDosDeviceA(DDD_REMOVE_DEFINITION, "M:", nullptr); ++i) {}
        char prefix[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
        // The call returns 0 if the variable is not set and the needed size if the buffer is too
        // small. Only a value between those means that `prefix` holds the whole path.
        if (n > 0 && n < MAX_PATH) {
            link_ = std::string(prefix) + "/dosdevices/m:";
            // defined_ is still false here, so this removes just a link left from an earlier run
            // and then clears link_.
            RemoveDrive();
        }
    }
    void TearDown() override {
        RemoveDrive();
        TreeTest::TearDown();
    }
    // A drive M: in the test's Wine prefix: the dosdevices link that Wine's
    // file system follows, and the device name the drive list reads.
    bool AddDrive(const std::string& unixTarget) {
        char prefix[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;
        // Set before anything is created, so TearDown removes the link even if a later step fails.
        link_ = std::string(prefix) + "/dosdevices/m:";
        // -f replaces an existing link. -n stops ln from following an old link to a folder, which
        // would put the new link inside that folder. The paths are not quoted, so they must not
        // contain blanks.
        std::string cmd = "/bin/ln -sfn " + unixTarget + " " + link_;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA("Z:\\bin\\ln", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        defined_ = DefineDosDeviceA(0, "M:", ("Z:" + unixTarget).c_str()) != 0;
        // M is letter 12 counted from A, so its bit in the drive mask is 1 << 12 = 0x1000.
        // Checking it makes sure that the drive list will show the letter before a test relies on
        // it.
        return defined_ && (GetLogicalDrives() & (1u << ('M' - 'A'))) != 0;
    }
    // Undoes whichever parts were set up and clears the two members, so a second call, as TearDown
    // makes after a test that removed the drive itself, does nothing.
    void RemoveDrive() {
        if (defined_) DefineDosDeviceA(DDD_REMOVE_DEFINITION, "M:", nullptr);
        defined_ = false;
        if (!link_.empty()) {
            std::string cmd = "/bin/rm -f " + link_;
            STARTUPINFOA si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            if (CreateProcessA("Z:\\bin\\rm", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                WaitForSingleObject(pi.hProcess, 10000);
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            }
            link_.clear();
        }
    }
    // Builds a volume record for one letter and delivers it at once: SendMessageA returns only
    // after the window has handled the message, so the record and the message struct can stay on
    // this stack frame.
    static void Broadcast(WPARAM event, char letter) {
        DEV_BROADCAST_VOLUME v{};
        v.dbcv_size = sizeof v;
        v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        // One bit per letter counted from A: 'F' gives 1 << 5 = 0x20 and 'M' gives 1 << 12 =
        // 0x1000.
        v.dbcv_unitmask = 1u << (letter - 'A');
        // As Windows broadcasts it, to every top-level window, but only to
        // this process's: the record lives in this process.
        struct Msg {
            WPARAM event;
            LPARAM data;
        } m{event, reinterpret_cast<LPARAM>(&v)};
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM p) -> BOOL {
                auto* msg = reinterpret_cast<Msg*>(p);
                SendMessageA(w, WM_DEVICECHANGE, msg->event, msg->data);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&m));
    }
    std::string link_;
    bool defined_ = false;
};

TEST_F(DriveTest, DriveThatComesAndGoesOnTheBroadcast) {
    // The seven characters dropped are Z:\tmp\, so the temporary folder must lie directly in that
    // directory; a deeper one would leave a backslash in the Unix path.
    std::string unixDir = "/tmp/" + TempZ().substr(7);  // Z:\tmp\x -> /tmp/x
    MakeDir(TempZ() + "\\ondrive");
    TShellTree* t = MakeTree();
    TShellnode* computer = t->FindNodeByPidl(t->DrivesPidl(), false, true);
    ASSERT_NE(computer, nullptr);
    computer->Expand(false);
    TShellnode* c = ChildByPath(computer, "C:\\");
    // Without this, a drive left over from before would make the arrival check pass for the wrong
    // reason.
    ASSERT_EQ(ChildByPath(computer, "M:\\"), nullptr);

    ASSERT_TRUE(AddDrive(unixDir));
    Broadcast(DBT_DEVICEARRIVAL, 'M');
    TShellnode* m = ChildByPath(computer, "M:\\");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ChildByPath(computer, "C:\\"), c);  // the other drives stay
    m->Expand(false);
    EXPECT_NE(ChildByText(m, "ondrive"), nullptr);

    // A medium taken out of a drive that stays (its letter remains): the
    // node stays, without children but with its expand button.
    Broadcast(DBT_DEVICEREMOVECOMPLETE, 'M');
    // The device event is the same as for a vanished drive, but the letter is still defined. The
    // tree has to look at the current drives to tell the two cases apart.
    EXPECT_EQ(ChildByPath(computer, "M:\\"), m);
    EXPECT_EQ(m->Count(), 0);
    EXPECT_TRUE(m->HasChildren());
    EXPECT_EQ(ChildByPath(computer, "C:\\"), c);

    // The letter has to be gone before the broadcast, since its presence decides whether the node
    // is removed or just emptied.
    RemoveDrive();
    Broadcast(DBT_DEVICEREMOVECOMPLETE, 'M');
    EXPECT_EQ(ChildByPath(computer, "M:\\"), nullptr);
    EXPECT_EQ(ChildByPath(computer, "C:\\"), c);
}

TEST_F(DriveTest, OtherBroadcastsAndDeeperRoots) {
    std::string unixDir = "/tmp/" + TempZ().substr(7);
    TShellTree* t = MakeTree();
    TShellnode* computer = t->FindNodeByPidl(t->DrivesPidl(), false, true);
    computer->Expand(false);
    ASSERT_TRUE(AddDrive(unixDir));
    // Not about a volume: My Computer is listed again.
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof port;
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    // The record is a bare header with no unit mask to read a letter from, so it goes straight to
    // the device window, and the tree must look at dbch_devicetype before treating it as a volume.
    SendMessageA(t->DeviceWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
    EXPECT_NE(ChildByPath(computer, "M:\\"), nullptr);

    // A root below a drive's root folder: no node changes.
    MakeDir(TempZ() + "\\one");
    t->SetRootDir(TempZ());
    t->SetRootUsePIDL(false);
    TShellnode* root = t->RootNode();
    // Created after the root was listed: if the broadcast for Z: listed the root again, "two"
    // would appear.
    MakeDir(TempZ() + "\\two");
    Broadcast(DBT_DEVICEARRIVAL, 'Z');
    EXPECT_EQ(t->RootNode(), root);
    EXPECT_EQ(ChildTexts(root), std::vector<std::string>{"one"});
}

TEST_F(DriveTest, DriveRootIsListedAgainOnlyForItsOwnLetter) {
    std::string unixDir = "/tmp/" + TempZ().substr(7);
    MakeDir(TempZ() + "\\first");
    ASSERT_TRUE(AddDrive(unixDir));
    TShellTree* t = MakeTree();
    t->SetRootDir("M:\\");
    t->SetRootUsePIDL(false);
    TShellnode* root = t->RootNode();
    // Two items, My Computer and the drive: this is what marks the root as a drive's own root
    // folder, in contrast to the deeper root in the test before.
    ASSERT_EQ(PidlItemCount(root->AbsPidl()), 2);
    ASSERT_EQ(ChildTexts(root), std::vector<std::string>{"first"});
    MakeDir(TempZ() + "\\second");
    // The new folder is on disk already, so the unchanged children show that a broadcast for
    // another letter does not list this root.
    Broadcast(DBT_DEVICEARRIVAL, 'F');
    EXPECT_EQ(ChildTexts(root), std::vector<std::string>{"first"});
    Broadcast(DBT_DEVICEARRIVAL, 'M');
    EXPECT_EQ(t->RootNode(), root);
    EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"first", "second"}));
    // Listing after a broadcast must leave the caller's message option as it was.
    EXPECT_TRUE(t->ShowMessages());
}

TEST_F(TreeTest, ContextMenuActsOnTheRightClickedNode) {
    MakeSample(TempC());
    TShellTree* t = MakeTree();
    t->SetPath(TempC());
    TShellnode* dir = Selected();
    TShellnode* a = ChildByText(dir, "A");
    TShellnode* b = ChildByText(dir, "B");

    TPopupMenu* menu = new TPopupMenu(form_);
    TMenuItem* item = new TMenuItem(menu);
    item->SetCaption("Upload");
    menu->Items()->Add(item);
    // Records the selected node twice for each menu: when it opens and when its item is clicked.
    // Both have to be the node under the pointer, because handlers find their target through the
    // selection.
    std::vector<TTreeNode*> seen;
    item->OnClick = [&](TComponent*) { seen.push_back(t->Selected()); };
    POINT shownAt{0, 0};
    // Takes the place of the modal menu loop, which would wait for a user. It notes the position
    // and returns the item to be treated as chosen.
    SetPopupResponder([&](TPopupMenu*, int x, int y) {
        seen.push_back(t->Selected());
        shownAt = {x, y};
        return item;
    });
    t->SetPopupMenuMode(pmm_PopupMenu);
    t->SetPopupMenu(menu);

    // Points two pixels inside the node's text and sends screen coordinates, as WM_CONTEXTMENU
    // defines them. The node has to be scrolled into view for the rectangle to mean anything.
    auto rightClick = [&](TShellnode* node) {
        TRect r = node->DisplayRect(true);
        POINT p{r.Left + 2, r.Top + 2};
        ClientToScreen(t->Handle(), &p);
        SendMessageA(t->Handle(), WM_CONTEXTMENU, WPARAM(t->Handle()), MAKELPARAM(p.x, p.y));
    };

    a->SetSelected(true);
    rightClick(b);
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{b, b}));
    // The selection moves to b for as long as the menu runs and then goes back, so a right click
    // does not change what the user had selected.
    EXPECT_EQ(Selected(), a);
    EXPECT_EQ(menu->PopupComponent(), t);

    // The same from the mouse and from Shift+F10 as the control reports them.
    form_->Show();
    seen.clear();
    TRect r = b->DisplayRect(true);
    POINT inTree{r.Left + 2, r.Top + 2}, onScreen = inTree;
    ClientToScreen(t->Handle(), &onScreen);
    // The cursor is moved as well as the message posted, so the position is the same whether the
    // control takes it from the message or asks for the cursor.
    SetCursorPos(onScreen.x, onScreen.y);
    PostMessageA(t->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(inTree.x, inTree.y));
    // The release is queued before any message is handled, so it is already waiting if the control
    // looks for it while it handles the press.
    PostMessageA(t->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(inTree.x, inTree.y));
    Application->ProcessMessages();
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{b, b}));
    EXPECT_EQ(Selected(), a);
    seen.clear();
    BYTE keys[256], shifted[256];
    GetKeyboardState(keys);
    memcpy(shifted, keys, sizeof keys);
    // The high bit marks Shift as held down. Posted key messages do not change the key state, so
    // it is set by hand for the pumping and put back afterwards.
    shifted[VK_SHIFT] = 0x80;
    SetKeyboardState(shifted);
    PostMessageA(t->Handle(), WM_SYSKEYDOWN, VK_F10, 1);
    // Bits 30 and 31 are those of a key release: the key was down before and is now going up.
    PostMessageA(t->Handle(), WM_SYSKEYUP, VK_F10, 1 | (3u << 30));
    Application->ProcessMessages();
    SetKeyboardState(keys);
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{a, a}));

    seen.clear();
    t->SetSelected(nullptr);
    // A position of -1 is how the message says that it came from the keyboard and has no pointer
    // position.
    SendMessageA(t->Handle(), WM_CONTEXTMENU, WPARAM(t->Handle()), -1);
    EXPECT_TRUE(seen.empty());  // keyboard, nothing selected: no menu
    rightClick(b);
    // With no earlier selection to go back to, the clicked node stays selected.
    EXPECT_EQ(Selected(), b);  // nothing was selected before

    // A handler may refuse the menu.
    seen.clear();
    t->OnPopupMenu = [](TShellnode*, bool& allow) { allow = false; };
    rightClick(a);
    EXPECT_TRUE(seen.empty());
    // The refusal comes after the selection has moved to the clicked node, or would at least have
    // to be undone if it did: in the end b is selected as before.
    EXPECT_EQ(Selected(), b);
    t->OnPopupMenu = nullptr;

    // Keyboard request: the selected node's menu, at the centre of its text.
    SendMessageA(t->Handle(), WM_CONTEXTMENU, WPARAM(t->Handle()), -1);
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{b, b}));
    TRect text = b->DisplayRect(true);
    POINT centre{text.Left + (text.Right - text.Left) / 2, text.Top + (text.Bottom - text.Top) / 2};
    ClientToScreen(t->Handle(), &centre);
    EXPECT_EQ(shownAt.x, centre.x);
    EXPECT_EQ(shownAt.y, centre.y);

    // A monitor left of the primary one: negative screen coordinates.
    form_->SetBounds(-300, 20, 420, 600);
    seen.clear();
    rightClick(a);
    EXPECT_LT(shownAt.x, 0);
    EXPECT_EQ(seen, (std::vector<TTreeNode*>{a, a}));
    EXPECT_EQ(Selected(), b);

    delete menu;
    // The tree must drop its reference when the menu is destroyed; the next right click would
    // otherwise use a deleted object.
    EXPECT_EQ(t->PopupMenu(), nullptr);
    a->SetSelected(true);
    rightClick(b);  // no menu: the selection still goes and comes back
    EXPECT_EQ(Selected(), a);
}

TEST_F(TreeTest, WheelPagesUpAndDown) {
    // The numbers run from 100 to 179, all with three digits, so order by name is also numeric
    // order, and there are far more rows than the 200-pixel form can show.
    for (int i = 0; i < 80; ++i) MakeFile(TempZ() + "\\f" + std::to_string(100 + i) + ".txt", "x");
    TShellTree* t = MakeTree();
    form_->SetBounds(20, 20, 300, 200);
    t->SetPath(TempZ());
    t->Selected()->MakeVisible();
    // Gives the wheel steps a known start at the very top, from where upward steps cannot move the
    // view.
    SendMessageA(t->Handle(), WM_VSCROLL, SB_TOP, 0);
    auto top = [&] { return t->TopItem(); };
    TTreeNode* first = top();
    // The delta goes in the high word of wParam and is read as signed, so negative values survive
    // the packing.
    auto wheel = [&](int delta) { SendMessageA(t->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(50, 50)); };
    wheel(240);
    wheel(30);
    EXPECT_EQ(top(), first);
    wheel(-120);
    TTreeNode* paged = top();
    EXPECT_NE(paged, first);
    wheel(-240);
    // There is more to scroll to, yet -240 leaves the view where -120 put it: a delta of two
    // notches is not taken as two pages.
    EXPECT_EQ(top(), paged);
    wheel(120);
    // One step of 120 leads exactly back, which shows that a page up is as long as a page down.
    EXPECT_EQ(top(), first);
}

TEST_F(TreeTest, ScreenshotOfAFolderOfFiles) {
    MakeSample(TempC());
    for (const char* n : {"readme.txt", "setup.exe", "notes.doc", "photo.bmp", "archive.zip"})
        MakeFile(TempC() + "\\onlyfiles\\" + n, "data");
    TShellTree* t = MakeTree();
    t->SetPath(TempC() + "\\onlyfiles");
    form_->Show();
    MSG msg;
    // Pumps messages for about half a second, 50 rounds of 10 ms, so the window is painted before
    // a picture is taken.
    for (int i = 0; i < 50; ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    const char* shot = getenv("QD_SHELLTREE_SHOT");
    // The picture is optional: without the variable the test still checks that the path was
    // reached.
    if (shot && *shot) {
        std::string cmd = std::string("/usr/bin/import -window root ") + shot;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessA("Z:\\usr\\bin\\import", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                           &pi)) {
            WaitForSingleObject(pi.hProcess, 30000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    EXPECT_TRUE(SameText(t->Path(), TempC() + "\\onlyfiles"));
}

// Counts the task allocator's blocks (the shell's identifier lists among
// them) that were allocated while it spied and are not freed yet.
class BlockSpy : public IMallocSpy {
public:
    static BlockSpy& Instance() {
        static BlockSpy* spy = new BlockSpy;  // the allocator may call it to the end
        return *spy;
    }
    // Still registered is fine: a revoke while blocks are out leaves it on.
    // Wine's allocator faults in DidAlloc while a spy has seen no block yet,
    // so one block stays out for as long as the spy runs.
    bool Start() {
        // CO_E_OBJISREG counts as success because an earlier Stop may have left this same spy
        // registered.
        HRESULT hr = CoRegisterMallocSpy(this);
        if (hr != S_OK && hr != CO_E_OBJISREG) return false;
        if (!sentinel_) sentinel_ = CoTaskMemAlloc(16);
        return true;
    }
    void Stop() {
        // The extra block goes first: revoking while it is out would keep the spy registered on
        // its account.
        CoTaskMemFree(sentinel_);
        sentinel_ = nullptr;
        CoRevokeMallocSpy();
    }
    // Runs inside the allocator and outside the lock, so a handler should do little; it must be
    // cleared before the variables it captured go away.
    std::function<void(void*)> onFree;  // called before each block is freed
    size_t Live() {
        EnterCriticalSection(&lock_);
        size_t n = live_.size();
        LeaveCriticalSection(&lock_);
        return n;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The size is passed on unchanged and no header is added, so the addresses seen here are the
    // same ones that callers hold.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
    void* STDMETHODCALLTYPE PostAlloc(void* p) override {
        if (p) Add(p);
        return p;
    }
    void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
        if (onFree && p) onFree(p);
        Remove(p);
        return p;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** newRequest, BOOL) override {
        // Remembered from here to PostRealloc, which is told the new address but not the old one.
        reallocFrom_ = p;
        *newRequest = p;
        return cb;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override {
        if (p || reallocFrom_) Remove(reallocFrom_);
        if (p) Add(p);
        return p;
    }
    void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    BlockSpy() { InitializeCriticalSection(&lock_); }
    void Add(void* p) {
        // The shell can allocate on threads of its own, so each access to the set takes the lock.
        EnterCriticalSection(&lock_);
        live_.insert(p);
        LeaveCriticalSection(&lock_);
    }
    void Remove(void* p) {
        if (!p) return;
        EnterCriticalSection(&lock_);
        // Blocks that were allocated before the spy started are not in the set, and erasing an
        // unknown address does nothing.
        live_.erase(p);
        LeaveCriticalSection(&lock_);
    }
    CRITICAL_SECTION lock_;
    std::set<void*> live_;
    void* reallocFrom_ = nullptr;
    void* sentinel_ = nullptr;
};

// A node factory that can be made to fail, as inserting a node can, and
// the tree's notice of each node that goes.
class RefusingTree : public TShellTree {
public:
    using TShellTree::TShellTree;
    bool refuse = false;
    std::function<void(TTreeNode*)> onDelete;

protected:
    TShellnode* NewShellNode() override {
        // Throws before the base class has made a node, so all the caller has to clean up is what
        // it had allocated for the item.
        if (refuse) throw EOutOfMemory();
        return TShellTree::NewShellNode();
    }
    void Delete(TTreeNode* node) override {
        // Called before the base class does its part, while the node's text can still be read.
        if (onDelete) onDelete(node);
        TShellTree::Delete(node);
    }
};

// A folder reference that says when it is let go.
class ReleaseRecorder : public ScriptedFolder {
public:
    ReleaseRecorder(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
    ULONG STDMETHODCALLTYPE Release() override {
        // Logs the release and destroys nothing; the object is a local of the test and has to
        // outlive the node that refers to it.
        log_.push_back(name_);
        return 1;
    }

private:
    std::vector<std::string>& log_;
    const char* name_;
};

// Every identifier list that a listing, a refresh, a rename or the end of
// the tree leaves behind is lost; so is one that an exception crosses.
TEST_F(TreeTest, IdentifierListsAreFreedAlsoWhenAListingFails) {
    MakeSample(TempZ());
    // Does what MakeTree does, but with the failing tree type and without setting tree_, so
    // Selected() cannot be used with it.
    auto build = [&] {
        RefusingTree* t = new RefusingTree(form_);
        t->BeginLoading();
        t->SetParent(form_);
        t->SetAlign(alClient);
        t->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
        t->Loaded();
        t->SetPath(TempZ());
        return t;
    };
    // Once without the spy: what the shell keeps for good (its caches, the
    // image list) is not the tree's.
    delete build();

    BlockSpy& spy = BlockSpy::Instance();
    ASSERT_TRUE(spy.Start());
    // The comparison is made with this count and not with zero, since the spy's own block is
    // already out.
    size_t before = spy.Live();
    RefusingTree* t = build();
    TShellnode* dir = t->SelectedNode();
    ASSERT_NE(ChildByText(dir, "x.txt"), nullptr);
    // One refresh before measuring brings the tree to its steady state, so later listings can be
    // compared with this count.
    t->RefreshNode(dir, false);
    size_t listed = spy.Live();

    // A handler of OnFileAdd that throws ends the listing part way.
    t->OnFileAdd = [](const std::string&, uint32_t, bool&) { throw Exception("refused"); };
    // Five rounds make a single lost list per failure show up as a growing difference.
    for (int i = 0; i < 5; ++i) EXPECT_THROW(t->RefreshNode(dir, false), Exception);
    t->OnFileAdd = nullptr;
    EXPECT_EQ(spy.Live(), listed) << "lists lost by listings that failed";

    // A node that cannot be made: for a new item, and for the root.
    MakeFile(TempZ() + "\\late.txt", "l");
    t->refuse = true;
    // The new file is what makes this fail: items already known keep their nodes, so the factory
    // is called just for late.txt.
    EXPECT_THROW(t->RefreshNode(dir, false), EOutOfMemory);
    EXPECT_THROW(t->ResetRoot(), EOutOfMemory);
    t->refuse = false;
    t->ResetRoot();
    t->SetPath(TempZ());
    // Resetting the root destroyed the old nodes, so the folder has to be fetched again.
    dir = t->SelectedNode();
    ASSERT_NE(ChildByText(dir, "late.txt"), nullptr);

    TShellnode* x = ChildByText(dir, "x.txt");
    // A successful rename gives the node new lists; the old ones must be freed for the final count
    // to match.
    ASSERT_TRUE(x->RenameItem("w.txt"));
    EXPECT_TRUE(FileExists(TempZ() + "\\w.txt"));
    t->RefreshNode(dir, false);
    delete t;
    EXPECT_EQ(spy.Live(), before) << "lists left behind by the tree";
    spy.Stop();
}

// A node goes in this order: its monitor, its lists, its own folder, then
// its item with the child nodes, and its parent folder last.
TEST_F(TreeTest, NodeGoesBeforeItsChildrenAndReleasesItsParentFolderLast) {
    MakeSample(TempZ());
    MakeDir(TempZ() + "\\A\\inner");
    RefusingTree* t = new RefusingTree(form_);
    t->BeginLoading();
    t->SetParent(form_);
    t->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
    t->Loaded();
    t->SetPath(TempZ() + "\\A");
    TShellnode* a = t->SelectedNode();
    ASSERT_EQ(ChildTexts(a), std::vector<std::string>{"inner"});

    std::vector<std::string> log;
    ReleaseRecorder own(log, "own folder"), parent(log, "parent folder");
    ASSERT_TRUE(a->GetFolder());
    // Replacing the references lets go of the real folders now, so the log will hold just the
    // releases made by the node's deletion.
    a->Info.OwnFolder = TComRef<IShellFolder>(&own, true);
    a->Info.ParentFolder = TComRef<IShellFolder>(&parent, true);
    // Kept as addresses to compare in the free hook; after the deletion they must not be read.
    LPCITEMIDLIST rel = a->RelPidl(), abs = a->AbsPidl();
    BlockSpy& spy = BlockSpy::Instance();
    // The node's lists are older than the spy, but PreFree is called for such blocks as well, and
    // BlockSpy ignores the flag that tells them apart.
    ASSERT_TRUE(spy.Start());
    spy.onFree = [&](void* p) {
        if (p == rel || p == abs) log.push_back("lists");
    };
    t->onDelete = [&](TTreeNode* n) { log.push_back("delete " + n->Text()); };
    a->Delete();
    spy.onFree = nullptr;
    spy.Stop();
    // The lists appear twice, once for the relative and once for the absolute one. "delete inner"
    // after "own folder" shows that the child goes while the item is being removed, and the parent
    // folder has to remain usable until that is finished.
    EXPECT_EQ(log,
              (std::vector<std::string>{"delete A", "lists", "lists", "own folder", "delete inner", "parent folder"}));
    // The rest of the tree is deleted next, and its nodes are of no interest to the log.
    t->onDelete = nullptr;
    delete t;
}

}  // namespace
}  // namespace qd
