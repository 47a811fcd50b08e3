// The remote list against a scripted server: what the user is told about a
// listing whose lines the list cannot read.
#include <algorithm>
#include <vector>

#include "tests/app/site/site_fixture.h"
#include "tests/support/scripted_ftp_server.h"

using namespace qd;
using test::ScriptedFtpServer;

namespace {

// Compared with the whole text of a dialog, by Boxes as well, so a change of wording in the
// program has to be made here too.
const char* const kNotUnderstood =
    "The server's listing was not understood, so the list stays empty. Its lines are shown in the log.";

// Two DOS-style lines, date first and without a mode column. The tests expect no rows from them
// and use them wherever unreadable lines are needed.
const std::string kDosListing =
    "01-02-24  10:00AM       <DIR>          folder\r\n"
    "01-02-24  10:00AM                 1234 file.txt\r\n";

// Well-formed Unix lines for the folder itself and its parent. They must give no rows, yet must
// not count as lines that were not understood.
const std::string kDot = "drwxr-xr-x 2 ftp ftp 4096 Feb  3 2020 .\r\n";
const std::string kDotDot = "drwxr-xr-x 9 ftp ftp 4096 Feb  3 2020 ..\r\n";

// Scripts the server's side of a log-in up to the first PWD, in the order in which the client
// sends its commands. It returns the same server, so that Listing can be wrapped around it.
ScriptedFtpServer& LogIn(ScriptedFtpServer& s) {
    return s.Reply("220 ready")
        .Expect("user joe")
        .Reply("331 password please")
        .Expect("pass pw")
        .Reply("230 in")
        .Expect("type I")
        .Reply("200 binary")
        .Expect("syst")
        .Reply("215 Windows_NT")
        .Expect("PWD")
        .Reply("257 \"/\" is current");
}

// Adds one complete listing: the port command, list, the text over the data connection, and the
// PWD that follows. Each refresh uses up one such block, so a test that lists twice nests two
// calls.
ScriptedFtpServer& Listing(ScriptedFtpServer& s, const std::string& listing) {
    return s.ExpectPort()
        .Expect("list")
        .Reply("150 here")
        .DataConnect()
        .DataSend(listing)
        .DataClose()
        .Reply("226 done")
        .Expect("PWD")
        .Reply("257 \"/\" is current");
}

}  // namespace

class RemoteListingTest : public SiteWindowTest {
protected:
    // The connection is closed while the main window still exists, because the base class deletes
    // it. The null checks cover a SetUp that stopped before making the window.
    void TearDown() override {
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->FTP->CloseConnection();
        SiteWindowTest::TearDown();
    }

    // Fills the dialog's fields without showing it and runs the connect action. The first listing
    // has been handled when that returns, so a test can look at rows and dialogs at once. A failed
    // ASSERT here leaves just this helper, not the calling test.
    void Connect(ScriptedFtpServer& s) {
        s.Start();
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(s.Port());
        site_->LoginEd->SetText("joe");
        site_->PassEd->SetText("pw");
        main_->ConnectActExecute(nullptr);
        ASSERT_TRUE(main_->FTP->IsConnected());
    }

    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (int i = 0; i < main_->Memo1->Lines().Count(); ++i) lines.push_back(main_->Memo1->Lines()[i]);
        return lines;
    }

    // The log's lines from the one that says the listing was not understood.
    std::vector<std::string> SaidInTheLog(size_t count) {
        const std::vector<std::string> log = LogLines();
        auto at = std::find_if(log.begin(), log.end(),
                               [](const std::string& l) { return l.find("not understood") != std::string::npos; });
        if (at == log.end()) return {};
        // Cut to what the log still holds: with a count of 3 and two lines left it returns two,
        // and the comparison in the test fails instead of reading past the end.
        return std::vector<std::string>(at, at + std::min<ptrdiff_t>(ptrdiff_t(count), log.end() - at));
    }

    // Counts by text over everything recorded so far, so other dialogs do not disturb the number
    // and it grows across connections until the recorder is cleared.
    int Boxes() {
        return int(std::count_if(dialogs.requests.begin(), dialogs.requests.end(),
                                 [](const TDialogRequest& r) { return r.Text == kNotUnderstood; }));
    }
};

