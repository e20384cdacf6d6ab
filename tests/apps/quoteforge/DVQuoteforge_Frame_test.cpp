// The simulator's window over its real loops on a small demo folder (and a
// fund, whose prices show three decimals): the first security, start times,
// moving through the Shanghai list, the quick search keys, day-bar edits
// reaching what is served, drawn curves applied with their averages, and the
// refusals (boxes through DV_TEST_BOX_LOG).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>

#include "DVGeneralInfoHolder.h"
#include "DVKBGhost.h"
#include "DVKEditDialog.h"
#include "DVKJumpDateDiag.h"
#include "DVLogPage.h"
#include "DVQuoteforge_Frame.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTDXTransport.h"
#include "DVTradeTimeHolder.h"
#include "DVTSPAQuantity.h"
#include "DVVSDataBase.h"
#include "DVVSQuoteMLoop.h"
#include "DVVSServer.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "QuoteTestSupport.h"
#include "Quoteforge_MMLoop.h"
#include "RepositoryFiles.h"
#include "StockDemoFolder.h"
#include "StockReplies.h"
#include "StockRequests.h"
#include "TSPChartMath.h"
#include "TestSupport.h"
#include "UserConfig.h"
#include "VSStartTimeInputDiag.h"
#include "WidgetTestSupport.h"

namespace DVQuoteforge_Frame_test {

namespace {

using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

const SecurityID_t SZ1(SZ, "000001");
// A kind whose prices show three decimals.
const SecurityID_t FUND(SZ, "159901");

bool exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Today's time-share of a security as the terminal asks it (command 29) over
// its local connection; false when nothing answered or the reply is bad.
bool AskTimeShare(const SecurityID_t& id, std::list<TSPData_t>& points)
{
    // One client at a time: the port probe's session ends first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DVTDXTransport transport(nullptr, nullptr);
    transport.SetPort(Quoteforge_MMLoop::ListenPort());
    if (!transport.ConnectLocal())
        return false;
    const std::vector<uint8_t> reply = QuoteTest::Exchange(transport, QuoteTest::TimeShareRequest(id));
    transport.Disconnect();
    return StockReplies::ParseTSPReply(reply.data(), reply.size(), false, points);
}

class FrameOnDemo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_appDir = std::wstring(m_dir.path().begin(), m_dir.path().end());
        std::string error;
        std::vector<GeneralInfo> securities = StockDemo::DemoSecurities();
        securities.push_back(QuoteTest::Info(FUND.market, FUND.code, ETFFUND, L"深市演示基金"));
        securities.back().volumeBase = 1000;
        ASSERT_TRUE(StockDemo::WriteAppFolder(m_appDir, securities, error)) << error;
        setenv("DV_TEST_BOX_LOG", m_dir.file("boxes.log").c_str(), 1);
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(TestSupport::FreeLoopbackPort()).c_str(), 1);
        g_GlobalConfig.SetAppDir(m_appDir);
        g_GlobalConfig.SetUserConfig(&m_userConfig);
        g_GlobalConfig.SetKLUDate_Stock(StockDemo::TRADE_DATE);
        g_GlobalConfig.SetTSPLUDate_Stock(StockDemo::TRADE_DATE);
        g_GlobalConfig.SetPinyinTable(&m_pinyin);
        g_GlobalConfig.SetTradeTimeHolder(&m_tradeTime);
        m_holder = std::make_unique<DVGeneralInfoHolder>(m_appDir);
        m_pool = std::make_unique<DVSecurityPool>(m_holder.get(), nullptr, nullptr);
        // Deleted by the GUI loop on PROGRAM_EXIT.
        m_frame = new DVQuoteforge_Frame(m_appDir, m_pool.get(), m_holder.get());
        m_master = std::make_unique<Quoteforge_MMLoop>(m_appDir, m_pool.get(), nullptr, m_holder.get(), m_frame);
        m_frame->SetMMLoop(m_master.get());
        m_master->Start();
        ASSERT_TRUE(m_master->SendMessage(INIT_RUN_VSQUOTE, 0, nullptr));
        m_master->SendMessage(FILLER_INIT_EDK, 0, nullptr);
        m_master->SendMessage(FILLER_INIT_EDTSP, 0, nullptr);
        m_master->SendMessage(INIT_RUN_VSGUI, 0, nullptr);
        m_frame->LoadFirstSecurity();
        m_frame->resize(900, 600);
        m_frame->show();
    }

    void TearDown() override
    {
        if (m_master) {
            m_master->SendMessage(PROGRAM_EXIT, 0, nullptr);
            m_master->Stop();
            m_master.reset();
        }
        m_pool.reset();
        m_holder.reset();
        g_GlobalConfig.SetPinyinTable(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        g_GlobalConfig.SetUserConfig(nullptr);
        unsetenv("DV_TEST_BOX_LOG");
        unsetenv("DV_LOCAL_QUOTE_PORT");
    }

    std::vector<std::string> Boxes() const
    {
        return exists(m_dir.file("boxes.log")) ? TestSupport::ReadLines(m_dir.file("boxes.log"))
                                               : std::vector<std::string>();
    }
    std::string Path(const std::string& relative) const { return m_dir.path() + relative; }
    DVVSDataBase& Market() { return m_master->QuoteLoop()->GetServer().GetDataBase(); }
    SecurityID_t Shown() const { return m_frame->CurrentSecurity()->GetSecurityID(); }
    DVTSPAQuantity* Chart() const { return static_cast<DVTSPAQuantity*>(m_frame->TSPPage()->TimeShareChart()); }

    // Started from the menu at `minute` with the clock standing (it moves by
    // Tick only), once its port answers.
    bool ServeFrom(int minute)
    {
        Market().TEST_PauseClock();
        if (!m_frame->SetStartTime(minute))
            return false;
        m_frame->StartServer_SLOT();
        return TestSupport::WaitForPort(Quoteforge_MMLoop::ListenPort(), 5000) &&
               TestSupport::PollUntil([&] { return Market().Now().minute == minute; }, 5000);
    }
    // Five simulated seconds per step.
    void Tick(int steps)
    {
        for (int i = 0; i < steps; ++i)
            Market().Tick();
    }

    TestSupport::TempDir m_dir;
    std::wstring m_appDir;
    UserConfig m_userConfig;
    PinyinTable m_pinyin;
    DVTradeTimeHolder m_tradeTime;
    std::unique_ptr<DVGeneralInfoHolder> m_holder;
    std::unique_ptr<DVSecurityPool> m_pool;
    DVQuoteforge_Frame* m_frame = nullptr;
    std::unique_ptr<Quoteforge_MMLoop> m_master;
};

