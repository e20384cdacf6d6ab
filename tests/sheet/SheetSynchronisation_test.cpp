// A synchronised sheet end to end: the master routes the fetch to the
// client-database loop against a form service, the copy's creation and
// rewrite to the worksheet side, and the entry to the synchronisation loop;
// then the ticks follow the source's changes, rewrite nothing while the
// service is out of reach, and closes forget exactly their entries. The
// service is the relay program, whose sheet host holds the source workbooks
// and is edited through its script (RelayHostsRig.h: started once for the
// program); the outage points the client loop at a closed port. Once with
// the loops in one process around a recording master, once over the
// add-in's master loop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVClientDBMLoop.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_SynDBMLoop.h"
#include "DVSheet_TimerDiag.h"
#include "FormServiceFixture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "RelayHostsRig.h"
#include "SheetGrid.h"
#include "SheetModel.h"
#include "TestSupport.h"

namespace SheetSynchronisation_test {

namespace {

using namespace sheetapp;
using Grid = std::vector<std::vector<std::wstring>>;
const std::wstring REMOTE = L"行情表.dvbook";
const std::wstring LOCAL = L"行情表.dvbook@127_0_0_1.xls";
const Grid SMALL = {{L"代码", L"名称"}, {L"600000", L"浦发银行"}, {L"600001", L"末行"}};

// The source workbooks in a sheet host of the relay, made once for the
// program; null (and the rig's error) when it could not start.
RelayHostsRig::Host* sourceHost()
{
    static RelayHostsRig::Host* const host = [] {
        RelayHostsRig::Rig& rig = RelayHostsRig::Get();
        return rig.Ready() ? rig.AddHost("sync", {{"行情表.dvbook", {{"小表", TestSupport::SheetTsv(SMALL)}, {"第二", "x\n"}}},
                                                  {"持仓.dvbook", {{"持仓", "600000\t100\n"}}}})
                           : nullptr;
    }();
    return host;
}

// The source sheet changes in the host.
void writeSource(const std::wstring& book, const std::wstring& sheet, const Grid& cells)
{
    ASSERT_TRUE(sourceHost()->Show(CodePage::WideToUTF8(book), CodePage::WideToUTF8(sheet), TestSupport::SheetTsv(cells)));
}

// The sources as each test starts.
void resetSources()
{
    ASSERT_NE(sourceHost(), nullptr) << RelayHostsRig::Get().Error();
    writeSource(REMOTE, L"小表", SMALL);
    writeSource(REMOTE, L"第二", {{L"x"}});
    writeSource(L"持仓.dvbook", L"持仓", {{L"600000", L"100"}});
}

class SheetSynchronisationFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        resetSources();
        if (HasFatalFailure())
            return;
        StartService();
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
        if (m_app)
            m_app->Shutdown();
        EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
    }
    // The service out of the loop's reach, and back.
    void StopService() { m_cdb.TEST_SetServicePort(TestSupport::FreeLoopbackPort()); }
    void StartService() { m_cdb.TEST_SetServicePort(RelayHostsRig::Get().Port()); }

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

    int argc = 1;
    char name[32] = "SheetSynchronisation_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_qt{argc, argv};
    QTemporaryDir m_dir;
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
    EXPECT_EQ(used(L"小表"), SMALL);
    EXPECT_EQ(m_syn->Entries().size(), 1u);

    // A cell changed, one emptied, a row removed: the next tick shows it.
    writeSource(REMOTE, L"小表", {{L"代码", L""}, {L"600000", L"改了"}});
    tick();
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L""}, {L"600000", L"改了"}}));

    // With the service out of reach ticks rewrite nothing; the first after its return does.
    StopService();
    writeSource(REMOTE, L"小表", {{L"新"}});
    tick();
    EXPECT_EQ(used(L"小表"), (Grid{{L"代码", L""}, {L"600000", L"改了"}}));
    StartService();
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

constexpr int PROGRAM_WAIT_MS = 20000;  // bounds a failure only
const std::wstring HOLDINGS = L"持仓.dvbook";
const std::wstring HOLDINGS_LOCAL = L"持仓.dvbook@127_0_0_1.xls";

