// The tree dialog over the real loops in one process: the tree fetched from
// the tests' form service, a double click that makes, writes and watches the
// local copy (created once, written at each double click), a failed fetch,
// and hostile remote names that write nothing outside the private folder.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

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
#include "SheetGrid.h"
#include "SheetModel.h"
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
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_base = m_dir.path().toStdString() + "/base";
        ASSERT_EQ(::mkdir(m_base.c_str(), 0700), 0);
        std::ofstream(m_dir.path().toStdString() + "/canary") << "untouched";
        m_service.AddSheet(REMOTE, L"小表", {{L"代码", L"名称"}, {L"600000", L"浦发银行"}});
        m_service.AddSheet(REMOTE, L"第二", {{L"x"}});
        m_service.AddBook(L"空.dvbook");
        ASSERT_TRUE(m_service.Start(0));
        m_cdb.TEST_SetServicePort(m_service.Port());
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
        m_app->Shutdown();
        m_service.Stop();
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

    QTemporaryDir m_dir;
    std::string m_base;
    FormServiceFixture m_service;
    RecordingLoop m_master;
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    ClientDBTree m_tree{1};
    DVClientDBMLoop m_cdb{&m_tree, m_sheet.get(), &m_master};
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_AIMLoop> m_side;
    std::unique_ptr<DVSheet_SynDBMLoop> m_syn;
};

TEST_F(DVSheet_DBTreeDiagFlow, ADoubleClickMakesWritesAndWatchesTheCopy)
{
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    // The server's workbooks in order, each with its sheets; one without sheets is a leaf.
    ASSERT_NE(item(dialog, {SERVER, QStringLiteral("空.dvbook")}), nullptr);
    EXPECT_EQ(item(dialog, {SERVER, QStringLiteral("空.dvbook")})->childCount(), 0);
    ASSERT_NE(item(dialog, {SERVER, QString::fromStdWString(REMOTE)}), nullptr);
    EXPECT_EQ(item(dialog, {SERVER, QString::fromStdWString(REMOTE)})->childCount(), 2);

    const int before = m_service.Requests();
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QString::fromStdWString(REMOTE), QStringLiteral("小表")}));
    EXPECT_EQ(m_service.Requests(), before + 1);
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"浦发银行"}}));
    struct stat st;
    EXPECT_EQ(::stat(m_side->Operator().Copies().PathOf(LOCAL).c_str(), &st), 0);
    ASSERT_EQ(m_syn->Entries().size(), 1u);
    EXPECT_EQ(m_syn->Entries()[0].second, LOCAL);

    // Fetched twice: created once, written twice (the service's change shows).
    m_service.Stop();
    m_service.AddSheet(REMOTE, L"小表", {{L"代码", L"名称"}, {L"600000", L"改了"}});
    ASSERT_TRUE(m_service.Start(0));
    m_cdb.TEST_SetServicePort(m_service.Port());
    ASSERT_TRUE(doubleClick(dialog, {SERVER, QString::fromStdWString(REMOTE), QStringLiteral("小表")}));
    EXPECT_EQ(bookNames(), (std::vector<std::wstring>{LOCAL}));
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"改了"}}));
    EXPECT_EQ(m_syn->Entries().size(), 1u);

    // Servers and workbooks do nothing, the leaf workbook neither.
    const std::size_t sent = m_master.Messages().size();
    for (const auto& path : std::vector<std::vector<QString>>{
             {SERVER}, {SERVER, QString::fromStdWString(REMOTE)}, {SERVER, QStringLiteral("空.dvbook")}})
        ASSERT_TRUE(doubleClick(dialog, path));
    EXPECT_EQ(m_master.Messages().size(), sent);
}

TEST_F(DVSheet_DBTreeDiagFlow, AFailedFetchShowsItsBoxAndChangesNothing)
{
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();
    m_service.Stop();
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
    m_service.Stop();
    TestSupport::AddHostileBooks(m_service);
    ASSERT_TRUE(m_service.Start(0));
    m_cdb.TEST_SetServicePort(m_service.Port());
    ASSERT_TRUE(fetchTree());
    DVSheet_DBTreeDiag dialog(&m_master, &m_tree, m_sheet.get(), nullptr);
    dialog.show();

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
