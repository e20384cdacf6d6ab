/*
 * Drives the add-in's event sinks, its two button sinks and its connection object against an
 * application model living in the same process. The first fixture puts the event sink between that
 * application and a recording message loop, so a test acts on workbooks and then compares the
 * messages that came out. The second makes the connection object through its class factory, points
 * it at a temporary product folder and records the message boxes it opens. That folder has to be
 * written to registry.ini before OnConnection runs. Results of the relay link come back through
 * the application thread's event loop, so tests run that loop, or hold it back, to choose when a
 * box may appear.
 */
#include "Connect.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "AddInModule.h"
#include "ClientDBRequest.h"
#include "BoxAnswers.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_TimerDiag.h"
#include "DVSheet_TransmitMLoop.h"
#include "EPIFProbeChild.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "SynchroniseSteps.h"
#include "SheetMembers.h"
#include "SheetModel.h"

namespace Connect_test {
namespace {

using namespace sheetapp;

constexpr int WAIT_MS = 20000;   // bounds a failure only
// An end marker posted by the tests themselves. notices() leaves this code out of its result, so a
// sink that did post it would go unnoticed there.
constexpr int FENCE = AIMLOOP_WORKBOOKS;   // never posted by the sinks

// The threads of this process now.
std::size_t threadCount()
{
    // Linux keeps one directory per thread under /proc/self/task, so the number of entries without
    // "." and ".." is the number of threads.
    return static_cast<std::size_t>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

std::wstring W(const char* utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

// A recorded message cut down to what the tests compare. sync tells a message that was sent, with
// the sender waiting for it, from one that was posted and left behind.
struct Notice {
    int code;
    std::wstring workbook;
    std::wstring sheet;
    bool sync;
    bool operator==(const Notice& o) const
    {
        return code == o.code && workbook == o.workbook && sheet == o.sheet && sync == o.sync;
    }
};

// gtest finds this through the namespace of Notice and prints it when two lists differ, for
// example with "Book1/Sheet3 posted" after the name of the code.
std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << MessageName(static_cast<unsigned>(n.code)) << " " << QString::fromStdWString(n.workbook).toStdString()
               << "/" << QString::fromStdWString(n.sheet).toStdString() << (n.sync ? " sent" : " posted");
}

// The sinks over a live application, their notices going to a recording master.
class ConnectEvents : public ::testing::Test
{
protected:
    // The sink gets its application and its master before Advise, so the first event it receives
    // already finds both. Tests of this fixture therefore begin with the sink advised.
    void SetUp() override
    {
        // notices() reads a ClientDBRequest out of each message but the fence, so a further code
        // expected from the sinks belongs in this list too.
        for (int code : {AIMLOOP_WORKSHEET_CLOSE, AIMLOOP_CONTENT_CHANGE, AIMLOOP_WORKBOOK_CLOSE})
            m_master.KeepPayload<ClientDBRequest>(code);
        ASSERT_TRUE(m_master.Start());
        m_sink.SetApplication(m_app.get());
        m_sink.SetMaster(&m_master);
        ASSERT_EQ(m_sink.Advise(m_app.get()), RESULT_OK);
        m_books = m_app->GetWorkbooks().value;
    }
    void TearDown() override
    {
        // The sink is taken off the application before the loop stops, so no event can reach a
        // stopped master. Unadvise must succeed here, which means a test that unadvises the sink
        // has to advise it again.
        EXPECT_EQ(m_sink.Unadvise(), RESULT_OK);
        m_master.Stop();
    }

    // What the sinks sent since the last call, after the queued events ran.
    std::vector<Notice> notices()
    {
        // The order matters: the application's pending events reach the sink first, the work the
        // sink queued for itself runs next, and the fence is posted last. Moving the fence up
        // would let notices arrive behind it and be missed or counted for the next step.
        m_app->DeliverEvents();
        QCoreApplication::processEvents();   // what the sink queued behind the events
        // Once the fence has been recorded, what this thread posted before it has been recorded as
        // well, so the list can be read without a fixed delay.
        m_master.PostMessage(FENCE, 0, nullptr);
        EXPECT_TRUE(m_master.WaitCount(FENCE, 1, WAIT_MS));
        std::vector<Notice> seen;
        for (const RecordedMessage& m : m_master.Messages()) {
            if (m.code == FENCE)
                continue;
            const auto request = PayloadOf<ClientDBRequest>(m);
            seen.push_back({m.code, request.database, request.sheet, m.sync});
        }
        // The old fence has to go as well: the next call waits for a count of one and would be
        // satisfied at once by a fence left from this call.
        m_master.Clear();
        return seen;
    }
    Ref<Workbook> book(const char* name) { return m_books->ItemByName(W(name)).value; }
    Ref<Sheet> sheet(const char* bookName, const char* name)
    {
        return book(bookName)->GetSheets().value->ItemByName(W(name)).value;
    }
    Ref<Worksheet> worksheet(const char* bookName, const char* name)
    {
        // The result is null for a sheet that doesn't answer the Worksheet interface, such as a
        // chart sheet, so the callers that go on to its cells name worksheets.
        return QueryAs<Worksheet>(sheet(bookName, name).get(), InterfaceId::Worksheet);
    }

    // Members are destroyed from the last to the first, so the sink and the recording loop are
    // gone before the application they refer to.
    Ref<Application> m_app = CreateApplication();
    Ref<Workbooks> m_books;
    RecordingLoop m_master;
    ExcelAppEventHandler m_sink;
};

// One table of steps run on the same application. The steps build on each other: sheets, workbooks
// and the sink's remembered names carry over from row to row, so a row can't be moved or dropped
// without working out the later ones again.
TEST_F(ConnectEvents, SheetSwitchesClosesAndChangesMakeTheirNotices)
{
    // The last two fields are the workbook and worksheet the sink should remember after the step,
    // which is the worksheet left last and not the one now active.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Notice> expected;
        const char* rememberedBook;
        const char* rememberedSheet;
    };
    const std::vector<Step> steps = {
        // Book1 with Sheet1; its first activation comes before any deactivation.
        {"the first activation", [&] { ASSERT_TRUE(m_books->Add()); }, {}, "", ""},
        {"two more sheets", [&] {
             // Each added sheet becomes the active one: adding Sheet2 leaves Sheet1, adding Sheet3
             // leaves Sheet2. Sheet2 is thus the sheet left last and the name remembered.
             ASSERT_TRUE(book("Book1")->GetSheets().value->Add(SheetType::Worksheet, true));
             ASSERT_TRUE(book("Book1")->GetSheets().value->Add(SheetType::Worksheet, true));
         }, {}, "Book1", "Sheet2"},
        {"switching between existing sheets", [&] {
             // Starting from Sheet3, the four activations leave Sheet3, Sheet1, Sheet2 and Sheet3
             // in turn, so Sheet3 is remembered. The sheets still exist, so no close notice is
             // due.
             ASSERT_EQ(sheet("Book1", "Sheet1")->Activate(), RESULT_OK);
             ASSERT_EQ(sheet("Book1", "Sheet2")->Activate(), RESULT_OK);
             ASSERT_EQ(sheet("Book1", "Sheet3")->Activate(), RESULT_OK);
             ASSERT_EQ(sheet("Book1", "Sheet1")->Activate(), RESULT_OK);
         }, {}, "Book1", "Sheet3"},
        // Sheet3 was left last; it goes, then the active one goes (an activation without a deactivation).
        {"the remembered sheet removed", [&] {
             // Two deletions make one notice. It names Sheet3, the remembered sheet, which is
             // found gone when the deletion of Sheet1 activates another sheet. The remembered
             // names stay as they were.
             ASSERT_EQ(sheet("Book1", "Sheet3")->Delete(), RESULT_OK);
             ASSERT_EQ(sheet("Book1", "Sheet1")->Delete(), RESULT_OK);
         }, {{AIMLOOP_WORKSHEET_CLOSE, L"Book1", L"Sheet3", false}}, "Book1", "Sheet3"},
        // A chart sheet: leaving it keeps the names of the worksheet left before.
        {"a chart sheet's deactivation", [&] {
             ASSERT_TRUE(m_books->Add());   // Book2, Sheet1 active: Book1's Sheet2 is not left
             ASSERT_TRUE(book("Book2")->GetSheets().value->Add(SheetType::Worksheet, true));   // leaves Book2 Sheet1
             ASSERT_TRUE(book("Book2")->GetSheets().value->Add(SheetType::Chart, true));       // leaves Sheet2
             ASSERT_EQ(sheet("Book2", "Sheet1")->Activate(), RESULT_OK);                      // leaves the chart
         }, {}, "Book2", "Sheet2"},
        // Changes and recalculations in the background workbook name that workbook.
        {"a change in the background workbook", [&] {
             // Book2 is the active workbook here, so the expected notice shows that the names come
             // from the changed sheet. The remembered names belong to sheet switches and don't
             // move.
             ASSERT_EQ(worksheet("Book1", "Sheet2")->GetCells().value->SetItem(1, 1, Variant::FromInt(7)), RESULT_OK);
         }, {{AIMLOOP_CONTENT_CHANGE, L"Book1", L"Sheet2", false}}, "Book2", "Sheet2"},
        {"a recalculation of a background sheet", [&] {
             ASSERT_EQ(worksheet("Book1", "Sheet2")->Calculate(), RESULT_OK);
         }, {{AIMLOOP_CONTENT_CHANGE, L"Book1", L"Sheet2", false}}, "Book2", "Sheet2"},
        // A rewrite raises a change per cell; the loops hear of the sheet once.
        {"2,000 cells written in one go", [&] {
             // 1,000 rows by 2 columns are written with no processEvents between them. notices()
             // then runs what the sink queued, and a single notice for the sheet is expected
             // instead of 2,000.
             Ref<Range> cells = worksheet("Book1", "Sheet2")->GetCells().value;
             for (int row = 1; row <= 1000; ++row)
                 for (int column = 1; column <= 2; ++column)
                     ASSERT_EQ(cells->SetItem(row, column, Variant::FromInt(row)), RESULT_OK);
         }, {{AIMLOOP_CONTENT_CHANGE, L"Book1", L"Sheet2", false}}, "Book2", "Sheet2"},
        {"a recalculation of everything", [&] { ASSERT_EQ(m_app->Calculate(), RESULT_OK); },
         {{AIMLOOP_CONTENT_CHANGE, L"Book1", L"Sheet2", false},
          {AIMLOOP_CONTENT_CHANGE, L"Book2", L"Sheet1", false},
          {AIMLOOP_CONTENT_CHANGE, L"Book2", L"Sheet2", false}}, "Book2", "Sheet2"},
        {"a change on a chart sheet", [&] {
             // A chart sheet doesn't answer the Worksheet interface, so there are no cells to
             // write through it. The step changes nothing and expects no notice.
             ASSERT_EQ(QueryAs<Worksheet>(sheet("Book2", "Chart1").get(), InterfaceId::Worksheet).get(), nullptr);
         }, {}, "Book2", "Sheet2"},
        // A close is sent, and waits for the loops; the workbook's own name.
        {"a workbook closed", [&] { ASSERT_EQ(book("Book1")->Close(), RESULT_OK); },
         {{AIMLOOP_WORKBOOK_CLOSE, L"Book1", L"", true}}, "Book2", "Sheet2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // An ASSERT inside a step leaves just that lambda. The checks below still run for the
        // failed step and the loop goes on, so the first trace reported is the one to look at.
        step.act();
        EXPECT_EQ(notices(), step.expected);
        EXPECT_EQ(m_sink.RememberedWorkbook(), W(step.rememberedBook));
        EXPECT_EQ(m_sink.RememberedSheet(), W(step.rememberedSheet));
    }
}

// Cancels every close, as an earlier add-in may.
class Canceller final : public RefCounted<Dispatch>
{
public:
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        // ApplicationEvents is answered next to Dispatch so that the object can be advised on the
        // application's event connection point like the add-in's own sink.
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        // The second argument carries the cancel flag by reference. BoolRef() is checked for null
        // before it is written through, and other events pass with RESULT_OK and no effect.
        if (id == EVENT_WORKBOOK_BEFORE_CLOSE && args.size() == 2 && args[1].BoolRef())
            *args[1].BoolRef() = true;
        return RESULT_OK;
    }
};

// Shows that the sink reports a close only when the flag still reads false on its turn. Sinks are
// called in the order they were advised, so the add-in's sink is taken off and advised again
// behind the canceller.
TEST_F(ConnectEvents, ACloseCancelledBeforeSendsNothingAndTheFlagIsNeverWritten)
{
    ASSERT_TRUE(m_books->Add());
    // Runs and drops what the new workbook caused, so that the comparison after the cancelled
    // close starts from an empty record.
    notices();
    // The canceller first, the add-in's sink after it.
    ASSERT_EQ(m_sink.Unadvise(), RESULT_OK);
    // FindConnectionPoint hands out a counted reference through a raw pointer. Adopt takes that
    // reference over instead of adding another, and the lambda keeps the raw pointer out of the
    // test's scope.
    auto point = [&] {
        ConnectionPoint* raw = nullptr;
        QueryAs<ConnectionPointContainer>(m_app.get(), InterfaceId::ConnectionPointContainer)
            ->FindConnectionPoint(InterfaceId::ApplicationEvents, &raw);
        return Ref<ConnectionPoint>::Adopt(raw);
    }();
    Ref<Dispatch> canceller(new Canceller);
    ConnectionCookie cookie = COOKIE_NONE;
    ASSERT_EQ(point->Advise(canceller.get(), &cookie), RESULT_OK);
    ASSERT_EQ(m_sink.Advise(m_app.get()), RESULT_OK);
    EXPECT_EQ(book("Book1")->Close(), RESULT_CANCELLED);
    EXPECT_EQ(notices(), std::vector<Notice>{});

    // Called straight: a false flag stays false, a workbook without a readable name is reported nameless.
    bool cancel = false;
    m_sink.OnWorkbookBeforeClose(nullptr, &cancel);
    EXPECT_FALSE(cancel);
    // Without a workbook the notice still goes out, with both names empty, and it is sent rather
    // than posted like the close of a named workbook.
    EXPECT_EQ(notices(), (std::vector<Notice>{{AIMLOOP_WORKBOOK_CLOSE, L"", L"", true}}));
    ASSERT_EQ(point->Unadvise(cookie), RESULT_OK);
}

// SetUp has advised the sink already, so this second Advise must fail and leave the first one in
// force. The rows then put the same questions to the three sinks, with the interfaces that they
// answer and refuse swapped between application and button events.
TEST_F(ConnectEvents, SinksAnswerTheirInterfaceAndRefuseASecondAdvise)
{
    EXPECT_EQ(m_sink.Advise(m_app.get()), RESULT_FAIL);
    EXPECT_TRUE(m_sink.IsAdvised());
    RegButtonEventHandler relay;
    SynButtonEventHandler synchronise;
    const struct {
        DVSheetSink* sink;
        InterfaceId answers;
        InterfaceId refuses;
    } rows[] = {
        {&m_sink, InterfaceId::ApplicationEvents, InterfaceId::CommandBarButtonEvents},
        {&relay, InterfaceId::CommandBarButtonEvents, InterfaceId::ApplicationEvents},
        {&synchronise, InterfaceId::CommandBarButtonEvents, InterfaceId::ApplicationEvents},
    };
    for (const auto& row : rows) {
        void* out = nullptr;
        for (InterfaceId id : {InterfaceId::Unknown, InterfaceId::Dispatch, row.answers}) {
            EXPECT_EQ(row.sink->QueryInterface(id, &out), RESULT_OK);
            // The three interfaces lead to the same Dispatch pointer. The cast is needed because
            // out is a void pointer and the address of a base part may differ from that of the
            // whole object.
            EXPECT_EQ(out, static_cast<Dispatch*>(row.sink));
        }
        EXPECT_EQ(row.sink->QueryInterface(row.refuses, &out), RESULT_NO_INTERFACE);
        // out still holds the pointer from the loop above, so a null here shows that a refused
        // query clears it.
        EXPECT_EQ(out, nullptr);
        // Both calls answer 1 whatever came before, even after three successful queries that were
        // not released. The sinks live in the fixture or on the stack, so their owner and not a
        // count decides how long they exist.
        EXPECT_EQ(row.sink->AddRef(), 1U);
        EXPECT_EQ(row.sink->Release(), 1U);
        EXPECT_EQ(row.sink->GetTypeInfoCount(), 0U);
        EXPECT_EQ(row.sink->GetTypeInfo(), RESULT_NOT_IMPLEMENTED);
        // An id outside the map: answered, nothing done; a known one with wrong arguments refused.
        EXPECT_EQ(row.sink->Invoke(0x7777, InvokeKind::Method, {}, nullptr), RESULT_OK);
    }
    EXPECT_EQ(m_sink.Invoke(EVENT_SHEET_CHANGE, InvokeKind::Method, {Variant()}, nullptr), RESULT_BAD_ARGUMENT_COUNT);
    // Two arguments satisfy the count, so this call gets as far as the types and is refused for
    // those.
    EXPECT_EQ(relay.Invoke(EVENT_BUTTON_CLICK, InvokeKind::Method, {Variant(), Variant::FromBool(false)}, nullptr),
              RESULT_TYPE_MISMATCH);
    EXPECT_EQ(notices(), std::vector<Notice>{});
}

TEST_F(ConnectEvents, TheRelayButtonAsksByTheRegisteredState)
{
    bool registered = false;
    RegButtonEventHandler relay;
    // The state is asked through a callback at the time of the click. The lambda captures
    // registered by reference, so changing the variable between two clicks is enough to change the
    // request.
    relay.SetMaster(&m_master, [&] { return registered; });
    bool cancelDefault = false;
    relay.OnClick(nullptr, &cancelDefault);
    registered = true;
    relay.OnClick(nullptr, &cancelDefault);
    m_master.PostMessage(FENCE, 0, nullptr);
    ASSERT_TRUE(m_master.WaitCount(FENCE, 1, WAIT_MS));
    std::vector<int> codes;
    for (const auto& m : m_master.Messages())
        codes.push_back(m.code);
    // Not registered gives MAINLOOP_REGIST, registered gives MAINLOOP_UNREGIST. The fence stands
    // last and so proves that no third request followed.
    EXPECT_EQ(codes, (std::vector<int>{MAINLOOP_REGIST, MAINLOOP_UNREGIST, FENCE}));
    EXPECT_FALSE(cancelDefault);
}

// The synchronise click's steps as a test answers them, in the order they ran.
struct StepLog {
    std::vector<std::string> seen;
    std::string address;
};

class ScriptedSteps final : public SynchroniseSteps
{
public:
    // The log is borrowed. It belongs to the test, which reads it after the click, so it has to
    // outlive the handler and the steps made for it.
    explicit ScriptedSteps(StepLog* log) : m_log(log) {}
    std::string AskAddress() override
    {
        m_log->seen.push_back("address");
        return m_log->address;
    }
    void ShowConnecting() override { m_log->seen.push_back("notice shown"); }
    void HideConnecting() override { m_log->seen.push_back("notice hidden"); }
    void ShowTree() override { m_log->seen.push_back("tree"); }

private:
    StepLog* m_log;
};

// Follows the click through its three ends: no address stops it after the question, a fetched tree
// is shown, and a failed fetch gives an error box. In the last two the connecting notice is hidden
// before anything else appears.
TEST_F(ConnectEvents, TheSynchroniseClickFetchesTheTreeOnlyForAnAddress)
{
    m_master.KeepPayload<ClientDBRequest>(CDB_ASK_TREE);
    // fetched is what the master answers to CDB_ASK_TREE. It is true in the row with the empty
    // address, so there the missing address alone must stop the click.
    const struct {
        const char* address;
        bool fetched;
        std::vector<std::string> steps;
        std::vector<QString> boxes;
    } rows[] = {
        {"", true, {"address"}, {}},
        {"127.0.0.1", true, {"address", "notice shown", "notice hidden", "tree"}, {}},
        {"127.0.0.1", false, {"address", "notice shown", "notice hidden"}, {QStringLiteral("连接数据库失败！")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.address) + (row.fetched ? " fetched" : " not fetched"));
        StepLog log;
        log.address = row.address;
        std::vector<QString> boxes, titles;
        // The recorder has to exist before the click, because the box is modal and would otherwise
        // wait for a user.
        BoxAnswers answers(
            [&](const BoxAnswers::Answered& box) {
                titles.push_back(box.title);
                boxes.push_back(box.text);
            });
        answers.setAnswers({QMessageBox::Ok});
        SynButtonEventHandler synchronise;
        synchronise.SetMaster(&m_master);
        synchronise.SetSteps([&] { return std::make_unique<ScriptedSteps>(&log); });
        // The request is sent and waited for, so this value comes back to the click as the result
        // of the fetch and decides between the tree and the box.
        m_master.SetAnswer(CDB_ASK_TREE, row.fetched);
        bool cancelDefault = false;
        synchronise.OnClick(nullptr, &cancelDefault);
        EXPECT_EQ(log.seen, row.steps);
        EXPECT_EQ(boxes, row.boxes);
        if (!row.boxes.empty()) {
            EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("出错")});
        }
        const auto asked = m_master.Of(CDB_ASK_TREE);
        ASSERT_EQ(asked.size(), *row.address ? 1U : 0U);
        if (!asked.empty()) {
            EXPECT_TRUE(asked[0].sync);
            EXPECT_EQ(PayloadOf<ClientDBRequest>(asked[0]).server, row.address);
        }
        // The rows share one master, so its record is emptied to keep the count above to the
        // requests of a single row.
        m_master.Clear();
    }
}

