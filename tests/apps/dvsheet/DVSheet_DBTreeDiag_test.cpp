// The database tree dialog: what it shows of the client-database tree, which
// double clicks act, the order of its messages to the master (each only
// after the one before returned true, the sequence lock held throughout,
// the notice shown only during the fetch), and the failed fetch's box.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVSheetBox.h"
#include "DVSheet_DBTreeDiag.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "TreeItems.h"
#include "WidgetTestSupport.h"

namespace DVSheet_DBTreeDiag_test {

namespace {

// The codes a double click on a sheet is expected to send, in order. The tests compare whole runs
// with this vector and the failure cases compare with its first entries, so a code added or moved
// here also changes the counts in that table.
const std::vector<int> SEQUENCE = {CDB_ASK_CONTENT, AIMLOOP_CREATE_WORKBS, AIMLOOP_SYN_DB, SYNDBMLOOP_ADDMONITOR};

// Reduces the recorded messages to their codes, so that one comparison checks count and order
// together.
std::vector<int> codesOf(const std::vector<RecordedMessage>& messages)
{
    std::vector<int> codes;
    for (const RecordedMessage& m : messages)
        codes.push_back(m.code);
    return codes;
}

// Each test builds its dialogs as locals over raw pointers to these members. The locals go first,
// so the loop, the tree and the sheet outlive every dialog using them.
class DVSheet_DBTreeDiagDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Servers, databases and sheets are entered out of the order expected on screen, so that
        // the expected lines show an ordering and not just the order of entry.
        m_tree.SetServerTree("127.0.0.1", {{L"行情表.dvbook", {L"Sheet2", L"sheet1", L"Alpha", L"表二"}},
                                           {L"空表.xls", {}}});
        m_tree.SetServerTree("10.0.0.2", {{L"b.xls", {L"S"}}});
        // AIMLOOP_SYN_DB is registered with the rest, although that message is expected to carry
        // no data.
        for (int code : SEQUENCE)
            m_master.KeepPayload<ClientDBRequest>(code);
    }
    // Runs after the test body's locals are destroyed but while m_master still exists: a request
    // still taken from the pool at that moment fails whichever test left it.
    void TearDown() override { EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u); }

    // Selects the item, as the click before a double click does, then double-clicks.
    void doubleClick(DVSheet_DBTreeDiag& dialog, const std::vector<QString>& path)
    {
        // An empty path stands for no selection: the null item passed to setCurrentItem clears the
        // current one.
        QTreeWidgetItem* item = path.empty() ? nullptr : TreeItems::At(dialog.Tree(), path);
        // A failed ASSERT leaves only this helper. The calling test goes on, without the double
        // click.
        ASSERT_TRUE(path.empty() || item != nullptr);
        dialog.Tree()->setCurrentItem(item);
        // The handler is called directly, with no mouse event and no argument, so the current item
        // set above has to tell it what was clicked.
        dialog.OnDoubleClick();
    }

    RecordingLoop m_master;
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
};

TEST_F(DVSheet_DBTreeDiagDialog, ShowsServersDatabasesAndSheetsInTheTreesOrder)
{
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    EXPECT_EQ(dialog.Tree()->topLevelItemCount(), 0);   // filled when it opens
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("数据库选择"));
    EXPECT_EQ(TreeItems::Lines(dialog.Tree()), (std::vector<std::string>{
                                          "IP: 10.0.0.2", "  b.xls", "    S",
                                          "IP: 127.0.0.1", "  空表.xls", "  行情表.dvbook", "    Alpha", "    sheet1",
                                          "    Sheet2", "    表二"}));
    EXPECT_TRUE(dialog.Tree()->rootIsDecorated());
    EXPECT_EQ(m_master.Messages().size(), 0u);
}

