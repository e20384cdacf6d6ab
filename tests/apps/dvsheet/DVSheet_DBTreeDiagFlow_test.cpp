// The tree dialog over the real loops in one process: the tree fetched from
// the relay program (RelayHostsRig.h: started once for the program, with
// sheet hosts of this suite), a double click that makes, writes and watches
// the local copy (created once, written at each double click, the source
// host's change shown), a failed fetch; and, from the tests' own service,
// what no spreadsheet holds: hostile remote names, which write nothing
// outside the private folder, and a workbook without sheets.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTreeWidget>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVSheetBox.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_DBTreeDiag.h"
#include "DVSheet_SynDBMLoop.h"
#include "FormServiceFixture.h"
#include "HostileNames.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelayHostsRig.h"
#include "SheetGrid.h"
#include "SheetModel.h"
#include "TestSupport.h"
#include "TreeItems.h"

namespace DVSheet_DBTreeDiagFlow_test {

namespace {

using namespace sheetapp;
using Grid = std::vector<std::vector<std::wstring>>;
using TestSupport::FormServiceFixture;

const std::wstring REMOTE = L"行情表.dvbook";
const std::wstring LOCAL = L"行情表.dvbook@127_0_0_1.xls";
const QString SERVER = QStringLiteral("IP: 127.0.0.1");

// Every file and folder below root, as paths relative to it.
void listTree(const std::string& root, const std::string& relative, std::set<std::string>* out)
{
    DIR* dir = ::opendir((root + relative).c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        out->insert(relative + "/" + name);
        if (entry->d_type == DT_DIR)
            listTree(root, relative + "/" + name, out);
    }
    ::closedir(dir);
}

class DVSheet_DBTreeDiagFlow : public ::testing::Test
{
protected:
    // The source workbook in a host of the relay.
    static void SetUpTestSuite()
    {
        RelayHostsRig::Rig& rig = RelayHostsRig::Get();
        if (rig.Ready())
            s_source = rig.AddHost("flow", {{"行情表.dvbook", {{"小表", "代码\t名称\n600000\t浦发银行\n"}, {"第二", "x\n"}}}});
        if (s_source != nullptr)
            s_port = rig.Port();
    }
    static void TearDownTestSuite()
    {
        if (s_source != nullptr)
            RelayHostsRig::Get().RemoveHost(s_source);
        s_source = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_GT(s_port, 0) << RelayHostsRig::Get().Error();
        m_base = m_dir.path().toStdString() + "/base";
        ASSERT_EQ(::mkdir(m_base.c_str(), 0700), 0);
        std::ofstream(m_dir.path().toStdString() + "/canary") << "untouched";
        m_cdb.TEST_SetServicePort(s_port);
        m_app = CreateApplication();
        m_side = std::make_unique<DVSheet_AIMLoop>(&m_master, m_app.get(), m_sheet.get(), [] { return nullptr; },
                                                   m_base);
        m_syn = std::make_unique<DVSheet_SynDBMLoop>(&m_master, m_sheet.get());
        m_master.Route(CDB_ASK_TREE, &m_cdb);
        m_master.Route(CDB_ASK_CONTENT, &m_cdb);
        m_master.Route(AIMLOOP_CREATE_WORKBS, m_side.get());
        m_master.Route(AIMLOOP_SYN_DB, m_side.get());
        m_master.Route(SYNDBMLOOP_ADDMONITOR, m_syn.get());
    }
    void TearDown() override
    {
        m_syn.reset();
        m_side.reset();
        if (m_app)
            m_app->Shutdown();
        EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
    }