// The connection object in a host: a product folder of its own, boxes recorded.
class ConnectLife : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps the channel names of test runs going on side by side apart. The tag
        // is set before the first fixture is made, and a relay child started later inherits it.
        const std::string tag = "dvsheet-connect-" + std::to_string(getpid());
        setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
        // Writing to a child that has ended would otherwise kill the test process; with the signal
        // ignored the write returns an error instead.
        signal(SIGPIPE, SIG_IGN);
    }
    static void TearDownTestSuite() { unsetenv("DV_CHANNEL_TAG"); }

    // No registry.ini is written here, so a test that doesn't call writeInstallDir runs without a
    // product folder. The application and the connection object exist by now, as they are made
    // with the fixture's members.
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid() && m_product.isValid());
        setenv("XDG_CONFIG_HOME", m_config.path().toUtf8().constData(), 1);
        ASSERT_TRUE(QDir(m_config.path()).mkpath(QStringLiteral("Drovane")));
        m_boxes.setAnswers({QMessageBox::Ok});
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // Call it before OnConnection. The file is flushed and closed when the QFile goes out of
    // scope, so the settings are complete on return.
    void writeInstallDir(const QString& folder)
    {
        QFile file(m_config.path() + QStringLiteral("/Drovane/registry.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Software/Drovane]\nInstall_Dir=" + folder.toUtf8() + "\n");
    }
    // Takes the path a host takes: the module gives the class factory, the factory gives the
    // connection object. Both arrive as counted raw pointers and are adopted.
    Ref<AddinConnection> made()
    {
        void* raw = nullptr;
        EXPECT_EQ(CAddInModule::Instance().GetClassObject(DVSheetIds::CONNECT_CLASS_ID, InterfaceId::ClassFactory, &raw),
                  RESULT_OK);
        auto factory = Ref<ClassFactory>::Adopt(static_cast<ClassFactory*>(raw));
        // Clears the factory's pointer. If CreateInstance failed and left raw alone, the same
        // reference would be adopted a second time, as a connection.
        raw = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, InterfaceId::AddinConnection, &raw), RESULT_OK);
        return Ref<AddinConnection>::Adopt(static_cast<AddinConnection*>(raw));
    }
    // The cast holds because made() asks for CONNECT_CLASS_ID. The pointer is borrowed from
    // m_connection and ends with it.
    CConnect* connect() { return static_cast<CConnect*>(m_connection.get()); }
    std::size_t menuControls()
    {
        return static_cast<std::size_t>(
            m_app->GetCommandBars().value->GetActiveMenuBar().value->GetControls().value->Count().value);
    }
    // Runs the application thread's events until the boxes came.
    bool waitBoxes(std::size_t count)
    {
        // count is the total since the test began, not the number still to come. A box that has
        // already been shown must end the wait here, since no further call of m_onBox would do it.
        if (m_boxTexts.size() >= count)
            return true;
        QEventLoop loop;
        // The recorder calls this from inside the open box. quit() lets exec() return once the box
        // and the code that opened it have unwound, so a caller can check the button's final state
        // straight after the wait.
        m_onBox = [&] {
            if (m_boxTexts.size() >= count)
                loop.quit();
        };
        // Ends the wait when the box does not come; the final comparison then returns false.
        QTimer::singleShot(WAIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
        // The callback refers to loop and count, which end with this call, so it must not stay
        // behind.
        m_onBox = nullptr;
        return m_boxTexts.size() >= count;
    }
    // Skips lines of the probe until one has the prefix. An empty line ends the search too, so a
    // silent probe gives an empty string and a failed check, not an endless loop. The time limit
    // holds for a single read, not for the whole search.
    std::string lineStarting(ChannelTest::Probe& probe, const std::string& prefix)
    {
        for (;;) {
            const std::string line = probe.Read(WAIT_MS);
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return line;
        }
    }

    QTemporaryDir m_config;
    QTemporaryDir m_product;
    std::vector<QString> m_boxTitles, m_boxTexts;
    std::function<void()> m_onBox;
    // Runs while the box's own loop still runs (it closes after).
    std::function<void()> m_duringBox;
    // The text is stored before the callbacks run, so they see the current box counted.
    // m_duringBox goes before m_onBox, so its work is done by the time a waiting loop is told to
    // quit.
    BoxAnswers m_boxes{[this](const BoxAnswers::Answered& box) {
                           m_boxTitles.push_back(box.title);
                           m_boxTexts.push_back(box.text);
                           if (m_duringBox)
                               m_duringBox();
                           if (m_onBox)
                               m_onBox();
                       }};
    Ref<Application> m_app = CreateApplication();
    // Declared last and therefore destroyed first, while the application and the box recorder
    // still exist.
    Ref<AddinConnection> m_connection = made();
};

