// The file operations through the main window against the scripted server
// (the exact commands), the two dialogs' layout, RunFile and the popup rules.
#include <algorithm>

#include "platform/net/net_exceptions.h"
#include "tests/app/fileops/fileops_fixture.h"
#include "tests/support/scripted_ftp_server.h"

using namespace qd;

namespace {

// The refresh that follows a command: the listing, then the directory query.
test::ScriptedFtpServer& Refresh(test::ScriptedFtpServer& s, const std::string& listing) {
    // One data connection carries the listing, so the 226 must come before the client goes on to
    // PWD. An empty listing still opens and closes that connection, and the list then ends up with
    // no rows.
    return s.ExpectPort()
        .Expect("list")
        .Reply("150 here")
        .DataConnect()
        .DataSend(listing)
        .DataClose()
        .Reply("226 done")
        .Expect("PWD")
        .Reply("257 \"/\" is the current directory");
}

// The control commands without the PORT lines, whose address varies.
std::vector<std::string> Sent(const test::ScriptedFtpServer& s) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, so this is a prefix test: a command that
    // merely contains "PORT " further on is kept.
    for (const std::string& c : s.Commands())
        if (c.rfind("PORT ", 0) != 0) out.push_back(c);
    return out;
}

// What Sent() leaves of one Refresh() script: its PORT line is filtered out. The two must change
// together.
const std::vector<std::string> kRefresh = {"list", "PWD"};

// Takes the first list by value, so it can append to its own copy and hand it back. Calls can be
// nested to spell out several commands and refreshes in order.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Adds the scripted server to the window fixture. Each test writes its whole script first,
// connects, acts on the window, closes the connection and only then asks Finish() whether the
// script was met. The server is a local of the test or of one loop round, so no script leaks into
// the next.
class ScriptedFileOpsTest : public FileOpsTest {
protected:
    // Connects without a log-in: the script starts after the greeting.
    void Connect(test::ScriptedFtpServer& s) {
        // The server is started before its port is read for the client.
        s.Start();
        main_->FTP->SetHost("127.0.0.1");
        main_->FTP->SetPort(s.Port());
        // With false no log-in commands are sent, so the scripts go straight from the 220 greeting
        // to the first file command.
        main_->FTP->OpenSession(false);
        // An ASSERT in a helper leaves only the helper: after a failed connect the calling test
        // still runs on, and its later failures are consequences of this one.
        ASSERT_TRUE(main_->FTP->IsConnected());
    }
};

// The selection is made in reverse on purpose: the commands must follow the list's order, not the
// order of selecting. "tosub" is added with the same 0 as the folder "sub", so only the leading l
// of its attributes can turn RMD into DELE.
TEST_F(ScriptedFileOpsTest, DeleteRemovesFoldersWithRmdLinksAndFilesWithDeleInListOrderThenRefreshesOnce) {
    test::ScriptedFtpServer s;
    s.Reply("220 ready");
    s.Expect("RMD sub").Reply("250 removed");
    s.Expect("DELE a.txt").Reply("250 deleted");
    s.Expect("DELE tosub").Reply("250 deleted");
    s.Expect("DELE b.txt").Reply("250 deleted");
    Refresh(s, "-rw-r--r-- 1 u g 5 Dec 27 20:00 other\r\n");
    Connect(s);
    AddItem("sub", 0, "drwxr-xr-x");
    AddItem("a.txt", 1, "-rw-r--r--");
    AddItem("other", 1, "-rw-r--r--");
    AddItem("tosub", 0, "lrwxrwxrwx");
    AddItem("b.txt", 1, "-rw-r--r--");
    Select({"b.txt", "tosub", "a.txt", "sub"});

    main_->Delete2Click(nullptr);
    EXPECT_EQ(Names(), std::vector<std::string>{"other"});
    // The client hangs up before Finish(), which returns an empty text when the script was met.
    // Closing adds nothing to Sent(), so the expected list ends with the refresh.
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(Sent(s), Then({"RMD sub", "DELE a.txt", "DELE tosub", "DELE b.txt"}, kRefresh));
    // Deleting asks no question and, when all goes well, shows no box.
    EXPECT_TRUE(dialogs.requests.empty());
}