TEST_F(DVSheet_DBTreeDiagDialog, AnEntryNotOpenIsABoldRootWithoutChildren)
{
    // Made with 0, the tree is keyed by number and its roots read "ID: n"; the fixture's, made
    // with 1, is keyed by address and reads "IP: ...".
    ClientDBTree byId(0);
    byId.SetEntry(5, true);
    byId.SetDatabases(5, {{L"a.xls", {L"x"}}});
    byId.SetEntry(3, false);
    byId.SetDatabases(3, {{L"hidden.xls", {L"y"}}});
    DVSheet_DBTreeDiag dialog(&m_master, &byId, m_sheet.get(), nullptr);
    dialog.show();
    EXPECT_EQ(TreeItems::Lines(dialog.Tree()),
              (std::vector<std::string>{"ID: 3 [bold]", "ID: 5", "  a.xls", "    x"}));

    // Keyed by address the same: the databases an entry not open still holds stay unseen.
    dialog.Tree()->clear();
    // The server is added straight to the emptied widget, past any ClientDBTree; the 1 selects the
    // address out of the key pair for the label.
    dialog.AddServer({0, "10.1.1.1"}, 1, ClientDBEntry{false, {{L"d.xls", {L"s"}}}});
    EXPECT_EQ(TreeItems::Lines(dialog.Tree()), (std::vector<std::string>{"IP: 10.1.1.1 [bold]"}));
    doubleClick(dialog, {QStringLiteral("IP: 10.1.1.1")});
    EXPECT_EQ(m_master.Messages().size(), 0u);
}

TEST_F(DVSheet_DBTreeDiagDialog, EachOpeningShowsTheTreeAsItIsThen)
{
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    // Changed after the dialog is constructed but before it is shown: seeing c.xls proves that the
    // filling happens at show.
    m_tree.SetServerTree("10.0.0.2", {{L"c.xls", {L"T"}}});
    dialog.show();
    EXPECT_EQ(TreeItems::Lines(dialog.Tree())[1], "  c.xls");
    m_tree.SetServerTree("10.0.0.2", {{L"d.xls", {L"U"}}});
    EXPECT_EQ(TreeItems::Lines(dialog.Tree())[1], "  c.xls");   // not refreshed while open
    dialog.hide();
    dialog.show();
    EXPECT_EQ(TreeItems::Lines(dialog.Tree()).size(), 10u);
    EXPECT_EQ(TreeItems::Lines(dialog.Tree())[1], "  d.xls");
}

TEST_F(DVSheet_DBTreeDiagDialog, OnlyASheetActs)
{
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    // All four run against the same dialog and loop, so the message count has to stay 0
    // throughout, and the sheet clicked afterwards must account for every message recorded.
    const std::vector<std::vector<QString>> inert = {
        {},                                                                   // nothing selected
        {QStringLiteral("IP: 127.0.0.1")},                                    // a server
        {QStringLiteral("IP: 127.0.0.1"), QStringLiteral("行情表.dvbook")},  // a database
        {QStringLiteral("IP: 127.0.0.1"), QStringLiteral("空表.xls")},       // a database without sheets
    };
    for (const auto& path : inert) {
        doubleClick(dialog, path);
        EXPECT_EQ(m_master.Messages().size(), 0u) << path.size();
    }
    doubleClick(dialog, {QStringLiteral("IP: 127.0.0.1"), QStringLiteral("行情表.dvbook"), QStringLiteral("表二")});
    const auto sent = m_master.Messages();
    ASSERT_EQ(codesOf(sent), SEQUENCE);
    for (const RecordedMessage& m : sent) {
        EXPECT_TRUE(m.sync);
        // Skipped before the payload is read, since this message has none to compare.
        if (m.code == AIMLOOP_SYN_DB) {
            EXPECT_FALSE(m.hadData);
            continue;
        }
        const auto request = PayloadOf<ClientDBRequest>(m);
        EXPECT_EQ(request.database, L"行情表.dvbook");
        EXPECT_EQ(request.sheet, L"表二");
        EXPECT_EQ(request.server, "127.0.0.1");
    }
}