// Without Install_Dir the start-up ends early with RESULT_FALSE: one error box, no menu, no sink,
// no loop and no timer. The application is held all the same, so OnDisconnection still has a
// reference to give back.
TEST_F(ConnectLife, WithoutAProductFolderOneBoxAndNothingElse)
{
    const std::size_t before = menuControls();
    // Release returns the count that is left, so a pair of AddRef and Release reads the current
    // count without changing it.
    auto references = [&] {
        m_app->AddRef();
        return m_app->Release();
    };
    const std::uint32_t held = references();
    // The application given as both host objects: each is kept once.
    EXPECT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, m_app.get(), Variant()), RESULT_FALSE);
    // The same object is passed as application and as add-in instance, which adds two references;
    // the disconnection below has to bring the count back to held.
    EXPECT_EQ(references(), held + 2);
    EXPECT_EQ(m_boxTexts, std::vector<QString>{QStringLiteral("Drovane路径未设置!")});
    EXPECT_EQ(m_boxTitles, std::vector<QString>{QStringLiteral("出错")});
    EXPECT_EQ(menuControls(), before);
    EXPECT_FALSE(connect()->TEST_AppSink().IsAdvised());
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_EQ(connect()->TEST_Timer(), nullptr);
    EXPECT_TRUE(connect()->TEST_HoldsApplication());
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    EXPECT_FALSE(connect()->TEST_HoldsApplication());
    EXPECT_EQ(references(), held);
    EXPECT_EQ(m_boxTexts.size(), 1U);
    m_connection = nullptr;
    // The module may be unloaded once the connection object is gone, so the last reference is
    // dropped first.
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);
}