TEST_F(FrameOnDemo, OpensOnTheFirstSecuritysTimeShareWithTheActionsOfThatMode)
{
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Quoteforge"));
    EXPECT_EQ(Shown(), SZ1);
    EXPECT_EQ(m_frame->TSPPage()->Mode(), 1);
    EXPECT_EQ(m_frame->menuBar()->actions().size(), 3);
    EXPECT_EQ(m_frame->StartTime(), 570);
    struct Expected
    {
        const char* text;
        bool enabled;
    };
    const Expected timeShare[] = {{"Set STime", true}, {"Start Sever", true}, {"Stop Server", false},
                                  {"&Quit", true},     {"JP Date", false},    {"Edit K", false},
                                  {"MF Price", true},  {"Apply Ed", false},   {"Abandon MF", false},
                                  {"Recover AT", true}};
    for (const Expected& e : timeShare)
        EXPECT_EQ(m_frame->Action(QString::fromUtf8(e.text))->isEnabled(), e.enabled) << e.text;
    // F5: the K-line chart, and the K edits with it.
    QTest::keyClick(m_frame->TSPPage(), Qt::Key_F5);
    EXPECT_EQ(m_frame->TSPPage()->Mode(), 0);
    EXPECT_TRUE(m_frame->Action(QStringLiteral("Edit K"))->isEnabled());
    EXPECT_FALSE(m_frame->Action(QStringLiteral("MF Price"))->isEnabled());
}