// The reply seldom names the item, so the box does; the list drops what
// went before the refusal.
TEST_F(ScriptedFileOpsTest, ARefusedDeleteStopsTheLoopNamesTheItemAndRefreshes) {
    // The last entry of sent is the refused command itself. The three rows cover the three
    // wordings of the box: one item left after the refusal, several (with their number) and none.
    // Items left over are counted among the selected ones only: in the first row c.txt follows in
    // the list too but is not counted.
    struct Row {
        std::vector<std::string> selected;
        const char* refused;
        std::vector<std::string> sent;
        const char* text;
    } rows[] = {
        {{"a.txt", "full", "b.txt"},
         "RMD full",
         {"DELE a.txt", "RMD full"},
         "550 Remove directory operation failed.\n\"full\" and the item selected after it were not deleted."},
        {{"full", "b.txt", "c.txt"},
         "RMD full",
         {"RMD full"},
         "550 Remove directory operation failed.\n\"full\" and the 2 items selected after it were not deleted."},
        {{"c.txt"}, "DELE c.txt", {"DELE c.txt"}, "550 Remove directory operation failed.\n\"c.txt\" was not deleted."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused + std::string(" of ") + std::to_string(row.selected.size()));
        test::ScriptedFtpServer s;
        s.Reply("220 ready");
        // Scripts a success for each command but the last, which is the refused one. For {"DELE
        // a.txt", "RMD full"} that is one 250, then the 550 below. Writing i + 1 < size() instead
        // of i < size() - 1 avoids the unsigned wrap for an empty list.
        for (size_t i = 0; i + 1 < row.sent.size(); ++i) s.Expect(row.sent[i]).Reply("250 deleted");
        s.Expect(row.refused).Reply("550 Remove directory operation failed.");
        Refresh(s, "-rw-r--r-- 1 u g 5 Dec 27 20:00 left\r\n");
        Connect(s);
        // The window is shared by the rows, so the "left" item from the previous round's refresh
        // has to go before the four items are added.
        ShowListing({});
        AddItem("a.txt", 1, "-rw-r--r--");
        AddItem("full", 0, "drwxr-xr-x");
        AddItem("b.txt", 1, "-rw-r--r--");
        AddItem("c.txt", 1, "-rw-r--r--");
        Select(row.selected);
        main_->FTPPopUp->SetAutoPopup(true);
        dialogs.requests.clear();

        // The command is chosen from the popup menu instead of calling the handler, and the
        // refusal is then looked for as a recorded error box.
        Popup(main_->ListV, "Delete2");
        // "left" exists only in the scripted listing, so finding it alone proves that the refresh
        // ran after the refusal.
        EXPECT_EQ(Names(), std::vector<std::string>{"left"});
        main_->FTP->CloseConnection();
        EXPECT_EQ(s.Finish(), "");
        EXPECT_EQ(Sent(s), Then(row.sent, kRefresh));
        // ASSERT, not EXPECT: the next lines index the first request.
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, row.text);
    }

    // Nothing selected: nothing is sent (the connection is closed by now).
    main_->ListV->SelectRow(-1);
    main_->Delete2Click(nullptr);
}