// Three start-ups fail one after the other on the same connection object. Each has to undo what it
// began, or the next would fail for the wrong reason. The failure is told by the result code
// alone, and no box is opened.
TEST_F(ConnectLife, AnAdvisedSinkOrAFailingMenuCallStopsTheStartUp)
{
    writeInstallDir(m_product.path());
    // The application sink advised already: refused, nothing made.
    ASSERT_EQ(connect()->TEST_AppSink().Advise(m_app.get()), RESULT_OK);
    EXPECT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_FAIL);
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_EQ(connect()->TEST_RelayButton(), nullptr);
    // Undoes the test's own advise, so that the following attempts don't fail on the sink again.
    ASSERT_EQ(connect()->TEST_AppSink().Unadvise(), RESULT_OK);
    // No application at all.
    EXPECT_EQ(m_connection->OnConnection(nullptr, ConnectMode::Startup, nullptr, Variant()), RESULT_NULL_POINTER);
    EXPECT_FALSE(connect()->TEST_AppSink().IsAdvised());
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);

    // An application without command bars: the model's code, the sink unadvised again.
    class NoBars final : public RefCounted<Application>
    {
    public:
        explicit NoBars(Ref<Application> real) : m_real(std::move(real)) {}
        ResultCode QueryInterface(InterfaceId id, void** out) override
        {
            // Events are left to the real application, so the sink can be advised with success.
            // The failure then comes later, at the command bars, and there is an advised sink to
            // withdraw.
            if (id == InterfaceId::ConnectionPointContainer)
                return m_real->QueryInterface(id, out);
            return AnswerQuery<Application>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Application});
        }
        ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
        {
            return m_real->Invoke(id, kind, args, result);
        }
        Outcome<Ref<Workbooks>> GetWorkbooks() override { return m_real->GetWorkbooks(); }
        Outcome<Ref<Workbook>> GetActiveWorkbook() override { return m_real->GetActiveWorkbook(); }
        Outcome<Ref<Sheet>> GetActiveSheet() override { return m_real->GetActiveSheet(); }
        // The one call that differs from the real application. Its code has to come out of
        // OnConnection unchanged.
        Outcome<Ref<CommandBars>> GetCommandBars() override { return {RESULT_OBJECT_GONE, {}}; }
        ResultCode Calculate() override { return m_real->Calculate(); }
        bool IsApplicationThread() const override { return m_real->IsApplicationThread(); }
        void DeliverEvents() override { m_real->DeliverEvents(); }
        void Shutdown() override { m_real->Shutdown(); }

    private:
        Ref<Application> m_real;
    };
    Ref<Application> noBars(new NoBars(m_app));
    EXPECT_EQ(m_connection->OnConnection(noBars.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OBJECT_GONE);
    EXPECT_FALSE(connect()->TEST_AppSink().IsAdvised());
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    EXPECT_TRUE(m_boxTexts.empty());
}