TEST_F(FrameOnDemo, TakesStartTimesInTheTradingHoursOnly)
{
    for (const int minute : {570, 690, 780, 900})
        EXPECT_TRUE(m_frame->SetStartTime(minute)) << minute;
    for (const int minute : {0, 569, 720, 779, 901})
        EXPECT_FALSE(m_frame->SetStartTime(minute)) << minute;
    EXPECT_EQ(m_frame->StartTime(), 900);

    // Through the dialog as the user does: 12:00 refused with the box.
    auto typeTime = [](const char* text) {
        return [text](QWidget* w) {
            auto* dialog = qobject_cast<VSStartTimeInputDiag*>(w);
            ASSERT_NE(dialog, nullptr);
            WidgetTestSupport::TypeInto(dialog->findChild<QLineEdit*>(), QString::fromUtf8(text));
            WidgetTestSupport::ButtonOf(*dialog, "Sure")->click();
        };
    };
    {
        ModalAnswer answer(typeTime("12-00"));
        m_frame->SetStartTime_SLOT();
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(m_frame->StartTime(), 900);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Start time wrong\tStart time should be in 9:30-11:30 or 13:00-15:00!"}));
    {
        ModalAnswer answer(typeTime("11-30"));
        m_frame->SetStartTime_SLOT();
    }
    EXPECT_EQ(m_frame->StartTime(), 690);
}

TEST_F(FrameOnDemo, PreviousAndNextWrapInTheShanghaiList)
{
    QTest::keyClick(m_frame, Qt::Key_F3);
    ASSERT_EQ(Shown(), SecurityID_t(SH, "999999"));
    const std::vector<GeneralInfo> table = m_holder->LockTableA(__FILE__, __LINE__);
    m_holder->UnlockTableA(__FILE__, __LINE__);
    ASSERT_GE(table.size(), 3u);
    ASSERT_EQ(table.back().code, "999999");  // sorted by code: the index comes last
    m_frame->SecurityChange_SLOT(1);
    EXPECT_EQ(Shown().code, table.front().code);
    m_frame->SecurityChange_SLOT(0);
    EXPECT_EQ(Shown().code, "999999");
    m_frame->SecurityChange_SLOT(0);
    EXPECT_EQ(Shown().code, table[table.size() - 2].code);
    // Page Down on the page asks the same.
    QTest::keyClick(m_frame->TSPPage(), Qt::Key_PageDown);
    EXPECT_EQ(Shown().code, "999999");
}

TEST_F(FrameOnDemo, DigitsAndLettersOpenTheQuickSearchAndF3F4SelectIndexes)
{
    DVKBGhost* ghost = m_frame->KBGhost();
    ASSERT_NE(ghost, nullptr);
    QTest::keyClick(m_frame, Qt::Key_F3);
    QTest::keyClick(m_frame, Qt::Key_F4);
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_EQ(Shown(), SecurityID_t(SZ, "399001"));
    QTest::keyClick(m_frame->TSPPage(), Qt::Key_6);
    ASSERT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->TypedText(), "6");
    // The keys reach its list, so Enter takes the current row, the first match.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->parentWidget(), ghost);
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_EQ(Shown().code.substr(0, 1), "6");
    ghost->hide();
    QTest::keyClick(m_frame->TSPPage(), Qt::Key_S);
    ASSERT_TRUE(ghost->isVisible());
    EXPECT_EQ(ghost->TypedText(), "s");
    // Its bottom-right corner on the window's.
    EXPECT_EQ(ghost->frameGeometry().bottomRight(), m_frame->frameGeometry().bottomRight());
    ghost->hide();
}

// The dialog refuses a close above the high: the user raises the high too.
void RaiseHighToClose(DVKEditDialog& dialog)
{
    if (dialog.GetBar().close <= dialog.GetBar().high)
        return;
    QLineEdit* high = dialog.PriceField(DVKEditDialog::HIGH);
    high->selectAll();
    high->insert(dialog.PriceField(DVKEditDialog::CLOSE)->text());
}

TEST_F(FrameOnDemo, OnlyTheDayBeforeTheNewestIsEditedAndItsCloseIsServed)
{
    m_frame->TSPPage()->SetMode(0);
    m_frame->EditDayBar(0);
    m_frame->EditDayBar(StockDemo::TRADE_DATE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Select K data first\tSelect K data first!",
                                                 "Can not edit last K\tLast K data decided by tsp data!"}));
    DayData_t stored;
    DayData_t older;
    ASSERT_TRUE(m_frame->CurrentSecurity()->GetDayBarPair(20240306, stored, older));
    {
        ModalAnswer answer([](QWidget* w) {
            auto* dialog = qobject_cast<DVKEditDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            QLineEdit* percent = dialog->PercentField(DVKEditDialog::CLOSE);
            percent->selectAll();
            percent->insert(QStringLiteral("5"));
            RaiseHighToClose(*dialog);
            dialog->SureButton()->click();
        });
        m_frame->EditDayBar(20240306);
        ASSERT_TRUE(answer.Answered());
    }
    const double edited = std::round(older.close * 105) / 100;
    const std::string ek = Path("/vipdoc/sz/lday_ED/sz000001.ek");
    EXPECT_TRUE(exists(ek));
    RTData_t served;
    Market().RealTimeAt(served, SZ1, DVVSDataBase::Reading{600, 0});
    EXPECT_NEAR(served.block.stock.prevClose, edited, 1e-9);
    EXPECT_NE(std::round(stored.close * 100), std::round(edited * 100));

    // Recover K: the file goes and the stored close is served again.
    m_frame->RecoverK_SLOT();
    EXPECT_FALSE(exists(ek));
    Market().RealTimeAt(served, SZ1, DVVSDataBase::Reading{600, 0});
    EXPECT_NEAR(served.block.stock.prevClose, stored.close, 1e-9);
}