    bool fetchTree()
    {
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = {L"", L"", "127.0.0.1"};
        return m_master.SendMessage(CDB_ASK_TREE, 0, request);
    }
    QTreeWidgetItem* item(DVSheet_DBTreeDiag& dialog, const std::vector<QString>& path)
    {
        return TreeItems::At(dialog.Tree(), path);
    }
    bool doubleClick(DVSheet_DBTreeDiag& dialog, const std::vector<QString>& path)
    {
        QTreeWidgetItem* target = item(dialog, path);
        if (target == nullptr)
            return false;
        dialog.Tree()->setCurrentItem(target);
        dialog.OnDoubleClick();
        return true;
    }
    std::vector<std::wstring> bookNames()
    {
        Ref<Workbooks> books = m_app->GetWorkbooks().value;
        std::vector<std::wstring> names;
        for (int32_t i = 1; i <= books->Count().value; ++i)
            names.push_back(books->Item(i).value->Name().value);
        return names;
    }
    Grid used(const std::wstring& sheet) { return SheetGrid::UsedCells(m_app.get(), LOCAL, sheet); }
    // Waits for the relay's line of a content answer from the source host
    // after `from`; how many there are from there on.
    std::size_t sourceAnswersSince(std::size_t from)
    {
        const std::string answer =
            "Receive input message MES_AI_CONTENT from message queue " + std::to_string(s_source->Id());
        RelayHostsRig::Child& relay = RelayHostsRig::Get().Relay();
        if (relay.WaitLine(from, [&](const std::string& line) { return line == answer; }) < 0)
            return 0;
        const std::vector<std::string> lines = relay.Lines();
        return static_cast<std::size_t>(std::count(lines.begin() + static_cast<long>(from), lines.end(), answer));
    }

    static RelayHostsRig::Host* s_source;
    static int s_port;

    QTemporaryDir m_dir;
    std::string m_base;
    RecordingLoop m_master;
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    ClientDBTree m_tree{1};
    DVClientDBMLoop m_cdb{&m_tree, m_sheet.get(), &m_master};
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_AIMLoop> m_side;
    std::unique_ptr<DVSheet_SynDBMLoop> m_syn;
};

RelayHostsRig::Host* DVSheet_DBTreeDiagFlow::s_source = nullptr;
int DVSheet_DBTreeDiagFlow::s_port = 0;

TEST_F(DVSheet_DBTreeDiagFlow, ADoubleClickMakesWritesAndWatchesTheCopy)
{
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    // The server's workbooks, each with its sheets.
    ASSERT_NE(item(dialog, {SERVER, QString::fromStdWString(REMOTE)}), nullptr);
    EXPECT_EQ(item(dialog, {SERVER, QString::fromStdWString(REMOTE)})->childCount(), 2);

    const std::size_t before = RelayHostsRig::Get().Relay().LineCount();
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QString::fromStdWString(REMOTE), QStringLiteral("小表")}));
    EXPECT_EQ(sourceAnswersSince(before), 1u);
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"浦发银行"}}));
    struct stat st;
    EXPECT_EQ(::stat(m_side->Operator().Copies().PathOf(LOCAL).c_str(), &st), 0);
    ASSERT_EQ(m_syn->Entries().size(), 1u);
    EXPECT_EQ(m_syn->Entries()[0].second, LOCAL);

    // Fetched twice: created once, written twice (the source's change shows).
    ASSERT_TRUE(s_source->Show("行情表.dvbook", "小表", "代码\t名称\n600000\t改了\n"));
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QString::fromStdWString(REMOTE), QStringLiteral("小表")}));
    EXPECT_EQ(bookNames(), (std::vector<std::wstring>{LOCAL}));
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"改了"}}));
    EXPECT_EQ(m_syn->Entries().size(), 1u);
    ASSERT_TRUE(s_source->Show("行情表.dvbook", "小表", "代码\t名称\n600000\t浦发银行\n"));

    // Servers and workbooks do nothing.
    const std::size_t sent = m_master.Messages().size();
    for (const auto& path : std::vector<std::vector<QString>>{{SERVER}, {SERVER, QString::fromStdWString(REMOTE)}})
        ASSERT_TRUE(doubleClick(dialog, path));
    EXPECT_EQ(m_master.Messages().size(), sent);
}

