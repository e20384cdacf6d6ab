// A synchronised sheet end to end in one process: the master routes the
// fetch to the client-database loop against the tests' form service, the
// copy's creation and rewrite to the worksheet side, and the entry to the
// synchronisation loop; then the ticks follow the service's changes, rewrite
// nothing while it is down, and closes forget exactly their entries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_SynDBMLoop.h"
#include "FormServiceFixture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "SheetGrid.h"
#include "SheetModel.h"

namespace SheetSynchronisation_test {

namespace {

using namespace sheetapp;
using Grid = std::vector<std::vector<std::wstring>>;
using TestSupport::FormServiceFixture;

const std::wstring REMOTE = L"行情表.dvbook";
const std::wstring LOCAL = L"行情表.dvbook@127_0_0_1.xls";

class SheetSynchronisationFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_service.AddSheet(REMOTE, L"小表", {{L"代码", L"名称"}, {L"600000", L"浦发银行"}, {L"600001", L"末行"}});
        m_service.AddSheet(REMOTE, L"第二", {{L"x"}});
        ASSERT_TRUE(m_service.Start(0));
        m_cdb.TEST_SetServicePort(m_service.Port());
        m_app = CreateApplication();
        m_side = std::make_unique<DVSheet_AIMLoop>(&m_master, m_app.get(), m_sheet.get(), [] { return nullptr; },
                                                   m_dir.path().toStdString());
        m_syn = std::make_unique<DVSheet_SynDBMLoop>(&m_master, m_sheet.get());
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

    ClientDBRequest* request(const std::wstring& sheet)
    {
        ClientDBRequest* r = PayloadPool<ClientDBRequest>().Acquire();
        *r = {REMOTE, sheet, "127.0.0.1"};
        return r;
    }
    // What the synchronise dialog does after a double click on a sheet.
    bool synchronise(const std::wstring& sheet)
    {
        m_sheet->LockRequest();
        bool ok = m_master.SendMessage(CDB_ASK_CONTENT, 0, request(sheet)) &&
                  m_master.SendMessage(AIMLOOP_CREATE_WORKBS, 0, request(sheet)) &&
                  m_master.SendMessage(AIMLOOP_SYN_DB, 0, nullptr);
        if (ok)
            ok = m_master.SendMessage(SYNDBMLOOP_ADDMONITOR, 0, request(sheet));
        m_sheet->UnlockRequest();
        return ok;
    }
    void tick() { EXPECT_TRUE(m_syn->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr)); }
    int copies()
    {
        Ref<Workbooks> books = m_app->GetWorkbooks().value;
        int found = 0;
        for (int32_t i = 1; i <= books->Count().value; ++i)
            found += books->Item(i).value->Name().value == LOCAL;
        return found;
    }
    Grid used(const std::wstring& sheet) { return SheetGrid::UsedCells(m_app.get(), LOCAL, sheet); }
    void restartWith(const Grid& cells)
    {
        m_service.Stop();
        m_service.AddSheet(REMOTE, L"小表", cells);
        ASSERT_TRUE(m_service.Start(0));
        m_cdb.TEST_SetServicePort(m_service.Port());
    }

    int argc = 1;
    char name[32] = "SheetSynchronisation_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_qt{argc, argv};
    QTemporaryDir m_dir;
    FormServiceFixture m_service;
    RecordingLoop m_master;
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    ClientDBTree m_tree{1};
    DVClientDBMLoop m_cdb{&m_tree, m_sheet.get(), &m_master};
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_AIMLoop> m_side;
    std::unique_ptr<DVSheet_SynDBMLoop> m_syn;
};

TEST_F(SheetSynchronisationFlow, CopiesFollowTheServiceUntilClosed)
{
    ASSERT_TRUE(synchronise(L"小表"));
    ASSERT_TRUE(synchronise(L"小表"));  // a second creation selects it
    EXPECT_EQ(copies(), 1);
    struct stat st;
    EXPECT_EQ(::stat(m_side->Operator().Copies().PathOf(LOCAL).c_str(), &st), 0);
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"浦发银行"}, {L"600001", L"末行"}}));
    EXPECT_EQ(m_syn->Entries().size(), 1u);

    // A cell changed, one emptied, a row removed: the next tick shows it.
    restartWith({{L"代码", L""}, {L"600000", L"改了"}});
    tick();
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L""}, {L"600000", L"改了"}}));

    // With the service down ticks rewrite nothing; the first after its return does.
    m_service.Stop();
    restartWith({{L"新"}});
    m_service.Stop();
    tick();
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L""}, {L"600000", L"改了"}}));
    ASSERT_TRUE(m_service.Start(0));
    m_cdb.TEST_SetServicePort(m_service.Port());
    tick();
    EXPECT_EQ(used(L"小表"), (Grid{{L"新"}}));

    // A second sheet joins the same local workbook.
    ASSERT_TRUE(synchronise(L"第二"));
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(used(L"第二"), (Grid{{L"x"}}));
    EXPECT_EQ(m_syn->Entries().size(), 2u);

    // Closing the local sheet, then the workbook, removes exactly their entries.
    ClientDBRequest* closed = PayloadPool<ClientDBRequest>().Acquire();
    *closed = {LOCAL, L"第二", ""};
    EXPECT_TRUE(m_syn->SendMessage(AIMLOOP_WORKSHEET_CLOSE, 0, closed));
    ASSERT_EQ(m_syn->Entries().size(), 1u);
    EXPECT_EQ(m_syn->Entries()[0].first.sheet, L"小表");
    closed = PayloadPool<ClientDBRequest>().Acquire();
    *closed = {LOCAL, L"", ""};
    EXPECT_TRUE(m_syn->SendMessage(AIMLOOP_WORKBOOK_CLOSE, 0, closed));
    EXPECT_TRUE(m_syn->Entries().empty());
}

} // namespace

} // namespace SheetSynchronisation_test