// A fund's bar is edited with three decimals, but the day files keep
// hundredths: a close typed as 5.247 comes back, is held and is served as
// 5.25 (served at ten times, as the kind quotes), so a restart serves what
// the user sees now.
TEST_F(FrameOnDemo, AThreeDecimalEditKeepsHundredths)
{
    m_frame->SecuritySelected_SLOT(FUND);
    ASSERT_EQ(Shown(), FUND);
    m_frame->TSPPage()->SetMode(0);
    DayData_t stored;
    DayData_t older;
    ASSERT_TRUE(m_frame->CurrentSecurity()->GetDayBarPair(20240306, stored, older));
    const double typed = std::round(stored.close * 100) / 100 + 0.017;
    const double kept = std::round(typed * 100) / 100;
    QString shown;
    auto editClose = [&](const QString& text) {
        return [&, text](QWidget* w) {
            auto* dialog = qobject_cast<DVKEditDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->Decimals(), 3);
            QLineEdit* close = dialog->PriceField(DVKEditDialog::CLOSE);
            shown = close->text();
            if (text.isEmpty()) {
                dialog->CancelButton()->click();
                return;
            }
            close->selectAll();
            close->insert(text);
            RaiseHighToClose(*dialog);
            dialog->SureButton()->click();
        };
    };
    {
        ModalAnswer answer(editClose(QString::number(typed, 'f', 3)));
        m_frame->EditDayBar(20240306);
        ASSERT_TRUE(answer.Answered());
    }
    EXPECT_EQ(shown, QString::number(stored.close, 'f', 3));
    DayData_t bar;
    ASSERT_TRUE(m_frame->CurrentSecurity()->GetDayBarPair(20240306, bar, older));
    EXPECT_NEAR(bar.close, kept, 1e-9);
    RTData_t served;
    Market().RealTimeAt(served, FUND, DVVSDataBase::Reading{600, 0});
    EXPECT_NEAR(served.block.stock.prevClose, kept * 10, 1e-7);
    {
        ModalAnswer answer(editClose(QString()));
        m_frame->EditDayBar(20240306);
        ASSERT_TRUE(answer.Answered());
    }
    EXPECT_EQ(shown, QString::number(kept, 'f', 3)) << "what the user finds on opening the bar again";
}

TEST_F(FrameOnDemo, JumpDateOutsideTheBarsNamesTheirRange)
{
    m_frame->TSPPage()->SetMode(0);
    ModalAnswer answer([](QWidget* w) {
        auto* dialog = qobject_cast<DVKJumpDateDiag*>(w);
        ASSERT_NE(dialog, nullptr);
        WidgetTestSupport::TypeInto(dialog->findChild<QLineEdit*>(), QStringLiteral("20200101"));
        WidgetTestSupport::ButtonOf(*dialog, "Sure")->click();
    });
    m_frame->JumpToDate_SLOT();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Day not in scope\tDate should be in 20240226--20240307"}));
}

// The mouse over the chart's price area from 9:30 up to 10:00, as a user
// draws: up and down, so the average differs from the prices.
void drawPricesUpTo(DVTSPAQuantity* chart, int lastIndex)
{
    const int w = chart->width();
    for (int j = 0; j <= lastIndex; ++j) {
        const int x = TSPChart::LEFT_MARGIN + static_cast<int>((j + 0.5) * (w - 110.0) / 240);
        const int y = TSPChart::TOP_MARGIN + 20 + 6 * (j % 7);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
    }
}

// The day's average after each minute: the amount so far over the volume so
// far, the previous close while nothing traded.
std::vector<double> runningAverages(const std::vector<double>& prices, const std::vector<int64_t>& volumes,
                                    double prevClose)
{
    std::vector<double> out;
    double amount = 0;
    int64_t volume = 0;
    for (std::size_t i = 0; i < prices.size(); ++i) {
        amount += static_cast<double>(volumes[i]) * prices[i];
        volume += volumes[i];
        out.push_back(volume == 0 ? prevClose : amount / static_cast<double>(volume));
    }
    return out;
}