TEST_F(ScriptedFileOpsTest, PermissionsSendSiteChmodWithTheModeForEachItem) {
    // One use of the dialog: the attributes of the selected items, the boxes they should produce,
    // what the user then changes, and the button pressed. change true presses Button1, false
    // Button2.
    struct Row {
        const char* what;
        std::vector<std::string> attributes;  // one selected item each
        const char* boxesShown;
        std::function<void(TSecureForm&)> tick;
        bool change;
        std::vector<std::string> commands;  // empty: nothing sent, no refresh
        const char* reply;
    };
    // Each octal digit adds 4 for read, 2 for write and 1 for execute. "-rwsr-xr-t" shows
    // rw-r-xr--, since s and t do not count as x: 4+2, 4+1 and 4 make 654. With differing modes
    // all nine boxes start clear, so ticking only the others' read box gives 004 for both items.
    // Clearing the single box of "-r--------" leaves no mode to send, even though the change
    // button is pressed.
    const Row rows[] = {
        {"one item unaltered", {"-rwxr-xr-x"}, "rwxr-xr-x", nullptr, true, {"SITE chmod 755 f0"}, "200 ok"},
        {"different modes clear the boxes",
         {"-rw-r--r--", "-rwxr-xr-x"},
         "---------",
         [](TSecureForm& f) { f.AReadChk->SetChecked(true); },
         true,
         {"SITE chmod 004 f0", "SITE chmod 004 f1"},
         "200 ok"},
        {"equal modes keep the boxes",
         {"-rw-------", "-rw-------"},
         "rw-------",
         nullptr,
         true,
         {"SITE chmod 600 f0", "SITE chmod 600 f1"},
         "200 ok"},
        {"s and t leave execute clear", {"-rwsr-xr-t"}, "rw-r-xr--", nullptr, true, {"SITE chmod 654 f0"}, "200 ok"},
        {"a refusal is not judged",
         {"drwx------"},
         "rwx------",
         nullptr,
         true,
         {"SITE chmod 700 f0"},
         "500 SITE not understood"},
        {"no box ticked sends nothing",
         {"-r--------"},
         "r--------",
         [](TSecureForm& f) { f.OReadChk->SetChecked(false); },
         true,
         {},
         ""},
        {"cancel sends nothing", {"-rwxrwxrwx"}, "rwxrwxrwx", nullptr, false, {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        test::ScriptedFtpServer s;
        s.Reply("220 ready");
        // The reply is the same for every item. In the 500 row the refresh still follows and no
        // box appears, so the outcome of SITE is not examined.
        for (const std::string& c : r.commands) s.Expect(c).Reply(r.reply);
        if (!r.commands.empty()) Refresh(s, "");
        Connect(s);
        ShowListing({});
        std::vector<std::string> names;
        for (size_t i = 0; i < r.attributes.size(); ++i) {
            // Names run f0, f1 and so on. The single digit is enough for up to ten items in a row.
            names.push_back(std::string("f") += char('0' + i));
            AddItem(names.back(), r.attributes[i][0] == 'd' ? 0 : 1, r.attributes[i]);
        }
        Select(names);
        // Filled with the boxes as the dialog opened, before tick runs: the row with differing
        // modes expects "---------" although its tick sets a box.
        std::string seen;
        TSecureForm& f = *secure_;
        auto tick = r.tick;
        ChangePermissions(
            seen,
            [&f, tick] {
                // Rows without a change carry an empty std::function, and calling that would throw
                // std::bad_function_call.
                if (tick) tick(f);
            },
            r.change ? f.Button1 : f.Button2);
        // The scripted refresh has an empty listing, so the row count tells the cases apart: 0
        // after a refresh, all the added items when nothing was sent.
        EXPECT_EQ(test::ShownRows(main_->ListV), r.commands.empty() ? int(names.size()) : 0) << "refreshed or not";
        main_->FTP->CloseConnection();
        EXPECT_EQ(s.Finish(), "");
        EXPECT_EQ(seen, r.boxesShown);
        EXPECT_EQ(Sent(s), r.commands.empty() ? std::vector<std::string>{} : Then(r.commands, kRefresh));
        EXPECT_TRUE(dialogs.requests.empty());
    }
}

TEST_F(ScriptedFileOpsTest, PermissionsFromAShortAttributeTextKeepTheBoxesOfTheLastUse) {
    test::ScriptedFtpServer s;
    s.Reply("220 ready").Expect("SITE chmod 751 odd").Reply("200 ok").Expect("SITE chmod 751 f").Reply("200 ok");
    Refresh(s, "");
    Connect(s);
    // Six ticks, read as rwx, r-x and --x: 4+2+1, 4+1 and 1 make the 751 that both SITE commands
    // carry. "odd", which has no attribute text, gets the same mode as "f".
    for (TCheckBox* b : {secure_->OReadChk, secure_->OWriteChk, secure_->OExecChk, secure_->GReadChk, secure_->GExecChk,
                         secure_->AExecChk})
        b->SetChecked(true);
    // The selected item lists no attributes; the only text listed is the
    // same for all, so the boxes stay as they were.
    AddItem("odd", 1, "");
    AddItem("f", 1, "-rwxr-x--x");
    Select({"odd", "f"});
    std::string seen;
    ChangePermissions(seen, nullptr, secure_->Button1);
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(seen, "rwxr-x--x");
}

TEST_F(ScriptedFileOpsTest, RenameInPlaceSendsRnfrRntoEscSendsNothingARefusalKeepsTheCaption) {
    test::ScriptedFtpServer s;
    s.Reply("220 ready");
    s.Expect("RNFR old.txt").Reply("350 ready").Expect("RNTO new name.txt").Reply("250 renamed");
    // The second RNFR uses the new name, so a successful rename must have updated the list item
    // that the next rename starts from.
    s.Expect("RNFR new name.txt").Reply("350 ready").Expect("RNTO x/y").Reply("553 Rename refused");
    Connect(s);
    main_->Show();
    // The index stays good for the whole test because a rename is not followed by a refresh that
    // would rebuild the rows.
    const int item = AddItem("old.txt", 1, "-rw-r--r--");
    AddItem("other", 1, "-rw-r--r--");
    auto shown = [&](int column) { return test::ShownText(main_->ListV, item, column); };

    EditCaption(item, "new name.txt");
    EXPECT_EQ(shown(0), "new name.txt");
    // Only the caption changes: the attributes column of the same row is kept.
    EXPECT_EQ(shown(4), "-rw-r--r--");
    // The last argument ends the edit with Esc. The script has no commands for it, so anything
    // sent here would show up in Finish() or Sent().
    EditCaption(item, "cancelled", true);
    EXPECT_EQ(shown(0), "new name.txt");
    EditCaption(item, "x/y");
    EXPECT_EQ(shown(0), "new name.txt");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
    // The box ends the reply with a full stop, which the scripted reply does not have.
    EXPECT_EQ(dialogs.requests[0].Text, "553 Rename refused.");

    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(Sent(s), (std::vector<std::string>{"RNFR old.txt", "RNTO new name.txt", "RNFR new name.txt", "RNTO x/y"}))
        << "no refresh";
}

// Most servers replace the file an RNTO names: the user would lose it
// without a question.
TEST_F(ScriptedFileOpsTest, RenameOntoAListedNameIsRefusedBeforeAnythingIsSent) {
    test::ScriptedFtpServer s;
    // Only the rename to "B.txt" is scripted. The two refused names must be caught by comparing
    // with the list, since not even an RNFR may go out for them.
    s.Reply("220 ready").Expect("RNFR a.txt").Reply("350 ready").Expect("RNTO B.txt").Reply("250 renamed");
    Connect(s);
    main_->Show();
    const int item = AddItem("a.txt", 1, "-rw-r--r--");
    AddItem("b.txt", 1, "-rw-r--r--");
    AddItem("sub", 0, "drwxr-xr-x");

    // A file and a folder: either kind of item blocks the name.
    for (const char* taken : {"b.txt", "sub"}) {
        dialogs.requests.clear();
        EditCaption(item, taken);
        EXPECT_EQ(test::ShownText(main_->ListV, item, 0), "a.txt");
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, "\"" + std::string(taken) +
                                                "\" is in this folder already: renaming \"a.txt\" to it would "
                                                "replace it.");
    }
    // Names are compared as the server does, exactly.
    EditCaption(item, "B.txt");
    // "B.txt" differs from the listed "b.txt" in case alone and is let through, so a comparison
    // that ignores case would break this test.
    EXPECT_EQ(test::ShownText(main_->ListV, item, 0), "B.txt");

    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(Sent(s), (std::vector<std::string>{"RNFR a.txt", "RNTO B.txt"}));
}

// Three uses of the dialog: OK with a name, Cancel, and OK with an empty text. Each one is
// followed by a refresh, whatever its outcome.
TEST_F(ScriptedFileOpsTest, NewDirectoryKeepsItsTextAndRefreshesAfterOkCancelAndARefusal) {
    test::ScriptedFtpServer s;
    s.Reply("220 ready").Expect("MKD new dir").Reply("257 \"/new dir\" created");
    Refresh(s, "drwxr-xr-x 2 u g 4096 Dec 27 20:00 new dir\r\n");
    Refresh(s, "");
    // An empty text is not caught on the client: MKD goes out with nothing after the blank, and
    // the server's refusal becomes the error box.
    s.Expect("MKD ").Reply("501 No directory name");
    Refresh(s, "");
    Connect(s);

    std::string shown;
    // Plays the user for one opening of the dialog. CreateDir1Click does not return until the
    // dialog is closed, so the answer has to be queued before it and run while the dialog is open.
    // That also makes the captured references good: they are used before answer returns.
    auto answer = [&](const char* text, TButton* button) {
        RunSoon([&, text, button] {
            // Read before the text is replaced, so shown is what the dialog opened with. A null
            // text leaves the edit as it was.
            shown = newDir_->DirEd->GetText();
            if (text) newDir_->DirEd->SetText(text);
            SendMessageA(button->Handle(), BM_CLICK, 0, 0);
        });
        main_->CreateDir1Click(nullptr);
    };
    answer("new dir", newDir_->Button1);
    EXPECT_EQ(Names(), std::vector<std::string>{"new dir"});
    EXPECT_FALSE(newDir_->Visible());
    answer(nullptr, newDir_->Button2);
    EXPECT_EQ(shown, "new dir") << "the text of the last use";
    EXPECT_TRUE(dialogs.requests.empty());
    answer("", newDir_->Button1);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
    EXPECT_EQ(dialogs.requests[0].Text, "501 No directory name.");
    EXPECT_FALSE(newDir_->Visible());

    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    // Read from the inside out: the first MKD and its refresh, the refresh after Cancel, then the
    // empty MKD and its refresh.
    EXPECT_EQ(Sent(s), Then(Then(Then(Then({"MKD new dir"}, kRefresh), kRefresh), {"MKD "}), kRefresh));
}

TEST_F(ScriptedFileOpsTest, TemporaryCopyTakesTheLastComponentAndRefusesNamesThatAreNoFileNames) {
    const std::string temp = TemporaryCopies();
    // Another program's file of the copy's name in the temporary folder itself.
    const std::string theirs = UserTemp() + "evil.txt";
    // Has the same last component as the copy. It must survive the download as well as the
    // clean-up when the window closes, which the check near the end proves by its unchanged text.
    WriteFileText(theirs, "theirs");
    test::ScriptedFtpServer s;
    // The server is asked for the name exactly as listed. Only the local copy is cut down to its
    // last component, so "..\..\evil.txt" lands as evil.txt inside the folder for copies and
    // cannot climb out of it.
    s.Reply("220 ready").ExpectPort().Expect("retr ..\\..\\evil.txt").Reply("150 go").DataConnect();
    s.DataSend("evil text.").DataClose().Reply("226 done");  // the listed 10 bytes
    Connect(s);
    AddItem("..\\..\\evil.txt", 1, "-rw-r--r--");
    AddItem("CON", 1, "-rw-r--r--");
    AddItem("a/..", 1, "-rw-r--r--");

    Select({"..\\..\\evil.txt"});
    main_->ExecClick(nullptr);
    EXPECT_EQ(ReadFileText(temp + "evil.txt"), "evil text.");
    EXPECT_EQ(starter.opened, std::vector<std::string>{temp + "evil.txt"});
    // CON is a device name in Windows, and the last component of "a/.." is "..", the parent
    // folder. Neither can name a copy.
    for (const char* name : {"CON", "a/.."}) {
        Select({name});
        try {
            main_->ViewSrcClick(nullptr);
            // Reached only if nothing was thrown. The names are refused before a retrieve: Sent()
            // below holds the one command for the first item.
            ADD_FAILURE() << name << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a file name"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(starter.commandLines.empty());
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(Sent(s), std::vector<std::string>{"retr ..\\..\\evil.txt"});
    // FormClose takes the action by reference, hence the variable. Calling it directly runs the
    // removal of the copies without closing the window.
    TCloseAction action = caHide;
    main_->FormClose(main_, action);
    EXPECT_FALSE(FileExists(temp + "evil.txt"));
    EXPECT_EQ(ReadFileText(theirs), "theirs");
    DeleteFileA(theirs.c_str());
}

// A cut download leaves what arrived: it goes at close like every copy, and
// nothing is started on it.
TEST_F(ScriptedFileOpsTest, ACutTemporaryCopyIsNotStartedAndGoesAtClose) {
    const std::string temp = TemporaryCopies();
    // A copy left by an earlier run would make the "part" check below meaningless.
    DeleteFileA((temp + "cut.txt").c_str());
    test::ScriptedFtpServer s;
    s.Reply("220 ready").ExpectPort().Expect("retr cut.txt").Reply("150 go").DataConnect();
    // The data arrives and its connection closes normally: only the 426 in place of the 226 tells
    // the client that the file is incomplete.
    s.DataSend("part").DataClose().Reply("426 Connection closed; transfer aborted.");
    Connect(s);
    AddItem("cut.txt", 1, "-rw-r--r--");
    Select({"cut.txt"});
    // The reply error leaves the handler before Notepad is started, and the partial file stays on
    // disk until FormClose.
    EXPECT_THROW(main_->ViewSrcClick(nullptr), ENetProtocolReplyError);
    EXPECT_EQ(ReadFileText(temp + "cut.txt"), "part");
    EXPECT_TRUE(starter.commandLines.empty());
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    TCloseAction action = caHide;
    main_->FormClose(main_, action);
    EXPECT_FALSE(FileExists(temp + "cut.txt"));
}

TEST_F(FileOpsTest, RunFileResultCodesAndMessages) {
    // RunFile returns the shell's code unchanged and maps four of these codes to three messages,
    // as 5 and 26 share one. For 3, 31 and 0 there is no box, just as for 42, so only the returned
    // number tells them apart.
    struct Row {
        int shellCode;
        const char* message;  // nullptr: none
    } rows[] = {{2, "FILE NOT FOUND"}, {5, "NO ACCESS"}, {26, "NO ACCESS"}, {11, "SYS_ERROR"},
                {3, nullptr},          {31, nullptr},    {0, nullptr},      {42, nullptr}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shellCode);
        dialogs.requests.clear();
        starter.shellCode = r.shellCode;
        EXPECT_EQ(main_->RunFile("C:\\some file.txt"), r.shellCode);
        if (r.message) {
            ASSERT_EQ(dialogs.requests.size(), 1u);
            EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ShowMessage);
            EXPECT_EQ(dialogs.requests[0].Text, r.message);
        } else {
            EXPECT_TRUE(dialogs.requests.empty());
        }
    }
    // One start for each row: a failing code is not tried again or sent another way.
    EXPECT_EQ(starter.opened.size(), std::size(rows));
    EXPECT_TRUE(starter.commandLines.empty());

    // "notepad" anywhere, exact case: a command line, code 99, no message.
    dialogs.requests.clear();
    // Code 2 is what the shell would return, so getting 99 shows that the first call did not go
    // through the shell, while the second one did.
    starter.shellCode = 2;
    EXPECT_EQ(main_->RunFile("notepad \"C:\\a b\\c.txt\""), 99);
    EXPECT_EQ(main_->RunFile("Notepad x"), 2) << "other cases go to the shell";
    EXPECT_EQ(starter.commandLines, std::vector<std::string>{"notepad \"C:\\a b\\c.txt\""});
    EXPECT_EQ(starter.opened.back(), "Notepad x");

    // Commands of any length go on whole.
    const std::string longPath = "C:\\" + std::string(150, 'd') + "\\" + std::string(150, 'f') + ".txt";
    // The path has 3 + 150 + 1 + 150 + 4 = 308 characters, more than the 260 of MAX_PATH, so a
    // fixed buffer of that size on the way would cut it.
    starter.shellCode = 42;
    main_->RunFile(longPath);
    EXPECT_EQ(starter.opened.back(), longPath);
    main_->RunFile(NotepadCommand(longPath));
    EXPECT_EQ(starter.commandLines.back(), SystemNotepad() + " \"" + longPath + "\"");
}

// Seen under Wine: the shell replaces %NAME% in the file it opens when NAME
// is an environment variable; the command processor running a batch file also
// replaces its own variables in the batch file's path. Other characters
// (blanks, & ^ ( ) ! ; , =, a single percent sign) start the file itself.
TEST(VariableInStart, NamesWhatTheShellOrACommandProcessorWouldReplace) {
    SetEnvironmentVariableA("QD_START_SET", "x");
    // A null value removes the variable, so this name is certain to be unset.
    SetEnvironmentVariableA("QD_START_UNSET", nullptr);
    // The first variable found is returned as spelt in the path, though names match in any case.
    // An empty "%%" is skipped, and so is an unset name: in "%QD_START_UNSET%%QD_START_SET%" the
    // search goes on to the second. Whether the command processor's own names count depends on the
    // file's extension, not a folder's: "%DATE%.bat\x.exe" is no batch file. The rows expecting
    // nothing for CD and DATE need both to be absent from the real environment.
    const struct {
        const char* path;
        const char* variable;
    } rows[] = {
        {"C:\\t\\%USERNAME%.exe", "%USERNAME%"},
        {"C:\\t\\run %qd_start_set% now.txt", "%qd_start_set%"},
        {"C:\\t\\%%QD_START_SET%%.exe", "%QD_START_SET%"},
        {"C:\\t\\%QD_START_UNSET%%QD_START_SET%.exe", "%QD_START_SET%"},
        {"C:\\t\\%QD_START_UNSET%.exe", ""},
        {"C:\\t\\a%b.exe", ""},
        {"C:\\t\\50%-75%.exe", ""},
        {"C:\\t\\%%.exe", ""},
        {"C:\\t\\a & b (1)!.exe", ""},
        {"C:\\t\\%CD%.exe", ""},  // the command processor's own: batch files only
        {"C:\\t\\%cd%.bat", "%cd%"},
        {"C:\\t\\x%DATE%.CMD", "%DATE%"},
        {"C:\\%DATE%.bat\\x.exe", ""},
        {"C:\\notepad\\%USERNAME%.exe", ""},  // a command line: the program gets it as it is
        {"C:\\notepad\\%USERNAME%.bat", "%USERNAME%"},
    };
    for (const auto& r : rows) EXPECT_EQ(VariableInStart(r.path), r.variable) << r.path;
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    SetEnvironmentVariableA("QD_START_SET", nullptr);
}

TEST_F(ScriptedFileOpsTest, ExecuteRefusesACopyWhoseStartWouldReadAVariableBeforeItsRetrieve) {
    const std::string temp = TemporaryCopies();
    test::ScriptedFtpServer s;
    s.Reply("220 ready");
    // "%USERNAME%.exe" is deliberately not scripted: its refusal must come before any command for
    // it.
    for (const char* name : {"a%b.exe", "%USERNAME%.txt"})
        s.ExpectPort()
            .Expect(std::string("retr ") + name)
            .Reply("150 go")
            .DataConnect()
            .DataSend("0123456789")
            .DataClose()
            .Reply("226 done");  // the listed 10 bytes
    Connect(s);
    AddItem("%USERNAME%.exe", 1, "-rw-r--r--");
    AddItem("a%b.exe", 1, "-rw-r--r--");
    AddItem("%USERNAME%.txt", 1, "-rw-r--r--");

    Select({"%USERNAME%.exe"});
    // The exact text is checked because it tells the user which part of the name is the trouble.
    // The exception leaves ExecClick directly, so no box is expected here.
    try {
        main_->ExecClick(nullptr);
        ADD_FAILURE() << "started";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "\"%USERNAME%.exe\" is not run: Windows would take \"%USERNAME%\" in its "
                  "path for a variable and start another file");
    }
    Select({"a%b.exe"});
    main_->ExecClick(nullptr);
    // Notepad takes its file as it is: viewing needs no refusal.
    Select({"%USERNAME%.txt"});
    // The same variable in a .txt passes because Notepad gets the path on a command line, which
    // does not go through the shell's replacement.
    main_->ViewSrcClick(nullptr);
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_EQ(Sent(s), (std::vector<std::string>{"retr a%b.exe", "retr %USERNAME%.txt"})) << "nothing for the refused";
    EXPECT_EQ(starter.opened, std::vector<std::string>{temp + "a%b.exe"});
    EXPECT_EQ(starter.commandLines, std::vector<std::string>{SystemNotepad() + " \"" + temp + "%USERNAME%.txt\""});
    TCloseAction action = caHide;
    main_->FormClose(main_, action);
}

