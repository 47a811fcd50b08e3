// One of each control on a form, to look at. "ui_sample N" closes after N seconds.
#include <cstdlib>

#include "platform/ui/ActnList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Spin.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

using namespace qd;

namespace {

// Builds a window by hand in the order a form loader would: actions first, then the menu and
// buttons that use them, then the aligned panels and their controls. The form owns what it
// creates. Rows, tree nodes and memo lines are filled in after FinishLoading. WinMain creates the
// form, optionally gives it a closing timer, and runs the message loop.
struct SampleForm : TForm {
    // Puts the control into its loading state before it gets a parent, so calls to Make belong
    // ahead of FinishLoading in the constructor.
    template <class T>
    T* Make(TWinControl* parent) {
        T* c = new T(this);
        c->BeginLoading();
        c->SetParent(parent);
        return c;
    }

    explicit SampleForm(TComponent* owner) : TForm(owner) {
        SetCaption("Class library sample");
        SetClientWidth(640);
        SetClientHeight(420);
        auto* actions = new TActionList(this);
        auto* connect = new TAction(this);
        connect->SetActionList(actions);
        connect->SetCaption("&Connect");
        connect->SetShortCut(TShortCut(scCtrl | 'R'));
        auto* abort = new TAction(this);
        abort->SetActionList(actions);
        abort->SetCaption("&Abort");
        abort->SetEnabled(false);

        auto* menu = new TMainMenu(this);
        auto* ftp = new TMenuItem(this);
        ftp->SetCaption("&FTP");
        menu->Items()->Add(ftp);
        // Menu items and buttons get no caption or handler of their own; both loops link them to
        // the same two actions, so a change to an action has one place.
        for (TAction* a : {connect, abort}) {
            auto* i = new TMenuItem(this);
            i->SetAction(a);
            ftp->Add(i);
        }
        SetMenu(menu);

        auto* bar = Make<TPanel>(this);
        bar->SetAlign(alTop);
        bar->SetHeight(28);
        int x = 5;
        for (TAction* a : {connect, abort}) {
            auto* b = Make<TButton>(bar);
            b->SetBounds(x, 3, 75, 23);
            b->SetAction(a);
            // Buttons are 75 wide and step by 80, which leaves a gap of 5: they start at x = 5 and
            // x = 85.
            x += 80;
        }
        auto* right = Make<TPanel>(this);
        // Bounds match the client area: 300 + 340 = 640 across and 28 + 392 = 420 down, below the
        // bar.
        right->SetBounds(300, 28, 340, 392);
        right->SetBevelOuter(bvNone);
        right->SetAlign(alRight);
        auto* split = Make<TSplitter>(this);
        // Ends at 297 + 3 = 300, the left edge of the right panel, so the two alRight controls
        // meet and the tree takes what is left.
        split->SetBounds(297, 28, 3, 392);
        split->SetAlign(alRight);
        auto* tree = Make<TTreeView>(this);
        tree->SetAlign(alClient);

        auto* group = Make<TGroupBox>(right);
        group->SetCaption("Main settings");
        group->SetBounds(4, 0, 332, 105);
        group->SetAlign(alTop);
        const char* labels[] = {"Host", "Port", "Password"};
        // Read in parallel with labels: Password, index 2, lands at (8, 52). Labels sit 4 below
        // the top of their edit boxes (24 against 20, 52 against 48) to line up the text.
        int ly[] = {24, 24, 52};
        int lx[] = {8, 230, 8};
        for (int i = 0; i < 3; ++i) {
            auto* l = Make<TLabel>(group);
            l->SetBounds(lx[i], ly[i], 60, 13);
            l->SetCaption(labels[i]);
        }
        auto* host = Make<TEdit>(group);
        host->SetBounds(60, 20, 150, 21);
        host->SetText("ftp.example.org");
        auto* port = Make<TSpinEdit>(group);
        port->SetBounds(262, 20, 57, 22);
        port->SetValue(21);
        auto* pass = Make<TEdit>(group);
        pass->SetBounds(60, 48, 97, 21);
        pass->SetPasswordChar('*');
        pass->SetText("secret");
        auto* check = Make<TCheckBox>(group);
        check->SetBounds(180, 50, 114, 17);
        check->SetCaption("Binary mode");
        check->SetChecked(true);
        auto* combo = Make<TComboBox>(group);
        combo->SetStyle(csDropDownList);
        combo->SetBounds(60, 76, 100, 21);
        for (const char* s : {"No socks", "Socks4", "Socks4A", "Socks5"}) combo->Items().Add(s);
        // Index 3 is "Socks5", so the items have to be added first.
        combo->SetItemIndex(3);

        auto* list = Make<TListView>(right);
        list->SetViewStyle(vsReport);
        list->SetRowSelect(true);
        list->SetMultiSelect(true);
        list->SetAlign(alClient);
        // The widths add up to 310, which fits in the 340 wide panel.
        const std::pair<const char*, int> cols[] = {{"File Name", 150}, {"Size", 70}, {"Attributes", 90}};
        for (auto [c, w] : cols) {
            TListColumn* col = list->Columns().Add();
            col->SetCaption(c);
            col->SetWidth(w);
        }
        auto* progress = Make<TProgressBar>(right);
        progress->SetAlign(alBottom);
        progress->SetHeight(16);
        progress->SetPosition(40);
        auto* memo = Make<TMemo>(right);
        memo->SetTop(400);
        memo->SetHeight(75);
        memo->SetScrollBars(ssVertical);
        memo->SetAlign(alBottom);
        FinishLoading();

        // The std::tuple in the first row fixes the element type; the braced rows after it convert
        // to that. The caption fills the first column, and the subitems fill Size and Attributes
        // in the order they are added.
        for (auto [name, size, attr] : {std::tuple{"pub", "512", "drwxr-xr-x"},
                                        {"readme.txt", "2048", "-rw-r--r--"},
                                        {"index.html", "733", "-rw-r--r--"}}) {
            TListItem* i = list->Items().Add();
            i->SetCaption(name);
            i->SubItems().Add(size);
            i->SubItems().Add(attr);
        }
        list->Items()[1]->SetSelected(true);
        TTreeNode* root = tree->Items().AddChild(nullptr, "Desktop");
        for (const char* s : {"My Computer", "My Documents", "Network"}) tree->Items().AddChild(root, s);
        TTreeNode* c = tree->Items().AddChild(root->GetFirstChild(), "C:\\");
        (void)c;
        root->Expand(false);
        // Comes after "C:\\" was added, since a node without children has nothing to open.
        root->GetFirstChild()->Expand(false);
        memo->SetText("Log started >>");
        memo->Lines().Add("Connecting to 127.0.0.1.");
        memo->Lines().Add("Connected.");
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Application->Initialize();
    Application->SetTitle("Sample");
    SampleForm* form = nullptr;
    // Takes the pointer by reference and picks the class from its type; form is null until this
    // returns.
    Application->CreateForm(form);
    form->SetPosition(poScreenCenter);
    TTimer* closer = nullptr;
    if (__argc > 1) {
        closer = new TTimer(form);
        // The argument is in seconds and the interval in milliseconds, so "3" gives 3000.
        closer->SetInterval(unsigned(atoi(__argv[1]) * 1000));
        closer->OnTimer = [form](TComponent*) { form->Close(); };
    }
    Application->Run();
    return 0;
}
