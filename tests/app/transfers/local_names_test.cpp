// Several files fetched into one folder, by the folder browser and by a drop
// on the tree, when two remote names are one local file to Windows: the
// later one is refused before its retrieve command, the earlier file stays.
#include <vector>

#include "app/text/local_name.h"
#include "tests/app/site/site_fixture.h"
#include "tests/support/scripted_ftp_server.h"

using namespace qd;

namespace {

class LocalNamesTest : public SiteWindowTest {
protected:
    void TearDown() override {
        if (main_->FTP->IsConnected()) main_->FTP->CloseConnection();
        SiteWindowTest::TearDown();
    }

    void Connect(test::ScriptedFtpServer& s) {
        s.Start();
        main_->FTP->SetHost("127.0.0.1");
        main_->FTP->SetPort(s.Port());
        main_->FTP->OpenSession(false);
        ASSERT_TRUE(main_->FTP->IsConnected());
    }

    void List(const std::vector<std::string>& names) {
        std::vector<TRemoteEntry> entries;
        for (const std::string& name : names) entries.push_back(test::Entry(name, 1, "-rw-r--r--", "5"));
        ShowListing(entries);
        for (int row = 0; row < int(names.size()); ++row) main_->ListV->SetRowSelected(row, true);
    }

    // Selects the tree's node for folder and brings it on screen. Before the
    // scripted server starts: the tree's listing can take longer than the
    // server waits for a command on a loaded machine.
    void ShowFolderInTree(const std::string& folder) {
        main_->Show();
        TShellTree* tree = main_->ShellTree;
        tree->SetPath(folder);
        ASSERT_TRUE(SameText(tree->Path(), folder)) << tree->Path();
        ASSERT_NE(tree->Selected(), nullptr);
        // The drop goes to the node under the pointer, which must be on screen.
        tree->Selected()->MakeVisible();
    }

    // Drops the list's selection on the tree's selected node.
    void DropOnSelectedNode() {
        TShellTree* tree = main_->ShellTree;
        ASSERT_NE(tree->Selected(), nullptr);
        const TRect r = tree->Selected()->DisplayRect(true);
        tree->OnDragDrop(tree, main_->ListV, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
};

TEST_F(LocalNamesTest, TheLaterOfTwoNamesForOneLocalFileIsRefusedAndTheEarlierFileStays) {
    struct Row {
        const char* what;
        std::vector<std::string> names;  // list order; the second is refused
    } rows[] = {
        {"a trailing full stop", {"trail.", "trail", "after"}},
        {"a trailing blank", {"blank", "BLANK ", "after"}},
        {"case", {"Notes.TXT", "notes.txt"}},
        {"folders of the remote name", {"a/readme", "b\\readme"}},
    };
    auto folderFor = [&](const Row& r, bool drop) { return Path(std::string(drop ? "drop " : "chosen ") + r.what); };
    // All made before the tree lists their parent, which it does only once here.
    for (const Row& r : rows)
        for (bool drop : {false, true}) CreateDirectoryA(folderFor(r, drop).c_str(), nullptr);
    for (const Row& r : rows) {
        for (bool drop : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (drop ? ", dropped on the tree" : ", into a chosen folder"));
            const std::string folder = folderFor(r, drop);
            if (drop) ShowFolderInTree(folder);
            test::ScriptedFtpServer s;
            s.Reply("220 ready").ExpectPort().Expect("retr " + r.names[0]).Reply("150 go").DataConnect();
            // Then it hangs up, so that a retrieve for the later name fails at once.
            s.DataSend("first").DataClose().Reply("226 done").Close();
            Connect(s);
            List(r.names);
            try {
                if (drop) {
                    DropOnSelectedNode();
                } else {
                    dialogs.Push(TDialogReply{0, true, folder});
                    main_->Download1->Click();
                }
                ADD_FAILURE() << "no refusal";
            } catch (const EConvertError& e) {
                const std::string text = e.what();
                EXPECT_EQ(text.find("\"" + r.names[1] + "\""), 0u) << text;
                EXPECT_NE(text.find("\"" + r.names[0] + "\""), std::string::npos) << text;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another failure: " << e.what();
            }
            main_->FTP->CloseConnection();
            EXPECT_EQ(s.Finish(), "");
            ASSERT_FALSE(s.Commands().empty());
            EXPECT_EQ(s.Commands().back(), "retr " + r.names[0]) << "nothing sent for the refused name";
            std::string local = LocalNameOf(r.names[0]);
            while (local.back() == '.' || local.back() == ' ') local.pop_back();
            EXPECT_EQ(ReadFileText(folder + "\\" + local), "first");
        }
    }
}

}  // namespace