// Started for real: each copy is a program that notes where it runs from.
// The copy named with a variable is refused, and the program its name
// expands to, planted beside it, does not run either.
TEST_F(ScriptedFileOpsTest, ExecuteReallyStartsTheCopyItselfAndNeverWhatItsNameExpandsTo) {
    const std::string temp = TemporaryCopies();
    const std::string program = ReadFileText(MarkerProgram());
    // An empty program would be served and saved without complaint, and the test would then only
    // wait in vain for its notes.
    ASSERT_FALSE(program.empty());
    char user[256];
    const DWORD n = GetEnvironmentVariableA("USERNAME", user, sizeof user);
    // The call returns the length without the ending zero on success, the size needed when the
    // buffer is too small, and 0 when the variable is missing. Only the range checked here makes
    // user and n usable below.
    ASSERT_TRUE(n > 0 && n < sizeof user);
    // For a user name "u" this is u.exe in the folder for copies, just where "%USERNAME%.exe"
    // would lead once expanded.
    const std::string planted = temp + std::string(user, n) + ".exe";
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), planted.c_str(), FALSE));
    // The refused name comes first, so a planted program started by mistake has the time of the
    // three real starts to write its note before the check at the end.
    const struct {
        const char* name;
        bool starts;
    } rows[] = {
        {"%USERNAME%.exe", false}, {"qd run me.exe", true}, {"qd a&b (1)!.exe", true}, {"qd 50%-75%.exe", true}};
    test::ScriptedFtpServer s;
    s.Reply("220 ready");
    for (const auto& r : rows) {
        AddItem(r.name, 1, "-rwxr-xr-x");
        if (r.starts)
            s.ExpectPort()
                .Expect(std::string("retr ") + r.name)
                .Reply("150 go")
                .DataConnect()
                .DataSend(program)
                .DataClose()
                .Reply("226 done");
    }
    Connect(s);
    // Takes the recording starter away, so from here on ExecClick starts real processes.
    SetProgramStarter(nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Select({r.name});
        const std::string copy = temp + r.name;
        if (!r.starts) {
            try {
                main_->ExecClick(nullptr);
                ADD_FAILURE() << "started";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("is not run"), std::string::npos) << e.what();
            }
            continue;
        }
        main_->ExecClick(nullptr);
        std::string ran;
        // The program runs on its own, so its note is polled for: 600 times 50 ms, up to 30
        // seconds, ending as soon as there is some text.
        for (int i = 0; i < 600 && ran.empty(); ++i) {
            Sleep(50);
            ran = ReadFileText(copy + ".ran");
        }
        // The first line of the note is the path the program ran from. Without a line end, find
        // gives npos and the whole text is compared.
        EXPECT_EQ(ran.substr(0, ran.find('\n')), copy);
        DeleteFileA((copy + ".ran").c_str());
    }
    main_->FTP->CloseConnection();
    EXPECT_EQ(s.Finish(), "");
    EXPECT_FALSE(FileExists(planted + ".ran")) << "the program the name expands to ran";
    EXPECT_TRUE(dialogs.requests.empty());
    // Removed even though it should not exist: after a failure it would otherwise spoil the next
    // run.
    DeleteFileA((planted + ".ran").c_str());
    DeleteFileA(planted.c_str());
    TCloseAction action = caHide;
    main_->FormClose(main_, action);
}