TEST_F(DVSheet_DBTreeDiagFlow, AFailedFetchShowsItsBoxAndChangesNothing)
{
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    m_cdb.TEST_SetServicePort(TestSupport::FreeLoopbackPort());  // the service out of reach
    QStringList boxes;
    DVSheetBox::Scope seen([&](const QString& title, const QString& text) { boxes << title + QLatin1Char('|') + text; });
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QString::fromStdWString(REMOTE), QStringLiteral("第二")}));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("出错|获取数据失败！")});
    EXPECT_TRUE(bookNames().empty());
    EXPECT_TRUE(m_syn->Entries().empty());
    EXPECT_EQ(m_master.Count(AIMLOOP_CREATE_WORKBS), 0u);
}

TEST_F(DVSheet_DBTreeDiagFlow, HostileNamesWriteOnlyInsideThePrivateFolder)
{
    FormServiceFixture service;
    TestSupport::AddHostileBooks(service);
    service.AddBook(L"空.dvbook");  // no spreadsheet holds a workbook without worksheets
    ASSERT_TRUE(service.Start(0));
    m_cdb.TEST_SetServicePort(service.Port());
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    // A workbook without sheets is a leaf, and a double click on it does nothing.
    ASSERT_NE(item(dialog, {SERVER, QStringLiteral("空.dvbook")}), nullptr);
    EXPECT_EQ(item(dialog, {SERVER, QStringLiteral("空.dvbook")})->childCount(), 0);
    const std::size_t sent = m_master.Messages().size();
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QStringLiteral("空.dvbook")}));
    EXPECT_EQ(m_master.Messages().size(), sent);

    std::set<std::string> outsideBefore;
    listTree(m_dir.path().toStdString(), "", &outsideBefore);
    int acted = 0;
    for (const std::wstring& name : TestSupport::HostileNames()) {
        SCOPED_TRACE(QString::fromStdWString(name).toStdString());
        // A hostile workbook, then a hostile sheet of a plain one.
        const std::vector<std::vector<QString>> paths = {
            {SERVER, QString::fromStdWString(name), QStringLiteral("表")},
            {SERVER, QStringLiteral("book.xls"), QString::fromStdWString(name)},
        };
        for (const auto& path : paths) {
            if (!doubleClick(dialog, path))
                continue;   // a name the tree reply could not carry
            ++acted;
            // Whatever was made is one file directly in the private folder.
            std::set<std::string> now;
            listTree(m_dir.path().toStdString(), "", &now);
            for (const std::string& entry : now) {
                if (outsideBefore.count(entry))
                    continue;
                const std::string copies = m_side->Operator().Copies().Path().substr(m_dir.path().size());
                ASSERT_EQ(entry.rfind(copies + "/", 0), 0u) << entry;
                EXPECT_EQ(entry.find('/', copies.size() + 1), std::string::npos) << entry;
            }
        }
    }
    // Most names reach the tree and make a copy under a safe name.
    EXPECT_GE(acted, 10);
    EXPECT_GE(bookNames().size(), 5u);
    std::ifstream canary(m_dir.path().toStdString() + "/canary");
    std::string text;
    canary >> text;
    EXPECT_EQ(text, "untouched");

    // Closing each copy forgets exactly its entries.
    for (const std::wstring& local : bookNames()) {
        const std::size_t before = m_syn->Entries().size();
        std::size_t mine = 0;
        for (const auto& entry : m_syn->Entries())
            mine += entry.second == local;
        ClientDBRequest* closed = PayloadPool<ClientDBRequest>().Acquire();
        *closed = {local, L"", ""};
        EXPECT_TRUE(m_syn->SendMessage(AIMLOOP_WORKBOOK_CLOSE, 0, closed));
        EXPECT_EQ(m_syn->Entries().size(), before - mine);
    }
    EXPECT_TRUE(m_syn->Entries().empty());
}

} // namespace

} // namespace DVSheet_DBTreeDiagFlow_test