TEST_F(DVSheet_DBTreeDiagDialog, EachStepOnlyAfterTheOneBeforeSucceeded)
{
    struct Case
    {
        // The code answered with false; 0 equals none of the four, so in that row every step
        // succeeds.
        int failing;
        // Counts the failing message too, as it is recorded before its answer stops the run: a
        // failing AIMLOOP_CREATE_WORKBS gives 2.
        std::size_t sent;
        // Only a failed fetch is reported to the user; the later steps fail without a box.
        bool box;
    };
    const Case cases[] = {
        {0, 4, false},
        {CDB_ASK_CONTENT, 1, true},
        {AIMLOOP_CREATE_WORKBS, 2, false},
        {AIMLOOP_SYN_DB, 3, false},
        {SYNDBMLOOP_ADDMONITOR, 4, false},
    };
    for (const Case& c : cases) {
        // A loop of its own per case, because recorded messages add up and answers persist.
        RecordingLoop master;
        for (int code : SEQUENCE) {
            master.KeepPayload<ClientDBRequest>(code);
            master.SetAnswer(code, code != c.failing);
        }
        DVSheet_DBTreeDiag dialog(&master, &m_tree, m_sheet.get(), nullptr);
        dialog.show();
        QStringList boxes;
        // Has to be in place before the double click, to receive the box as "title|text".
        DVSheetBox::Scope seen([&](const QString& title, const QString& text) { boxes << title + QLatin1Char('|') + text; });
        doubleClick(dialog, {QStringLiteral("IP: 10.0.0.2"), QStringLiteral("b.xls"), QStringLiteral("S")});
        EXPECT_EQ(codesOf(master.Messages()), std::vector<int>(SEQUENCE.begin(), SEQUENCE.begin() + c.sent))
            << c.failing;
        EXPECT_EQ(boxes, c.box ? QStringList{QStringLiteral("出错|获取数据失败！")} : QStringList()) << c.failing;
        // The dialog stays open for the next sheet.
        EXPECT_EQ(dialog.result(), 0);
    }
}

TEST_F(DVSheet_DBTreeDiagDialog, TheSequenceLockSpansEverySendAndTheNoticeOnlyTheFetch)
{
    std::vector<std::string> seen;
    // Called for each message as it is sent, so lock and notice are sampled in the middle of the
    // sequence rather than after it.
    m_master.SetObserver([&](const RecordedMessage& m) {
        bool shown = false;
        // The notice is a window of its own, so it is looked for by title among the application's
        // visible top-level windows.
        for (QWidget* window : QApplication::topLevelWidgets())
            shown = shown || (window->isVisible() && window->windowTitle() == QStringLiteral("连接数据库"));
        // Asked from another thread: the holder may not try its own lock.
        bool held = false;
        // Joined at once, so the result is written before the next line reads it.
        std::thread([&] { held = m_sheet->TEST_RequestLockHeld(); }).join();
        seen.push_back(std::string(MessageName(static_cast<unsigned>(m.code))) + (held ? " locked" : "")
                       + (shown ? " notice" : ""));
    });
    {
        DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
        dialog.show();
        doubleClick(dialog, {QStringLiteral("IP: 127.0.0.1"), QStringLiteral("行情表.dvbook"), QStringLiteral("Alpha")});
        // Given back at the end.
        EXPECT_FALSE(m_sheet->TEST_RequestLockHeld());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"CDB_ASK_CONTENT locked notice", "AIMLOOP_CREATE_WORKBS locked",
                                              "AIMLOOP_SYN_DB locked", "SYNDBMLOOP_ADDMONITOR locked"}));

    // A failed fetch gives the lock back before its box.
    RecordingLoop failing;
    failing.SetAnswer(CDB_ASK_CONTENT, false);
    // Starts as true so that the test also fails if the box never comes.
    bool heldAtBox = true;
    DVSheetBox::Scope box([&](const QString&, const QString&) {
        std::thread([&] { heldAtBox = m_sheet->TEST_RequestLockHeld(); }).join();
    });
    DVSheet_DBTreeDiag dialog(&failing, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    doubleClick(dialog, {QStringLiteral("IP: 127.0.0.1"), QStringLiteral("行情表.dvbook"), QStringLiteral("Alpha")});
    EXPECT_FALSE(heldAtBox);
}

TEST_F(DVSheet_DBTreeDiagDialog, CloseEndsTheDialog)
{
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    // The button is found by its caption, so changing that text makes the lookup fail here.
    QPushButton* close = WidgetTestSupport::ButtonOf(dialog, "关闭");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_master.Messages().size(), 0u);
}

} // namespace

} // namespace DVSheet_DBTreeDiag_test