// The add-in's master loop with all its loops against the relay.
class SheetSynchronisationOverMaster : public ::testing::Test
{
protected:
    // The source sheet changes in the host.
    static void WriteSheet(const std::wstring& book, const std::wstring& sheet, const Grid& cells)
    {
        writeSource(book, sheet, cells);
    }
    // The service out of the loop's reach, and back.
    void StopService() { m_loop->TEST_ClientDB().TEST_SetServicePort(TestSupport::FreeLoopbackPort()); }
    void StartService() { m_loop->TEST_ClientDB().TEST_SetServicePort(RelayHostsRig::Get().Port()); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        resetSources();
        if (HasFatalFailure())
            return;
        m_app = CreateApplication();
        m_loop = std::make_unique<DVSheet_MMLoop>(m_app.get(), &m_tree, m_sheet.get(), m_dir.path().toStdString());
        StartService();
        ASSERT_TRUE(m_loop->Start());
    }
    void TearDown() override
    {
        if (!m_loop)
            return;
        EXPECT_TRUE(m_loop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        m_loop->Stop();
        m_loop.reset();
        m_app->Shutdown();
        EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
    }

    ClientDBRequest* request(const std::wstring& book, const std::wstring& sheet)
    {
        ClientDBRequest* r = PayloadPool<ClientDBRequest>().Acquire();
        *r = {book, sheet, "127.0.0.1"};
        return r;
    }
    // The synchronise dialog's sequence, every step through the master.
    bool synchronise(const std::wstring& book, const std::wstring& sheet)
    {
        m_sheet->LockRequest();
        bool ok = m_loop->SendMessage(CDB_ASK_CONTENT, 0, request(book, sheet)) &&
                  m_loop->SendMessage(AIMLOOP_CREATE_WORKBS, 0, request(book, sheet)) &&
                  m_loop->SendMessage(AIMLOOP_SYN_DB, 0, nullptr);
        if (ok)
            ok = m_loop->SendMessage(SYNDBMLOOP_ADDMONITOR, 0, request(book, sheet));
        m_sheet->UnlockRequest();
        return ok;
    }
    void tick() { EXPECT_TRUE(m_loop->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr)); }
    int copiesNamed(const std::wstring& local)
    {
        Ref<Workbooks> books = m_app->GetWorkbooks().value;
        int found = 0;
        for (int32_t i = 1; i <= books->Count().value; ++i)
            found += books->Item(i).value->Name().value == local;
        return found;
    }
    Grid used(const std::wstring& local, const std::wstring& sheet)
    {
        return SheetGrid::UsedCells(m_app.get(), local, sheet);
    }
    int32_t sheetCountOf(const std::wstring& local)
    {
        return m_app->GetWorkbooks().value->ItemByName(local).value->GetWorksheets().value->Count().value;
    }
    std::wstring activeSheetOf(const std::wstring& local)
    {
        Ref<Workbook> book = m_app->GetWorkbooks().value->ItemByName(local).value;
        return book ? book->GetActiveSheet().value->Name().value : L"<no workbook>";
    }
    std::vector<std::wstring> entrySheets()
    {
        std::vector<std::wstring> sheets;
        for (const auto& entry : m_loop->TEST_Synchronisation().Entries())
            sheets.push_back(entry.first.database + L"/" + entry.first.sheet);
        return sheets;
    }
    // Posts a close as the application's events do; true once the entries
    // are the expected ones.
    bool closeAndWait(int code, const std::wstring& local, const std::wstring& sheet,
                      const std::vector<std::wstring>& left)
    {
        ClientDBRequest* closed = PayloadPool<ClientDBRequest>().Acquire();
        *closed = {local, sheet, ""};
        m_loop->PostMessage(code, 0, closed);
        for (int waited = 0; waited < PROGRAM_WAIT_MS && entrySheets() != left; ++waited)
            ::usleep(1000);
        return entrySheets() == left;
    }


    int argc = 1;
    char name[32] = "SheetSynchronisation_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication m_qt{argc, argv};
    QTemporaryDir m_dir;
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_MMLoop> m_loop;
};