TEST_F(FrameOnDemo, ApplyEdSendsTheDrawnPricesWithTheStoredVolumes)
{
    std::vector<TSPData_t> stored;
    m_frame->CurrentSecurity()->GetTSPDataVector(stored);
    ASSERT_EQ(stored.size(), 240u);
    RTData_t rt;
    m_frame->CurrentSecurity()->GetRTData(rt);
    const double prevClose = rt.block.stock.prevClose;
    const std::string etsp = Path("/vipdoc/sz/tday_ED/sz000001.etsp");

    // Nothing drawn: nothing sent, still following.
    m_frame->MouseFollowPrice_SLOT();
    m_frame->ApplyEDTSP_SLOT();
    EXPECT_EQ(m_frame->TSPPage()->ChartMode(), 1);
    EXPECT_FALSE(exists(etsp));

    // Another security while following: refused.
    m_frame->SecuritySelected_SLOT(SecurityID_t(SZ, "000002"));
    EXPECT_EQ(Shown(), SZ1);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Still in edit mode\tStill in edit mode!"}));

    Chart()->grab();  // painted: the scale the mouse reads
    drawPricesUpTo(Chart(), 30);
    const std::list<double> drawn = m_frame->TSPPage()->GetPointList1();
    ASSERT_EQ(drawn.size(), 31u);
    m_frame->ApplyEDTSP_SLOT();
    EXPECT_EQ(m_frame->TSPPage()->ChartMode(), 0);
    ASSERT_TRUE(exists(etsp));
    std::list<TSPData_t> written;
    ASSERT_TRUE(RepositoryFiles::ReadTSPFile(std::wstring(etsp.begin(), etsp.end()), true, written));

    // What the terminal gets for it after the close: started at 15:00, the
    // clock moved on to 15:05.
    ASSERT_TRUE(ServeFrom(900));
    Tick(60);
    ASSERT_EQ(Market().Now().minute, 905);
    std::list<TSPData_t> served;
    ASSERT_TRUE(AskTimeShare(SZ1, served));
    std::vector<double> prices(drawn.begin(), drawn.end());
    prices.resize(240, drawn.back());
    std::vector<int64_t> volumes;
    for (const TSPData_t& point : stored)
        volumes.push_back(point.volume);
    const std::vector<double> averages = runningAverages(prices, volumes, prevClose);
    for (const std::list<TSPData_t>* points : {&written, &served}) {
        SCOPED_TRACE(points == &written ? "written" : "served");
        ASSERT_EQ(points->size(), 240u);
        std::size_t i = 0;
        for (const TSPData_t& point : *points) {
            EXPECT_NEAR(point.price, prices[i], 0.006) << i;
            EXPECT_NEAR(point.average, averages[i], 0.006) << i;
            EXPECT_EQ(point.volume, stored[i].volume) << i;
            ++i;
        }
    }
}