TEST_F(ConnectLife, TheMenuAndARelayThatIsNotThere)
{
    writeInstallDir(m_product.path());
    // Made before OnConnection, because the line about the loop thread is logged during the
    // start-up.
    TestSupport::LogCapture log;
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    EXPECT_TRUE(log.Contains(Logger::LOG_DEBUG, "Start main message loop thread!"));
    EXPECT_TRUE(QFileInfo(m_product.path() + QStringLiteral("/DVAI_log")).isDir());
    ASSERT_NE(connect()->TEST_Loop(), nullptr);
    ASSERT_NE(connect()->TEST_Timer(), nullptr);
    EXPECT_TRUE(connect()->TEST_Timer()->IsActive());
    for (DVSheetSink* sink : std::initializer_list<DVSheetSink*>{&connect()->TEST_AppSink(), &connect()->TEST_RelaySink(),
                                                                 &connect()->TEST_SynchroniseSink()})
        EXPECT_TRUE(sink->IsAdvised());

    // The popup and its two buttons, as the host's menu shows them.
    auto bar = m_app->GetCommandBars().value->GetActiveMenuBar().value->GetControls().value;
    // Items are counted from 1, so the item at Count() is the last one, where the add-in has put
    // its popup.
    auto popup = QueryAs<CommandBarPopup>(bar->Item(bar->Count().value).value.get(), InterfaceId::CommandBarPopup);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->Caption().value, L"Drovane(&M)");
    EXPECT_TRUE(popup->Temporary());
    auto buttons = popup->GetControls().value;
    ASSERT_EQ(buttons->Count().value, 2);
    const wchar_t* texts[] = {L"注册为数据源", L"与数据源同步"};
    for (int i = 1; i <= 2; ++i) {
        auto button = QueryAs<CommandBarButton>(buttons->Item(i).value.get(), InterfaceId::CommandBarButton);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->Caption().value, texts[i - 1]);
        EXPECT_EQ(button->TooltipText().value, texts[i - 1]);
        EXPECT_EQ(button->Tag().value, texts[i - 1]);
        EXPECT_TRUE(button->Enabled().value);
        EXPECT_TRUE(button->Visible().value);
        EXPECT_EQ(button->State().value, BUTTON_UP);
        EXPECT_TRUE(button->Temporary());
    }
    EXPECT_EQ(connect()->TEST_RelayButton()->Caption().value, texts[0]);
    EXPECT_EQ(connect()->TEST_SynchroniseButton()->Caption().value, texts[1]);

    // A second connection without a disconnection: the sink is advised already.
    EXPECT_EQ(connect()->TEST_AppSink().Advise(m_app.get()), RESULT_FAIL);

    // No relay: the click's result comes back to this thread.
    ASSERT_EQ(connect()->TEST_RelayButton()->Click(), RESULT_OK);
    // The click has only passed the request on. The result waits for the application thread's
    // events, which waitBoxes runs, so the button can't have changed yet.
    EXPECT_EQ(connect()->TEST_RelayButton()->State().value, BUTTON_UP);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ(m_boxTexts, std::vector<QString>{QStringLiteral("连接转发器失败！")});
    EXPECT_EQ(m_boxTitles, std::vector<QString>{QStringLiteral("Drovane")});
    EXPECT_EQ(connect()->TEST_RelayButton()->State().value, BUTTON_UP);
    EXPECT_TRUE(connect()->TEST_RelayButton()->Enabled().value);

    // Shut down while not registered: no unregistration, no wait.
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    EXPECT_FALSE(log.Contains(Logger::LOG_ERROR, "Server dose not respond, force quit!"));
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_FALSE(connect()->TEST_AppSink().IsAdvised());
    EXPECT_FALSE(connect()->TEST_RelaySink().IsAdvised());
    EXPECT_FALSE(connect()->TEST_SynchroniseSink().IsAdvised());
    EXPECT_FALSE(connect()->TEST_HoldsApplication());
    // The controls stay: they are temporary and go with the application.
    EXPECT_EQ(popup->GetControls().value->Count().value, 2);
}