TEST_F(FileOpsTest, RemotePopupOffersItemsByTheSelection) {
    AddItem("file", 1, "-rw-r--r--");
    AddItem("folder", 0, "drwxr-xr-x");
    AddItem("link", 0, "lrwxrwxrwx");
    AddItem("file2", 1, "-rw-r--r--");
    main_->FTPPopUp->SetAutoPopup(true);
    const std::vector<std::string> all = {"Download1", "ViewSrc", "Exec", "Delete2", "CreateDir1", "Security1"};
    const std::vector<std::string> noRun = {"Download1", "Delete2", "CreateDir1", "Security1"};
    const std::vector<std::string> commands = {"Delete2", "CreateDir1", "Security1"};
    // The order of the rows matters: the empty selection expects the items left by the row before
    // it. The link is added with 0 like the folder but can still be viewed and run, only not
    // downloaded. Viewing and running need a single item, while Download1 stays as long as a plain
    // file is among those selected.
    struct Row {
        std::vector<std::string> selected;
        std::vector<std::string> shown;
    } rows[] = {
        {{"file"}, all},
        {{}, all},  // no selection: as the last opening left them
        {{"folder"}, commands},
        {{"link"}, {"ViewSrc", "Exec", "Delete2", "CreateDir1", "Security1"}},
        {{"file", "file2"}, noRun},
        {{"file", "folder"}, noRun},
        {{"folder", "link"}, commands},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.selected.empty() ? "none" : r.selected[0] + " +" + std::to_string(r.selected.size() - 1));
        Select(r.selected);
        // The empty name chooses nothing: the menu is opened only to read which items it offers.
        EXPECT_EQ(Popup(main_->ListV, ""), r.shown);
    }
}