TEST_F(RemoteListingTest, AListingOfWhichNoLineIsUnderstoodIsSaidAndItsLinesGoToTheLog) {
    ScriptedFtpServer s;
    // One listing for the connect and one for the Refresh. The second starts with a "total 2"
    // line, which is a summary and no entry, so the log must again speak of 2 lines and leave it
    // out.
    Listing(Listing(LogIn(s), kDosListing), "total 2\r\n" + kDosListing);
    Connect(s);

    EXPECT_TRUE(Names().empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::MessageDlg);
    EXPECT_EQ(dialogs.requests[0].Text, kNotUnderstood);
    EXPECT_EQ(dialogs.requests[0].Title, "Warning");
    const std::vector<std::string> said = {
        "The server's listing was not understood (2 lines):",
        "  01-02-24  10:00AM       <DIR>          folder",
        "  01-02-24  10:00AM                 1234 file.txt",
    };
    EXPECT_EQ(SaidInTheLog(said.size()), said);

    // A Refresh says it again in the log, but the box came once.
    main_->Memo1->Lines().Clear();
    main_->RefreshActExecute(nullptr);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Boxes(), 1);
    // The log was cleared before the Refresh, so this report cannot be the one from the connect.
    EXPECT_EQ(SaidInTheLog(said.size()), said);
    EXPECT_EQ(s.Finish(), "");

    // A new connection tells it in a box again.
    main_->FTP->CloseConnection();
    ScriptedFtpServer again;
    Listing(LogIn(again), kDosListing);
    Connect(again);
    // The recorder still holds the first box, so 2 means exactly one more for this connection.
    EXPECT_EQ(Boxes(), 2);
    EXPECT_EQ(again.Finish(), "");
}

// One readable line is enough to silence the warning, and so is a listing with nothing to read in
// it. A folder really called "..." is an ordinary entry and must get its row, unlike "." and "..".
TEST_F(RemoteListingTest, EmptyFoldersAndListingsWithSomeEntriesSayNothing) {
    struct Case {
        const char* what;
        std::string listing;
        std::vector<std::string> names;
    } cases[] = {
        {"no lines", "", {}},
        {"only the summary", "total 0\r\n", {}},
        {"a blank line and the summary", "\r\ntotal 0\r\n", {}},
        {"one line understood", kDosListing + "-rw-r--r-- 1 ftp ftp 2048 Mar 14 10:20 readme.txt\r\n", {"readme.txt"}},
        // No rows for the folder itself and its parent, as some servers list.
        {"only the folder and its parent", "total 2\r\n" + kDot + kDotDot, {}},
        {"the folder and its parent among files",
         kDot + kDotDot + "-rw-r--r-- 1 ftp ftp 2048 Mar 14 10:20 readme.txt\r\n" +
             "drwxr-xr-x 2 ftp ftp 4096 Feb  3 2020 ...\r\n",
         {"readme.txt", "..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer s;
        Listing(LogIn(s), c.listing);
        Connect(s);
        EXPECT_EQ(Names(), c.names);
        EXPECT_TRUE(dialogs.requests.empty());
        for (const std::string& line : LogLines()) EXPECT_EQ(line.find("not understood"), std::string::npos) << line;
        EXPECT_EQ(s.Finish(), "");
        // The same window serves the next case, so the connection is closed and the recorder
        // emptied first.
        main_->FTP->CloseConnection();
        dialogs.requests.clear();
    }
}

// From the socket to a row: each listed field shows in its column as listed,
// with the folder image for folders and links.
TEST_F(RemoteListingTest, EachRowShowsItsLinesFieldsInTheFiveColumns) {
    ScriptedFtpServer s;
    Listing(LogIn(s),
            "total 3\r\n"
            "-rw-r--r-- 1 ftp ftp 5368709120 Mar 14  2001 big file.iso\r\n"
            "lrwxrwxrwx 1 ftp ftp 9 Jan 02 1999 pub -> /data/pub\r\n"
            "drwxr-xr-x 2 ftp ftp 4096 Feb  3 2020 sub\r\n"
            "crw-rw-rw- 1 root root 1, 3 Mar 14 2001 null\r\n");
    Connect(s);
    // A line with a year has no time and shows 00:01, and the name of a link ends before its
    // arrow. The device line has "1, 3" where the others have one size, so "1," lands in the size
    // column and "3" starts the date.
    const std::vector<std::vector<std::string>> shown = {
        {"big file.iso", "5368709120", "Mar 14 2001", "00:01", "-rw-r--r--"},
        {"pub", "9", "Jan 02 1999", "00:01", "lrwxrwxrwx"},
        {"sub", "4096", "Feb 3 2020", "00:01", "drwxr-xr-x"},
        {"null", "1,", "3 Mar 2001", "00:01", "crw-rw-rw-"},
    };
    // Image 1 is for files, which here includes the device; 0 is for folders and links.
    const int images[] = {1, 0, 0, 1};
    ASSERT_EQ(test::ShownRows(main_->ListV), int(shown.size()));
    for (int row = 0; row < int(shown.size()); ++row) {
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(test::ShownText(main_->ListV, row, column), shown[size_t(row)][size_t(column)])
                << "row " << row << " column " << column;
        EXPECT_EQ(test::ShownImage(main_->ListV, row), images[row]) << "row " << row;
    }
    // The link's target has no column, so it is read from the entry. Entries stand in the order of
    // the listing, which makes the link number 1.
    EXPECT_EQ(main_->Session().Entries()[1].LinkTarget, "/data/pub");
    EXPECT_EQ(main_->Session().Entries()[0].Size(), 5368709120LL);
    EXPECT_EQ(s.Finish(), "");
}