// The second button's sink refused: neither button keeps a sink of an object
// that is about to go (the buttons stay, as temporary controls do).
TEST_F(ConnectLife, AFailedButtonAdviseLeavesNoSinkOnTheButtons)
{
    writeInstallDir(m_product.path());
    auto bar = m_app->GetCommandBars().value->GetActiveMenuBar().value->GetControls().value;
    auto other = QueryAs<CommandBarButton>(bar->Add(ControlType::Button, true).value.get(), InterfaceId::CommandBarButton);
    ASSERT_TRUE(other);
    // A button of the test's own takes up the synchronise sink. The start-up thus gets past the
    // application and relay sinks and fails at the last of the three, with two advises to take
    // back.
    ASSERT_EQ(connect()->TEST_SynchroniseSink().Advise(other.get()), RESULT_OK);
    EXPECT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_FAIL);
    EXPECT_FALSE(connect()->TEST_AppSink().IsAdvised());
    EXPECT_FALSE(connect()->TEST_RelaySink().IsAdvised());
    // Even the advise made by the test on its own button is gone: the clean-up unadvises the sink
    // whatever it was attached to.
    EXPECT_FALSE(connect()->TEST_SynchroniseSink().IsAdvised());
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
}

// A result that comes while the box of the one before is open waits for it:
// linked, then the relay gone, reads as such and leaves the button up.
TEST_F(ConnectLife, AResultDuringTheBoxOfTheOneBeforeComesAfterIt)
{
    writeInstallDir(m_product.path());
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    bool pushed = false;
    m_duringBox = [&] {
        // The callback runs for the second box as well; without the flag it would push a result
        // for each box and the chain would not end.
        if (!pushed) {
            pushed = true;
            connect()->OnRelayLinkResult(false);
        }
    };
    // Returns after both boxes, which is why the checks follow without a wait. The pushed false is
    // handled when the link already counts as up, so it reads as a lost connection; the same false
    // without a link gives the text of a failed one.
    connect()->OnRelayLinkResult(true);
    m_duringBox = nullptr;
    EXPECT_EQ(m_boxTexts, (std::vector<QString>{QStringLiteral("连接转发器成功！"), QStringLiteral("与转发器断开连接！")}));
    EXPECT_EQ(connect()->TEST_RelayButton()->State().value, BUTTON_UP);
    EXPECT_TRUE(connect()->TEST_RelayButton()->Enabled().value);
    EXPECT_FALSE(connect()->TEST_RelayLinked());
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
}