// Curves as the chart holds them once drawn, applied: each point's average
// against the day so far, written to the day's edited file.
TEST_F(FrameOnDemo, ApplyEdAveragesTheDayAtEveryPoint)
{
    RTData_t rt;
    m_frame->CurrentSecurity()->GetRTData(rt);
    const double prevClose = rt.block.stock.prevClose;
    ASSERT_GT(prevClose, 0);
    const std::string etsp = Path("/vipdoc/sz/tday_ED/sz000001.etsp");
    struct Row
    {
        const char* name;
        std::list<double> prices;
        std::list<unsigned> volumes;
    };
    const Row rows[] = {
        {"nothing traded in the first minute: the previous close there", {10.0, 10.2, 10.5}, {0, 100, 300}},
        {"a day's volume past 32 bits", {10.0, 12.0, 11.0, 13.0}, {2000000000u, 2000000000u, 2000000000u, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_frame->MouseFollowPrice_SLOT();
        Chart()->SetPointList1(row.prices);
        Chart()->SetPointList2(row.volumes);
        m_frame->ApplyEDTSP_SLOT();
        std::list<TSPData_t> written;
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(std::wstring(etsp.begin(), etsp.end()), true, written));
        ASSERT_EQ(written.size(), 240u);
        std::vector<double> prices(row.prices.begin(), row.prices.end());
        prices.resize(240, row.prices.back());
        std::vector<int64_t> volumes(row.volumes.begin(), row.volumes.end());
        volumes.resize(240, 0);
        const std::vector<double> averages = runningAverages(prices, volumes, prevClose);
        std::size_t i = 0;
        for (const TSPData_t& point : written) {
            EXPECT_DOUBLE_EQ(point.price, prices[i]) << i;
            EXPECT_NEAR(point.average, averages[i], 1e-9) << i;
            ++i;
        }
    }
}

TEST_F(FrameOnDemo, ASecurityShownBeforeIsReloadedAndRepainted)
{
    // The signal comes from the GUI loop's thread: counted on this one.
    QObject receiver;
    int notified = 0;
    QObject::connect(m_frame, &DVQuoteforge_Frame::AllNotify_SIGNAL, &receiver, [&] { ++notified; },
                     Qt::QueuedConnection);
    m_frame->SecuritySelected_SLOT(SecurityID_t(SZ, "000002"));
    m_frame->SecuritySelected_SLOT(SZ1);  // held by the pool: its day file again
    EXPECT_TRUE(WaitUntil([&] { return notified >= 2; }));
    EXPECT_EQ(Shown(), SZ1);
}

TEST_F(FrameOnDemo, TheLogPageStandsInWhileTheServerRuns)
{
    ASSERT_TRUE(m_frame->SetStartTime(600));
    m_frame->StartServer_SLOT();
    EXPECT_EQ(m_frame->ShownPage(), 1);
    EXPECT_TRUE(m_frame->LogPage()->isVisible());
    EXPECT_FALSE(m_frame->TSPPage()->isVisible());
    EXPECT_FALSE(m_frame->Action(QStringLiteral("Start Sever"))->isEnabled());
    EXPECT_TRUE(WaitUntil([&] { return m_frame->LogPage()->ServerTime() >= 600; }));
    EXPECT_TRUE(TestSupport::WaitForPort(Quoteforge_MMLoop::ListenPort(), 5000));
    m_frame->StopServer_SLOT();
    EXPECT_EQ(m_frame->ShownPage(), 0);
    EXPECT_TRUE(m_frame->TSPPage()->isVisible());
    EXPECT_TRUE(m_frame->Action(QStringLiteral("Start Sever"))->isEnabled());
}

// The listener writes a line for every request while the clock moves the
// minute (VS_FRESH_TIME through both loops to the page) and the GUI thread
// shows both: every line arrives, headed by a minute that never goes back,
// and the label ends on the last minute. The thread sanitizer build checks
// the three threads.
TEST_F(FrameOnDemo, ServedRequestsAndTheMovingMinuteMeetInTheLogPage)
{
    m_frame->LogPage()->TextView()->clear();
    ASSERT_TRUE(ServeFrom(600));
    constexpr int REQUESTS = 60;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        DVTDXTransport transport(nullptr, nullptr);
        transport.SetPort(Quoteforge_MMLoop::ListenPort());
        if (transport.ConnectLocal()) {
            for (int i = 0; i < REQUESTS; ++i)
                answered += QuoteTest::Exchange(transport, QuoteTest::OneRecordRequest(SZ1)).empty() ? 0 : 1;
            transport.Disconnect();
        }
        done = true;
    });
    // A minute on after every fifth answer, while the client goes on asking.
    std::thread clock([&] {
        for (int minute = 1; minute <= 10; ++minute) {
            while (answered < minute * 5 && !done)
                std::this_thread::yield();
            Tick(12);
        }
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    clock.join();
    ASSERT_EQ(answered.load(), REQUESTS);

    const QString label = QStringLiteral("ServerTime:10:10");
    QString text;
    EXPECT_TRUE(WaitUntil([&] {
        text = m_frame->LogPage()->TextView()->toPlainText();
        return m_frame->LogPage()->TimeLabel()->text() == label &&
               text.count(QStringLiteral("收到实时数据请求：")) == REQUESTS;
    })) << m_frame->LogPage()->TimeLabel()->text().toStdString() << "\n" << text.toStdString();
    const std::string all = text.toStdString();
    static const std::regex MINUTE(R"(\]\[(\d+):(\d\d)\]: 收到实时数据请求：)");
    int last = 600;  // the first five lines are written before the clock moves
    int lines = 0;
    for (std::sregex_iterator it(all.begin(), all.end(), MINUTE), end; it != end; ++it, ++lines) {
        const int minute = std::stoi((*it)[1].str()) * 60 + std::stoi((*it)[2].str());
        EXPECT_GE(minute, last) << it->str();
        EXPECT_LE(minute, lines < 5 ? 600 : 610) << it->str();
        last = minute;
    }
    EXPECT_EQ(lines, REQUESTS);
}

} // namespace

} // namespace DVQuoteforge_Frame_test