TEST_F(FileOpsTest, LocalPopupActsOnTheRightClickedItem) {
    main_->Show();
    CreateDirectoryA(Path("A").c_str(), nullptr);
    CreateDirectoryA(Path("notepad things").c_str(), nullptr);
    const std::string b = Path("A\\b file.txt");
    const std::string n = Path("notepad things\\list.txt");
    WriteFileText(b, "b");
    WriteFileText(n, "n");
    const std::string expands = Path("A\\%USERNAME%.exe");
    WriteFileText(expands, "x");
    TShellTree* tree = main_->ShellTree;
    // The tree selects folders by path; a file is a child of its folder.
    auto nodeOf = [&](const std::string& folder, const std::string& file) -> TShellnode* {
        // Looking up a node moves the selection to its folder, so callers select the file
        // themselves, or rely on the folder being selected, as the delete step below does.
        tree->SetPath(folder);
        auto* f = static_cast<TShellnode*>(tree->Selected());
        for (TShellnode* c = f ? f->FirstChildNode() : nullptr; c; c = c->NextSiblingNode())
            if (SameText(c->GetNodePath(), file)) return c;
        return nullptr;
    };
    const std::vector<std::string> onFile = {"ViewSrcLocal", "Open1", "Delete1"};

    TShellnode* nodeB = nodeOf(Path("A"), b);
    ASSERT_NE(nodeB, nullptr);
    nodeB->SetSelected(true);
    // The tree may spell the path in another case than the test does. The starter's records are
    // compared exactly, so the tree's own spelling is used for them.
    const std::string pathB = tree->Path();
    ASSERT_TRUE(SameText(pathB, b)) << pathB;
    EXPECT_EQ(Popup(tree, "Open1"), onFile) << "not connected: no upload";
    EXPECT_EQ(Popup(tree, "ViewSrcLocal"), onFile);
    // Both menu commands have run by now: Open1 made the one shell start and ViewSrcLocal the one
    // command line.
    EXPECT_EQ(starter.opened, std::vector<std::string>{pathB});
    EXPECT_EQ(starter.commandLines, std::vector<std::string>{SystemNotepad() + " \"" + pathB + "\""});

    // A path holding "notepad" is started as a command line, quoted whole.
    TShellnode* nodeN = nodeOf(Path("notepad things"), n);
    ASSERT_NE(nodeN, nullptr);
    nodeN->SetSelected(true);
    starter.commandLines.clear();
    Popup(tree, "Open1");
    // The quotes keep the blank in "notepad things" from splitting the path, and no program stands
    // in front of it.
    EXPECT_EQ(starter.commandLines, std::vector<std::string>{"\"" + tree->Path() + "\""});

    // A name the shell would expand is not started: another file would be.
    TShellnode* nodeE = nodeOf(Path("A"), expands);
    ASSERT_NE(nodeE, nullptr);
    nodeE->SetSelected(true);
    // A fresh recorder drops the starts of the earlier steps, so the next check can ask for none
    // at all.
    starter = RecordingStarter{};
    Popup(tree, "Open1");
    EXPECT_TRUE(starter.opened.empty() && starter.commandLines.empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_NE(dialogs.requests[0].Text.find("\"%USERNAME%\""), std::string::npos) << dialogs.requests[0].Text;
    dialogs.requests.clear();
    DeleteFileA(expands.c_str());

    // On a folder only Delete, which deletes nothing there. A right click on
    // b while A is selected deletes b, and A is selected again.
    nodeB = nodeOf(Path("A"), b);
    ASSERT_NE(nodeB, nullptr);
    // nodeOf has just left folder A selected. The node is kept to compare with the selection after
    // the delete.
    TTreeNode* folder = tree->Selected();
    EXPECT_EQ(Popup(tree, "Delete1"), std::vector<std::string>{"Delete1"});
    EXPECT_NE(GetFileAttributesA(Path("A").c_str()), INVALID_FILE_ATTRIBUTES);
    const TRect r = nodeB->DisplayRect(true);
    // The middle of b's label, turned from the tree's coordinates into screen ones, is where the
    // right click is said to be. The menu must follow this point and not the selected folder,
    // hence the items for a file.
    POINT pt{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    ClientToScreen(tree->Handle(), &pt);
    EXPECT_EQ(Popup(tree, "Delete1", MAKELPARAM(pt.x, pt.y)), onFile);
    EXPECT_FALSE(FileExists(b));
    EXPECT_EQ(tree->Selected(), folder);

    // An item outside the file system (empty path): Execute and View source
    // offered; View source starts Notepad without a file.
    TShellnode* computer = tree->FindNodeByPidl(tree->DrivesPidl(), false, true);
    ASSERT_NE(computer, nullptr);
    computer->SetSelected(true);
    ASSERT_EQ(tree->Path(), "");
    starter.commandLines.clear();
    EXPECT_EQ(Popup(tree, "ViewSrcLocal"), onFile);
    // With an empty path the command is the bare program, without an empty pair of quotes.
    EXPECT_EQ(starter.commandLines, std::vector<std::string>{SystemNotepad()});
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(FileOpsTest, DialogsHaveTheirComponentsAndBorders) {
    // A null caption means that it is not checked, as for the edit, which has a text instead.
    struct Expect {
        TControl* c;
        const char* name;
        int left, top, width, height;
        const char* caption;
    };
    auto check = [](const std::vector<Expect>& rows) {
        for (const Expect& e : rows) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.c->Name(), e.name);
            // The check boxes lie over the group boxes but are not inside them, so their places
            // count from the dialog's corner: GReadChk at 59 is 16 below the top of GroupBox at
            // 43.
            EXPECT_EQ(e.c->Parent(), e.c->Owner()) << "a direct child of the dialog";
            EXPECT_EQ(e.c->Left(), e.left);
            EXPECT_EQ(e.c->Top(), e.top);
            EXPECT_EQ(e.c->Width(), e.width);
            EXPECT_EQ(e.c->Height(), e.height);
            if (e.caption) {
                EXPECT_EQ(e.c->Caption(), e.caption);
            }
        }
    };
    TNewDirForm& n = *newDir_;
    check({{n.DirEd, "DirEd", 8, 8, 145, 21, nullptr},
           {n.Button1, "Button1", 4, 41, 75, 23, "OK"},
           {n.Button2, "Button2", 84, 41, 75, 23, "Cancel"}});
    TSecureForm& s = *secure_;
    check({{s.OwnerBox, "OwnerBox", 4, 0, 297, 42, "Owner"},
           {s.GroupBox, "GroupBox", 4, 43, 297, 42, "Group"},
           {s.OverBox, "OverBox", 4, 87, 297, 42, "Over"},
           {s.OReadChk, "OReadChk", 12, 17, 85, 17, "Read"},
           {s.OWriteChk, "OWriteChk", 108, 17, 85, 17, "Write"},
           {s.OExecChk, "OExecChk", 204, 17, 85, 17, "Execute"},
           {s.GReadChk, "GReadChk", 12, 59, 85, 17, "Read"},
           {s.GWriteChk, "GWriteChk", 108, 59, 85, 17, "Write"},
           {s.GExecChk, "GExecChk", 204, 59, 85, 17, "Execute"},
           {s.AReadChk, "AReadChk", 12, 104, 85, 17, "Read"},
           {s.AWriteChk, "AWriteChk", 108, 104, 85, 17, "Write"},
           {s.AExecChk, "AExecChk", 204, 104, 85, 17, "Execute"},
           {s.Button1, "Button1", 77, 134, 75, 23, "C&hange"},
           {s.Button2, "Button2", 157, 134, 75, 23, "&Cancel"}});

    // Width and height are those of the client area, without border and title, and are checked on
    // the real window below.
    struct Form {
        TCustomForm* f;
        const char* name;
        const char* caption;
        int width, height;
        TButton *ok, *cancel;
    } forms[] = {{newDir_, "NewDirForm", "New Directory", 163, 67, n.Button1, n.Button2},
                 {secure_, "SecureForm", "Secure attributes", 304, 159, s.Button1, s.Button2}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.f->Name(), f.name);
        EXPECT_EQ(f.f->Caption(), f.caption);
        EXPECT_EQ(f.f->BorderStyle(), bsToolWindow);
        EXPECT_EQ(f.f->BorderIcons(), biSystemMenu);
        EXPECT_EQ(f.f->Position(), poScreenCenter);
        EXPECT_TRUE(f.ok->Default());
        EXPECT_EQ(f.ok->ModalResult(), mrOk);
        EXPECT_FALSE(f.ok->Cancel());
        EXPECT_TRUE(f.cancel->Cancel());
        EXPECT_EQ(f.cancel->ModalResult(), mrCancel);
        EXPECT_FALSE(f.cancel->Default());

        // Shown: the real window's border, client area and place.
        std::string seen;
        // Queued first, because ShowModal does not return until the dialog closes. The checks run
        // inside its loop, and the references to f and seen are still good then.
        RunSoon([&] {
            HWND h = f.f->Handle();
            const LONG style = GetWindowLongA(h, GWL_STYLE), ex = GetWindowLongA(h, GWL_EXSTYLE);
            EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
            EXPECT_TRUE(style & WS_SYSMENU);
            EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
            RECT c, w;
            GetClientRect(h, &c);
            GetWindowRect(h, &w);
            // A client rectangle starts at 0, 0, so right and bottom are its width and height.
            EXPECT_EQ(c.right, f.width);
            EXPECT_EQ(c.bottom, f.height);
            // Halving odd widths can be off by one pixel, hence the tolerance.
            EXPECT_LE(std::abs((w.left + w.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
            seen = "shown";
            // Esc is the cancel button.
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        });
        EXPECT_EQ(f.f->ShowModal(), mrCancel);
        // Proves that the queued checks really ran: a dialog that closed by itself would otherwise
        // pass without them.
        EXPECT_EQ(seen, "shown");
    }
    // The first in the new-directory dialog's tab order is its edit.
    RunSoon([&] {
        // Checked before Esc is posted, as the focus belongs to the dialog only while it is open.
        EXPECT_EQ(GetFocus(), n.DirEd->Handle());
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    n.ShowModal();
}