// The result is left waiting in the application thread's queue while the connection is shut down.
// It must be dropped then, since the object and button it was meant for are being let go.
TEST_F(ConnectLife, ALinkResultDuringShutDownShowsNoBox)
{
    writeInstallDir(m_product.path());
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    // Our own handler runs after the add-in's: once it ran, the add-in's result is queued.
    std::mutex mutex;
    std::condition_variable cv;
    bool reported = false;
    // The handler runs on the loop's thread, so the flag is guarded by the mutex and announced
    // through the condition variable.
    auto seen = connect()->TEST_Loop()->ConnectLinkResultHandler([&](bool) {
        std::lock_guard<std::mutex> lock(mutex);
        reported = true;
        cv.notify_all();
    });
    connect()->TEST_Loop()->PostMessage(MAINLOOP_REGIST, 0, nullptr);
    {
        // Waits without running the event loop. With waitBoxes or processEvents here the queued
        // result would be handled at once and its box shown before the shut-down.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(WAIT_MS), [&] { return reported; }));
    }
    // The handler refers to locals of this test, so it is taken off before the loop is shut down
    // and the locals end.
    seen.disconnect();
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    // Gives a result that is still queued its chance to run, so that the empty list below means it
    // was dropped and not merely late.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m_boxTexts.empty());
}