TEST_F(SheetSynchronisationOverMaster, CopiesFollowTheRelaysHostUntilClosed)
{
    ASSERT_TRUE(synchronise(REMOTE, L"小表"));
    ASSERT_TRUE(synchronise(REMOTE, L"小表"));  // a second creation selects it
    EXPECT_EQ(copiesNamed(LOCAL), 1);
    const LocalCopyFolder& folder = m_loop->TEST_WorksheetSide().Operator().Copies();
    struct stat st;
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::u8path(folder.Path()).parent_path(), std::filesystem::u8path(m_dir.path().toStdString()));
    EXPECT_EQ(::stat(folder.PathOf(LOCAL).c_str(), &st), 0);
    EXPECT_EQ(used(LOCAL, L"小表"), (Grid{{L"代码", L"名称"}, {L"600000", L"浦发银行"}, {L"600001", L"末行"}}));
    EXPECT_EQ(entrySheets(), std::vector<std::wstring>{REMOTE + L"/小表"});

    // The files change: a cell changed, one emptied, a row removed.
    WriteSheet(REMOTE, L"小表", {{L"代码", L""}, {L"600000", L"改了"}});
    tick();
    EXPECT_EQ(used(LOCAL, L"小表"), (Grid{{L"代码", L""}, {L"600000", L"改了"}}));

    // The same through the timer on this (the application) thread.
    WriteSheet(REMOTE, L"小表", {{L"代码", L"时钟"}});
    {
        DVSheet_TimerDiag timer(m_loop.get());
        timer.TEST_SetPeriod(10);
        const Grid expected{{L"代码", L"时钟"}};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PROGRAM_WAIT_MS);
        while (std::chrono::steady_clock::now() < end && used(LOCAL, L"小表") != expected)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(used(LOCAL, L"小表"), expected);
    }

    // With the service out of reach ticks rewrite nothing; the first after its return does.
    StopService();
    WriteSheet(REMOTE, L"小表", {{L"新"}});
    tick();
    tick();
    EXPECT_EQ(used(LOCAL, L"小表"), (Grid{{L"代码", L"时钟"}}));
    StartService();
    tick();
    EXPECT_EQ(used(LOCAL, L"小表"), (Grid{{L"新"}}));

    // A second sheet joins the same local workbook; another workbook has its own.
    ASSERT_TRUE(synchronise(REMOTE, L"第二"));
    EXPECT_EQ(copiesNamed(LOCAL), 1);
    EXPECT_EQ(used(LOCAL, L"第二"), (Grid{{L"x"}}));
    EXPECT_EQ(activeSheetOf(LOCAL), L"第二");
    const int32_t sheets = sheetCountOf(LOCAL);
    ASSERT_TRUE(synchronise(REMOTE, L"小表"));  // selects the sheet again, adds nothing
    EXPECT_EQ(activeSheetOf(LOCAL), L"小表");
    EXPECT_EQ(sheetCountOf(LOCAL), sheets);
    ASSERT_TRUE(synchronise(HOLDINGS, L"持仓"));
    EXPECT_EQ(copiesNamed(HOLDINGS_LOCAL), 1);
    EXPECT_EQ(used(HOLDINGS_LOCAL, L"持仓"), (Grid{{L"600000", L"100"}}));
    // Set order: address, workbook, sheet (U+6301 before U+884C).
    ASSERT_EQ(entrySheets(), (std::vector<std::wstring>{HOLDINGS + L"/持仓", REMOTE + L"/小表", REMOTE + L"/第二"}));

    // Closing the local sheet, then the workbook, removes exactly their entries.
    EXPECT_TRUE(closeAndWait(AIMLOOP_WORKSHEET_CLOSE, LOCAL, L"第二", {HOLDINGS + L"/持仓", REMOTE + L"/小表"}));
    EXPECT_TRUE(closeAndWait(AIMLOOP_WORKBOOK_CLOSE, LOCAL, L"", {HOLDINGS + L"/持仓"}));
    // The remaining entry still follows its source.
    WriteSheet(HOLDINGS, L"持仓", {{L"600000", L"200"}});
    tick();
    EXPECT_EQ(used(HOLDINGS_LOCAL, L"持仓"), (Grid{{L"600000", L"200"}}));
}

} // namespace

} // namespace SheetSynchronisation_test