// The first connection empties a log folder that the logger has not used before; the second, after
// a disconnection, must leave the files in it alone.
TEST_F(ConnectLife, ConnectingAgainKeepsTheLogFolder)
{
    writeInstallDir(m_product.path());
    const QString logs = m_product.path() + QStringLiteral("/DVAI_log");
    ASSERT_TRUE(QDir().mkpath(logs));
    QFile stale(logs + QStringLiteral("/stale.txt"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    // A folder new to the logger is emptied and made again.
    EXPECT_FALSE(stale.exists());
    const QStringList files = QDir(logs).entryList(QDir::Files);
    EXPECT_FALSE(files.isEmpty());
    // Placed after the first connection, so it survives only if the second one doesn't empty the
    // folder again.
    QFile mine(logs + QStringLiteral("/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    ASSERT_EQ(m_connection->OnDisconnection(DisconnectMode::UserClosed, Variant()), RESULT_OK);
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::AfterStartup, nullptr, Variant()), RESULT_OK);
    EXPECT_TRUE(mine.exists());
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo::exists(logs + QLatin1Char('/') + file)) << file.toStdString();
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
}

// relay_probe as the relay: the boxes, the button, a content request answered while a box is open,
// and a relay that stops answering at shut-down.
TEST_F(ConnectLife, RegisteredLeftByTheRelayAndQuitWhileItHangs)
{
    writeInstallDir(m_product.path());
    // Gives the application the Book1 with Sheet1 that the relay's content request asks for.
    ASSERT_TRUE(m_app->GetWorkbooks().value->Add());
    ChannelTest::Probe probe(RELAY_PROBE_PATH, {});
    ASSERT_EQ(probe.Read(WAIT_MS), "ready");
    // Counted after the workbook and the probe are there, so that whatever threads came with them
    // stand on both sides of the comparison at the end.
    const std::size_t threadsBefore = threadCount();
    ASSERT_EQ(m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant()), RESULT_OK);
    EXPECT_GT(threadCount(), threadsBefore);
    CommandBarButton* relay = connect()->TEST_RelayButton();

    // While the success box is open, the relay's content request is answered.
    std::string contentLine;
    QTemporaryDir cells;
    m_duringBox = [&] {
        // The callback stays set for the whole test, so it also runs for the boxes of the
        // disconnection and the second registration. Just the first box does the exchange with the
        // probe.
        if (m_boxTexts.size() != 1)
            return;
        EXPECT_FALSE(relay->Enabled().value);
        const std::string id = std::to_string(connect()->TEST_Loop()->TEST_Relay().TEST_Attendant().ClientId());
        // The probe names the client that registered. The same id is needed to address the content
        // request to this add-in.
        EXPECT_EQ(lineStarting(probe, "regist"), "regist " + id);
        probe.Tell("ask-content " + id + " " + cells.filePath(QStringLiteral("c.tsv")).toStdString() + " Book1\tSheet1");
        contentLine = lineStarting(probe, "content");
    };
    ASSERT_EQ(relay->Click(), RESULT_OK);
    ASSERT_TRUE(waitBoxes(1));
    EXPECT_EQ(m_boxTexts.back(), QStringLiteral("连接转发器成功！"));
    EXPECT_EQ(contentLine.rfind("content ", 0), 0U) << contentLine;
    EXPECT_EQ(relay->State().value, BUTTON_DOWN);
    EXPECT_TRUE(relay->Enabled().value);
    EXPECT_TRUE(connect()->TEST_RelayLinked());

    // The relay leaves: its quit ends the registration.
    probe.Tell("quit");
    ASSERT_TRUE(waitBoxes(2));
    EXPECT_EQ(m_boxTexts.back(), QStringLiteral("与转发器断开连接！"));
    EXPECT_EQ(relay->State().value, BUTTON_UP);
    EXPECT_EQ(lineStarting(probe, "quit-done"), "quit-done");

    // Registered again, then the relay stops answering: the shut-down gives up after its polls.
    ASSERT_EQ(relay->Click(), RESULT_OK);
    ASSERT_TRUE(waitBoxes(3));
    EXPECT_EQ(m_boxTexts.back(), QStringLiteral("连接转发器成功！"));
    // A shut-down without a registration doesn't wait for the relay, so the giving up below would
    // not be reached.
    ASSERT_TRUE(connect()->TEST_Loop()->IsRegistered());
    // The polls still take place, with no pause between them, so the test doesn't sit through the
    // real waiting time.
    connect()->TEST_SetPollMilliseconds(0);
    TestSupport::LogCapture log;
    // SIGSTOP freezes the probe without ending it: the relay still exists but answers nothing,
    // which is how a hanging one looks to the add-in.
    ASSERT_EQ(kill(probe.Pid(), SIGSTOP), 0);
    EXPECT_EQ(m_connection->OnDisconnection(DisconnectMode::HostShutdown, Variant()), RESULT_OK);
    // The probe has to run again to read the "exit" below; otherwise Finish would wait for a
    // stopped process.
    kill(probe.Pid(), SIGCONT);
    const auto lines = log.Starting("Server dose not respond, force quit!");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, Logger::LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "CConnect");
    EXPECT_EQ(connect()->TEST_Loop(), nullptr);
    EXPECT_EQ(threadCount(), threadsBefore);   // no thread of the add-in left
    // Giving up is written to the log only; a fourth box would hold up the closing host.
    EXPECT_EQ(m_boxTexts.size(), 3U);
    probe.Tell("exit");
    probe.Finish();
}

} // namespace
} // namespace Connect_test
