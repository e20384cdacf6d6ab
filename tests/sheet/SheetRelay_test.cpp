// The add-in's core (master loop with its worksheet-side, relay channel and
// synchronisation loops) over the spreadsheet object model in this process,
// relay_probe as the relay in a child: what a relay sees of open workbooks,
// their edits and the relay's own quit, and the limits of the cell table on
// the way relay_probe -> core -> table -> relay_probe's reader.

#include "DVSheet_MMLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVSheet_AIMLoop.h"
#include "DVSheet_TransmitMLoop.h"
#include "EPIFProbeChild.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "SharedCellTable.h"
#include "SheetBookFile.h"
#include "SheetMembers.h"
#include "SheetModel.h"
#include "TestSupport.h"

namespace SheetRelay_test {
namespace {

using namespace sheetapp;

constexpr int WAIT_MS = 30000;  // bounds a failure only

std::string utf8(const std::wstring& text) { return CodePage::WideToUTF8(text); }

// Byte equality of two files, as cmp has it: where they first differ.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& expected)
{
    const std::string a = TestSupport::ReadFile(got);
    const std::string b = TestSupport::ReadFile(expected);
    if (a == b)
        return ::testing::AssertionSuccess();
    const auto at = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin();
    return ::testing::AssertionFailure() << got << " (" << a.size() << " bytes) and " << expected << " ("
                                         << b.size() << " bytes) differ at byte " << at;
}

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < WAIT_MS && !done(); ++i)
        usleep(1000);
    return done();
}

CellValue textCell(const std::wstring& text) { return {VariantKind::Text, 0, text}; }
CellValue numberCell(double number) { return {VariantKind::Double, number, L""}; }

// A worksheet of the fixtures with the TSV it must dump as: rows of the used
// range, cells split by tabs, each row ended by "\n".
struct FixtureSheet
{
    SheetData data;
    std::string tsv;
};

// A small sheet from A1, row by row.
FixtureSheet smallSheet(const std::wstring& name, const std::vector<std::vector<CellValue>>& rows, std::string tsv)
{
    FixtureSheet s;
    s.data.name = name;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            s.data.cells.Set(static_cast<int32_t>(r + 1), static_cast<int32_t>(c + 1), rows[r][c]);
    s.tsv = std::move(tsv);
    return s;
}

// 3 x 2; the last text goes beyond the basic plane, a surrogate pair in the table.
FixtureSheet quoteSheet()
{
    return smallSheet(L"报价",
                      {{textCell(L"代码"), textCell(L"名称")},
                       {textCell(L"600000"), textCell(L"浦发银行")},
                       {numberCell(-3.5), textCell(L"\U00020BB7野家")}},
                      "代码\t名称\n600000\t浦发银行\n-3.5\t\U00020BB7野家\n");
}

// 10,000 x 100 from C3: short texts (the table holds about four units a
// cell), integral numbers, and empty cells inside the range.
FixtureSheet detailSheet()
{
    constexpr int ROWS = 10000, COLUMNS = 100, TOP = 3, LEFT = 3;
    const std::wstring stems = L"甲乙丙丁戊己庚辛壬癸";
    FixtureSheet s;
    s.data.name = L"明细";
    std::string& tsv = s.tsv;
    tsv.reserve(ROWS * COLUMNS * 6);
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            const bool edge = r == 0 || c == 0 || r == ROWS - 1 || c == COLUMNS - 1;
            if (c > 0)
                tsv += '\t';
            if (!edge && (r + c) % 7 == 0)
                continue;
            if ((r + c) % 13 == 0) {
                s.data.cells.Set(TOP + r, LEFT + c, numberCell(r));
                tsv += std::to_string(r);
            } else {
                const std::wstring text = std::wstring(1, stems[(r * 3 + c) % 10]) + std::to_wstring(c % 10);
                s.data.cells.Set(TOP + r, LEFT + c, textCell(text));
                tsv += utf8(text);
            }
        }
        tsv += '\n';
    }
    return s;
}

// A note with a tab, line ends and a backslash: the dump escapes them as the
// model's TSV does.
FixtureSheet holdingSheet()
{
    return smallSheet(L"持仓",
                      {{textCell(L"证券"), textCell(L"数量"), textCell(L"成本")},
                       {textCell(L"平安银行"), numberCell(1000), numberCell(12.34)},
                       {textCell(L"备注"), textCell(L"含\t制表\n换行\r回车\\反斜")}},
                      "证券\t数量\t成本\n平安银行\t1000\t12.34\n备注\t含\\t制表\\n换行\\r回车\\\\反斜\t\n");
}

// Writes "<name>.dvbook" with the model's writer, and beside it
// "<name>/<sheet>.tsv" for each worksheet. A chart sheet has no TSV.
std::string writeFixtureBook(const std::string& folder, const std::string& name, std::vector<FixtureSheet> sheets,
                             const std::vector<std::wstring>& charts = {})
{
    BookData book;
    const std::string tsvFolder = folder + "/" + name;
    EXPECT_EQ(mkdir(tsvFolder.c_str(), 0700), 0);
    for (FixtureSheet& sheet : sheets) {
        // The fixture's own check: its TSV is what the model's writer makes.
        EXPECT_EQ(SheetToTsv(sheet.data.cells), sheet.tsv) << utf8(sheet.data.name);
        TestSupport::WriteFile(tsvFolder + "/" + utf8(sheet.data.name) + ".tsv", sheet.tsv);
        book.sheets.push_back(std::move(sheet.data));
    }
    for (const std::wstring& chart : charts) {
        SheetData data;
        data.type = static_cast<std::int32_t>(SheetType::Chart);
        data.name = chart;
        book.sheets.push_back(std::move(data));
    }
    const std::string path = folder + "/" + name + ".dvbook";
    std::string error;
    EXPECT_EQ(WriteBookFile(path, book, &error), RESULT_OK) << error;
    return path;
}

// The application events as the add-in's sink takes them: a change or a
// recalculation of a worksheet posts AIMLOOP_CONTENT_CHANGE with the active
// workbook's name (not the sheet's own workbook) and the sheet's name; a
// chart sheet or a failing call posts nothing.
class ContentChangeSink final : public RefCounted<Dispatch>
{
public:
    ContentChangeSink(Application* application, ELThread* master) : m_application(application), m_master(master) {}

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        if ((id != EVENT_SHEET_CHANGE && id != EVENT_SHEET_CALCULATE) || args.empty())
            return RESULT_OK;
        Ref<Worksheet> sheet = QueryAs<Worksheet>(args[0].Object().get(), InterfaceId::Worksheet);
        if (!sheet)
            return RESULT_OK;
        Outcome<std::wstring> sheetName = sheet->Name();
        Outcome<Ref<Workbook>> active = m_application->GetActiveWorkbook();
        if (!sheetName || !active || !active.value)
            return RESULT_OK;
        Outcome<std::wstring> bookName = active.value->Name();
        if (!bookName)
            return RESULT_OK;
        ClientDBRequest* change = PayloadPool<ClientDBRequest>().Acquire();
        *change = {bookName.value, sheetName.value, std::string()};
        m_master->PostMessage(AIMLOOP_CONTENT_CHANGE, 0, change);
        return RESULT_OK;
    }

private:
    Application* const m_application;
    ELThread* const m_master;
};

// relay_probe, started once for the program by the first suite that needs
// it and told to end when the program does; each test brings its own
// application and core.
struct ProbeHolder
{
    ~ProbeHolder()
    {
        if (probe) {
            probe->Tell("exit");
            probe->Finish();
        }
    }
    std::unique_ptr<ChannelTest::Probe> probe;
};
ProbeHolder g_holder;
ChannelTest::Probe* g_probe = nullptr;
int g_registrations = 0;  // of this program with that probe

void startProbe()
{
    if (g_probe != nullptr)
        return;
    const std::string tag = "sheetrelay-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    g_holder.probe = std::make_unique<ChannelTest::Probe>(RELAY_PROBE_PATH, std::vector<std::string>{});
    ASSERT_EQ(g_holder.probe->Read(WAIT_MS), "ready");
    g_probe = g_holder.probe.get();
}

class SheetRelayCore : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startProbe(); }

    void SetUp() override
    {
        ASSERT_NE(g_probe, nullptr);
        ASSERT_TRUE(m_dir.isValid());
        m_app = CreateApplication();
        m_loop = std::make_unique<DVSheet_MMLoop>(m_app.get(), &m_tree, m_sheet.get(), m_dir.path().toStdString());
        m_connection = m_loop->ConnectLinkResultHandler([this](bool linked) {
            std::lock_guard<std::mutex> lock(m_linkMutex);
            m_links.push_back(linked);
        });
        m_sink = Ref<ContentChangeSink>(new ContentChangeSink(m_app.get(), m_loop.get()));
        auto container = QueryAs<ConnectionPointContainer>(m_app.get(), InterfaceId::ConnectionPointContainer);
        ASSERT_TRUE(container);
        ConnectionPoint* raw = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(InterfaceId::ApplicationEvents, &raw), RESULT_OK);
        m_point = Ref<ConnectionPoint>::Adopt(raw);
        ASSERT_EQ(m_point->Advise(m_sink.get(), &m_cookie), RESULT_OK);
        ASSERT_TRUE(m_loop->Start());
    }
    void TearDown() override
    {
        if (!m_loop || !m_point)
            return;
        if (m_loop->IsRegistered()) {
            g_probe->Tell("quit");
            EXPECT_EQ(lineStarting("quit-done"), "quit-done");
        }
        EXPECT_TRUE(m_loop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        m_loop->Stop();
        m_connection.disconnect();
        m_loop.reset();
        m_point->Unadvise(m_cookie);
        m_app->Shutdown();
    }

    std::vector<bool> links()
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        return m_links;
    }
    // Registers as the relay's client; its id.
    std::string registerCore()
    {
        const std::size_t before = links().size();
        m_loop->PostMessage(MAINLOOP_REGIST, 0, nullptr);
        EXPECT_TRUE(waitFor([&] { return links().size() > before; }));
        const std::string id = std::to_string(m_loop->TEST_Relay().TEST_Attendant().ClientId());
        EXPECT_EQ(lineStarting("regist"), "regist " + id);
        // The relay numbers its clients from 1.
        if (g_registrations++ == 0) {
            EXPECT_EQ(id, "1");
        }
        return id;
    }
    // The probe's lines up to and with the first that starts with prefix.
    std::vector<std::string> linesUntil(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (;;) {
            lines.push_back(g_probe->Read(WAIT_MS));
            if (lines.back().empty() || lines.back().rfind(prefix, 0) == 0)
                return lines;
        }
    }
    std::string lineStarting(const std::string& prefix) { return linesUntil(prefix).back(); }
    static std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    Ref<Workbook> open(const std::string& path)
    {
        std::string error;
        Outcome<Ref<Workbook>> book = m_app->GetWorkbooks().value->Open(path, &error);
        EXPECT_TRUE(book) << path << ": " << error;
        return book.value;
    }
    static Ref<Worksheet> sheetOf(const Ref<Workbook>& book, const std::wstring& name)
    {
        Outcome<Ref<Sheet>> item = book->GetWorksheets().value->ItemByName(name);
        return item ? QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet) : Ref<Worksheet>();
    }
    static void edit(const Ref<Worksheet>& sheet, int32_t row, int32_t column, const std::wstring& text)
    {
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->GetCells().value->SetItem(row, column, Variant::FromText(text)), RESULT_OK);
    }

    // The notices that edits made up to now gave. The sink's changes went
    // into the master's queue as the events were delivered; a workbook
    // notice posted after them follows them through the master and the relay
    // loop, so once it reached the relay every change is in the pending set.
    // Once the flush has emptied it, an answer the relay asks for comes after
    // every notice sent.
    std::vector<std::string> noticesOfEdits(const std::string& id)
    {
        m_app->DeliverEvents();
        m_loop->PostMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr);
        std::vector<std::string> lines = linesUntil("notice MES_AI_WORKBOOK_CHANGE");
        EXPECT_TRUE(waitFor([&] { return m_loop->TEST_Relay().TEST_PendingCount() == 0; }));
        g_probe->Tell("ask-workbooks " + id);
        for (const std::string& line : linesUntil("workbooks"))
            lines.push_back(line);
        return lines;
    }

    QTemporaryDir m_dir;
    ClientDBTree m_tree{1};
    std::unique_ptr<ClientDBSheet> m_sheet = std::make_unique<ClientDBSheet>();
    Ref<Application> m_app;
    std::unique_ptr<DVSheet_MMLoop> m_loop;
    Ref<ContentChangeSink> m_sink;
    Ref<ConnectionPoint> m_point;
    ConnectionCookie m_cookie = COOKIE_NONE;
    std::mutex m_linkMutex;
    std::vector<bool> m_links;  // guarded by m_linkMutex
    boost::signals2::connection m_connection;
};

// One relay session from its first registration to the relay's quit.
class SheetRelayFixtures : public SheetRelayCore
{
};

TEST_F(SheetRelayFixtures, ARelaySeesTheFixturesTheirEditsAndItsOwnQuit)
{
    const std::string folder = m_dir.path().toStdString();
    const FixtureSheet quote = quoteSheet();
    const FixtureSheet detail = detailSheet();
    const FixtureSheet holding = holdingSheet();
    FixtureSheet traded;  // an empty worksheet dumps as one empty cell
    traded.data.name = L"成交";
    traded.tsv = "\n";
    const std::string quotes = writeFixtureBook(folder, "行情表", {quote, detail});
    const std::string holdings = writeFixtureBook(folder, "持仓", {holding, traded}, {L"走势图"});
    const std::string tsvOf[][2] = {{"行情表", "报价"}, {"行情表", "明细"}, {"持仓", "持仓"}, {"持仓", "成交"}};

    Ref<Workbook> quoteBook = open(quotes);
    ASSERT_TRUE(quoteBook);
    const std::string id = registerCore();
    EXPECT_EQ(links(), std::vector<bool>{true});
    // The scan's first pass reports the open workbooks.
    EXPECT_EQ(lineStarting("notice"), "notice MES_AI_WORKBOOK_CHANGE " + id);
    g_probe->Tell("ask-workbooks " + id);
    EXPECT_EQ(lineStarting("workbooks"), "workbooks " + id + " 1\t行情表.dvbook");

    // Opening a workbook: one notice. The next answer comes after any
    // second one of the passes in between.
    ASSERT_TRUE(open(holdings));
    std::vector<std::string> lines = linesUntil("notice MES_AI_WORKBOOK_CHANGE");
    g_probe->Tell("ask-workbooks " + id);
    for (const std::string& line : linesUntil("workbooks"))
        lines.push_back(line);
    EXPECT_EQ(countStarting(lines, "notice"), 1u);
    EXPECT_EQ(lines.back(), "workbooks " + id + " 2\t行情表.dvbook\t持仓.dvbook");

    // The lists: worksheets only, in the workbook's order.
    g_probe->Tell("ask-worksheets " + id + " 行情表.dvbook");
    EXPECT_EQ(lineStarting("worksheets"), "worksheets " + id + " 行情表.dvbook 2\t报价\t明细");
    g_probe->Tell("ask-worksheets " + id + " 持仓.dvbook");
    EXPECT_EQ(lineStarting("worksheets"), "worksheets " + id + " 持仓.dvbook 2\t持仓\t成交");

    // The dumps are the fixture's TSV files, byte for byte.
    for (const auto& [book, sheet] : tsvOf) {
        SCOPED_TRACE(book + " / " + sheet);
        const std::string dump = folder + "/dump-" + sheet + ".tsv";
        g_probe->Tell("ask-content " + id + " " + dump + " " + book + ".dvbook\t" + sheet);
        const std::string line = lineStarting("content");
        EXPECT_EQ(line.substr(0, line.find(' ', line.find(' ') + 1)), "content " + id);
        EXPECT_NE(line.find(" " + book + ".dvbook\t" + sheet), std::string::npos) << line;
        EXPECT_TRUE(sameBytes(dump, folder + "/" + book + "/" + sheet + ".tsv"));
    }

    // A renamed sheet: one notice with its workbook.
    ASSERT_EQ(sheetOf(quoteBook, L"报价")->SetName(L"报价表"), RESULT_OK);
    lines = linesUntil("notice MES_AI_WORKSHEET_CHANGE");
    EXPECT_EQ(lines.back(), "notice MES_AI_WORKSHEET_CHANGE " + id + " 行情表.dvbook");
    g_probe->Tell("ask-worksheets " + id + " 行情表.dvbook");
    for (const std::string& line : linesUntil("worksheets"))
        lines.push_back(line);
    EXPECT_EQ(countStarting(lines, "notice"), 1u);
    EXPECT_EQ(lines.back(), "worksheets " + id + " 行情表.dvbook 2\t报价表\t明细");

    // Edits name the active workbook, so the edited one is made active.
    ASSERT_EQ(quoteBook->Activate(), RESULT_OK);
    const Ref<Worksheet> edited = sheetOf(quoteBook, L"明细");
    const std::string changed = "notice MES_AI_CONTENT_CHANGE " + id + " 行情表.dvbook\t明细";
    edit(edited, 3, 3, L"改");
    lines = noticesOfEdits(id);
    EXPECT_EQ(countStarting(lines, "notice MES_AI_CONTENT_CHANGE"), 1u);
    EXPECT_EQ(countStarting(lines, changed), 1u);
    // Ten in quick succession: one flush, or two when a tick fell among them.
    for (int i = 0; i < 10; ++i)
        edit(edited, 4 + i, 5, L"再改" + std::to_wstring(i));
    lines = noticesOfEdits(id);
    const std::size_t notices = countStarting(lines, "notice MES_AI_CONTENT_CHANGE");
    EXPECT_GE(notices, 1u);
    EXPECT_LE(notices, 2u);
    EXPECT_EQ(countStarting(lines, changed), notices);

    // The relay quits: the core leaves, the relay confirms, the link result
    // turns false and the scan stops.
    g_probe->Tell("quit");
    EXPECT_EQ(lineStarting("unregist"), "unregist " + id);
    EXPECT_EQ(lineStarting("quit-done"), "quit-done");
    ASSERT_TRUE(waitFor([&] { return links().size() >= 2; }));
    EXPECT_EQ(links(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_loop->IsRegistered());
    EXPECT_TRUE(waitFor([&] { return !m_loop->TEST_WorksheetSide().Operator().IsRunning(); }));
    // No further notice: an edit, a workbook notice behind it, and once both
    // went through the loops the relay's next question finds no client.
    edit(edited, 3, 3, L"退出后");
    m_app->DeliverEvents();
    m_loop->PostMessage(AIMLOOP_WORKBOOK_CHANGE, 0, nullptr);
    EXPECT_TRUE(waitFor([&] {
        return m_loop->TEST_QueueLength() == 0 && m_loop->TEST_Relay().TEST_QueueLength() == 0;
    }));
    g_probe->Tell("ask-workbooks " + id);
    EXPECT_EQ(g_probe->Read(WAIT_MS), "lock-fail");

    // The relay button again: a new registration, the scan from its first
    // pass, and edits noticed as before.
    const std::string again = registerCore();
    EXPECT_EQ(links(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(lineStarting("notice"), "notice MES_AI_WORKBOOK_CHANGE " + again);
    edit(edited, 3, 3, L"重新注册后");
    lines = noticesOfEdits(again);
    EXPECT_EQ(countStarting(lines, "notice MES_AI_CONTENT_CHANGE " + again + " 行情表.dvbook\t明细"), 1u);
}

// Limits and bad input on the way relay_probe -> core -> cell table ->
// relay_probe's reader, one row each. A row goes end to end when the model
// can hold its case; "in process" rows work on the table alone where the
// model cannot reach the boundary without a huge fixture. Rows of the table
// alone or of one loop are in SharedCellTable_test, ContentAnswer_test,
// InterMessage_test and DVSheet_TransmitMLoop_test (among them a table of
// the full 65,536 x 256, which the model would need 16.7 million cells for).
enum class Ask { CONTENT, WORKBOOKS, WORKSHEETS, NOTICES, TABLE_LIST };

// What a row asks and what must come back.
struct Expected
{
    std::wstring workbook = L"Book1";
    std::wstring worksheet = L"Sheet1";
    std::string head;                    // CONTENT: "<rows> <columns>"
    std::string tsv;                     // CONTENT: the dump
    std::vector<std::wstring> names;     // lists: the names, in order
    std::size_t kept = 0;                // TABLE_LIST: of the names offered, those written
    std::vector<std::wstring> edited;    // NOTICES: sheets edited, in order
    std::vector<std::wstring> noticed;   // NOTICES: each noticed once, nothing else
    std::string logged;                  // a log text that must appear
};

struct LimitRow
{
    const char* what;
    Ask ask;
    // Builds the case in the application (fresh for the row); capacity is
    // the table's, in 16-bit units.
    std::function<Expected(Application& app, uint32_t capacity)> build;
};

const std::string TOO_LARGE_TSV = "出错，表单过大！\n";
constexpr int32_t MAX_CELL_TEXT = static_cast<int32_t>(BOOK_MAX_TEXT_UNITS);

Ref<Worksheet> firstSheet(Application& app)
{
    Ref<Workbook> book = app.GetWorkbooks().value->Add().value;
    return QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet);
}

void put(const Ref<Worksheet>& sheet, int32_t row, int32_t column, const std::wstring& text)
{
    ASSERT_EQ(sheet->GetCells().value->SetItem(row, column, Variant::FromText(text)), RESULT_OK);
}

// Cells of row 1 whose texts and NULs take exactly `units` of the area, the
// first one not empty; their TSV fields, tab-ended.
std::string fillFirstRow(const Ref<Worksheet>& sheet, uint64_t units, int32_t* column)
{
    std::string fields;
    *column = 1;
    while (units > 0) {
        const auto take = static_cast<int32_t>(std::min<uint64_t>(units, MAX_CELL_TEXT));  // text + NUL
        const std::wstring text(static_cast<std::size_t>(take - 1), L'x');
        if (!text.empty())
            put(sheet, 1, *column, text);
        fields += std::string(text.size(), 'x') + "\t";
        units -= static_cast<uint64_t>(take);
        ++*column;
    }
    return fields;
}

// The last cell at offset + 2 x length = capacity - 1 (fits) or = capacity
// (does not): the cells before it end at that offset.
Expected lastCellAt(Application& app, uint32_t capacity, uint32_t slack)
{
    const Ref<Worksheet> sheet = firstSheet(app);
    constexpr uint32_t LENGTH = 1000000;
    const uint64_t offset = uint64_t{capacity} - slack - 2 * uint64_t{LENGTH};
    int32_t column = 0;
    std::string fields = fillFirstRow(sheet, offset, &column);
    put(sheet, 1, column, std::wstring(LENGTH, L'y'));
    Expected e;
    if (slack == 1) {
        e.head = "1 " + std::to_string(column);
        e.tsv = fields + std::string(LENGTH, 'y') + "\n";
    } else {
        e.head = "1 1";
        e.tsv = TOO_LARGE_TSV;
    }
    return e;
}

// A used range from A1 to (rows, columns) beyond the table's 65,536 x 256.
Expected usedRangeOf(Application& app, int32_t rows, int32_t columns, const std::string& logged)
{
    const Ref<Worksheet> sheet = firstSheet(app);
    put(sheet, 1, 1, L"始");
    put(sheet, rows, columns, L"终");
    Expected e;
    e.head = "1 1";
    e.tsv = TOO_LARGE_TSV;
    e.logged = logged;
    return e;
}

std::wstring nameOfUnits(std::size_t units, std::size_t index)
{
    const std::wstring tail = std::to_wstring(index);
    return std::wstring(units - tail.size(), L'名') + tail;
}

const LimitRow LIMIT_ROWS[] = {
    // End to end.
    {"70,000 rows: the one too-large cell", Ask::CONTENT,
     [](Application& app, uint32_t) { return usedRangeOf(app, 70000, 1, "Used range of 70000 x 1 too large"); }},
    {"300 columns: the one too-large cell", Ask::CONTENT,
     [](Application& app, uint32_t) { return usedRangeOf(app, 1, 300, "Used range of 1 x 300 too large"); }},
    {"texts filling the area: the one too-large cell", Ask::CONTENT,
     [](Application& app, uint32_t capacity) {
         const Ref<Worksheet> sheet = firstSheet(app);
         for (int32_t c = 1; c <= static_cast<int32_t>(capacity / (MAX_CELL_TEXT - 1)) + 1; ++c)
             put(sheet, 2, c, std::wstring(static_cast<std::size_t>(MAX_CELL_TEXT - 1), L'满'));
         Expected e;
         e.head = "1 1";
         e.tsv = TOO_LARGE_TSV;
         return e;
     }},
    {"last text at offset + 2 x length = capacity - 1: answered", Ask::CONTENT,
     [](Application& app, uint32_t capacity) { return lastCellAt(app, capacity, 1); }},
    {"last text at offset + 2 x length = capacity: the one too-large cell", Ask::CONTENT,
     [](Application& app, uint32_t capacity) { return lastCellAt(app, capacity, 0); }},
    {"20,000 workbook names: the whole list", Ask::WORKBOOKS,
     [](Application& app, uint32_t) {
         Expected e;
         for (int i = 1; i <= 20000; ++i) {
             EXPECT_TRUE(app.GetWorkbooks().value->Add());
             e.names.push_back(L"Book" + std::to_wstring(i));
         }
         return e;
     }},
    {"worksheet names overflowing the area: cut after the last whole one", Ask::WORKSHEETS,
     [](Application& app, uint32_t capacity) {
         // Names of the model's longest, 4,096 units: one more than fits.
         const std::size_t fit = capacity / (MAX_NAME_UNITS + 1);
         Ref<Workbook> book = app.GetWorkbooks().value->Add().value;
         Ref<Sheets> sheets = book->GetWorksheets().value;
         Expected e;
         for (std::size_t i = 0; i <= fit; ++i) {
             Ref<Sheet> sheet = i == 0 ? sheets->Item(1).value : sheets->Add(SheetType::Worksheet, true).value;
             const std::wstring name = nameOfUnits(MAX_NAME_UNITS, i);
             EXPECT_EQ(sheet->SetName(name), RESULT_OK);
             if (i < fit)
                 e.names.push_back(name);
         }
         e.logged = "cut after " + std::to_string(fit) + " of " + std::to_string(fit + 1) + " names";
         return e;
     }},
    {"a 256-unit sheet name fills the notice's field", Ask::NOTICES,
     [](Application& app, uint32_t) {
         const Ref<Worksheet> sheet = firstSheet(app);
         Expected e;
         e.edited = {nameOfUnits(256, 256)};
         e.noticed = e.edited;
         EXPECT_EQ(sheet->SetName(e.edited[0]), RESULT_OK);
         return e;
     }},
    {"a 256-unit sheet name is asked for and answered", Ask::CONTENT,
     [](Application& app, uint32_t) {
         const Ref<Worksheet> sheet = firstSheet(app);
         Expected e;
         e.worksheet = nameOfUnits(256, 6);
         EXPECT_EQ(sheet->SetName(e.worksheet), RESULT_OK);
         put(sheet, 1, 1, L"全宽");
         e.head = "1 1";
         e.tsv = "全宽\n";
         return e;
     }},
    {"a 257-unit sheet name is not sent", Ask::NOTICES,
     [](Application& app, uint32_t) {
         const Ref<Worksheet> sheet = firstSheet(app);
         Expected e;
         e.edited = {nameOfUnits(257, 257), L"旁表"};
         e.noticed = {L"旁表"};
         EXPECT_EQ(sheet->SetName(e.edited[0]), RESULT_OK);
         Ref<Sheet> other = sheet->GetParent().value->GetWorksheets().value->Add().value;
         EXPECT_EQ(other->SetName(L"旁表"), RESULT_OK);
         e.logged = "Worksheet name too long, not sent";
         return e;
     }},
    // In process: the model's workbook names are file names of at most 255
    // bytes, so filling the area with them would take 16,385 workbook files.
    {"workbook names overflowing the area: cut after the last whole one", Ask::TABLE_LIST,
     [](Application&, uint32_t capacity) {
         // 255 units and a NUL each: the last that fits ends on the capacity.
         Expected e;
         e.kept = capacity / 256;
         for (std::size_t i = 0; i <= e.kept; ++i) {
             std::wstring name = std::wstring(250, L'b') + std::to_wstring(i);
             name.resize(255, L'_');
             e.names.push_back(name);
         }
         e.logged = "List cut after " + std::to_string(e.kept) + " of " + std::to_string(e.kept + 1) + " names";
         return e;
     }},
};

// Equality of long lines without printing them whole.
::testing::AssertionResult sameLine(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    const auto at = std::mismatch(got.begin(), got.begin() + std::min(got.size(), expected.size()),
                                  expected.begin()).first - got.begin();
    return ::testing::AssertionFailure() << "lines of " << got.size() << " and " << expected.size()
                                         << " bytes differ at " << at << ": \"" << got.substr(0, 120)
                                         << "\" / \"" << expected.substr(0, 120) << "\"";
}

void PrintTo(const LimitRow& row, std::ostream* out) { *out << row.what; }

std::string joined(const std::vector<std::wstring>& names)
{
    std::string out = std::to_string(names.size());
    for (const std::wstring& name : names)
        out += "\t" + utf8(name);
    return out;
}

class SheetRelayLimits : public SheetRelayCore, public ::testing::WithParamInterface<LimitRow>
{
};

TEST_P(SheetRelayLimits, AnswersAtTheLimits)
{
    const LimitRow& row = GetParam();
    TestSupport::LogCapture log;
    TestSupport::WideLogCapture wideLog;
    if (row.ask == Ask::TABLE_LIST) {
        // A segment of this process, as the channel's.
        std::unique_ptr<uint8_t, decltype(&std::free)> bytes(static_cast<uint8_t*>(std::calloc(1, RELAY_SEGMENT_BYTES)),
                                                            &std::free);
        auto* block = reinterpret_cast<RelaySharedBlock*>(bytes.get());
        block->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        const Expected e = row.build(*m_app, SharedCellTable::Capacity(*block));
        SharedCellTable table(*block);
        EXPECT_EQ(table.WriteList(e.names), e.kept);
        std::vector<std::wstring> read;
        std::string error;
        ASSERT_TRUE(SharedCellTable::ReadList(*block, read, error)) << error;
        const std::vector<std::wstring> kept(e.names.begin(), e.names.begin() + static_cast<std::ptrdiff_t>(e.kept));
        EXPECT_TRUE(read == kept) << read.size() << " names read of " << kept.size();
        EXPECT_FALSE(log.Starting(e.logged).empty()) << e.logged;
        return;
    }

    // Built before the registration, so the scan does not walk a half-built
    // case; the channel's table must have the capacity it was built for.
    const Expected e = row.build(*m_app, RelaySharedBlock::DATA_CAPACITY);
    const std::string id = registerCore();
    ASSERT_EQ(SharedCellTable::Capacity(*m_loop->TEST_Relay().SharedBlock()), RelaySharedBlock::DATA_CAPACITY);
    // The scan's first pass; only then is the workbook notice behind edits
    // the one counted on.
    EXPECT_EQ(lineStarting("notice MES_AI_WORKBOOK_CHANGE"), "notice MES_AI_WORKBOOK_CHANGE " + id);
    const std::string book = utf8(e.workbook);
    switch (row.ask) {
    case Ask::CONTENT: {
        const std::string dump = m_dir.path().toStdString() + "/dump.tsv";
        g_probe->Tell("ask-content " + id + " " + dump + " " + book + "\t" + utf8(e.worksheet));
        EXPECT_EQ(lineStarting("content"), "content " + id + " " + e.head + " " + book + "\t" + utf8(e.worksheet));
        EXPECT_TRUE(sameLine(TestSupport::ReadFile(dump), e.tsv));
        break;
    }
    case Ask::WORKBOOKS:
        g_probe->Tell("ask-workbooks " + id);
        EXPECT_TRUE(sameLine(lineStarting("workbooks"), "workbooks " + id + " " + joined(e.names)));
        break;
    case Ask::WORKSHEETS:
        g_probe->Tell("ask-worksheets " + id + " " + book);
        EXPECT_TRUE(sameLine(lineStarting("worksheets"), "worksheets " + id + " " + book + " " + joined(e.names)));
        break;
    case Ask::NOTICES: {
        Ref<Workbook> workbook = m_app->GetWorkbooks().value->ItemByName(e.workbook).value;
        ASSERT_TRUE(workbook);
        ASSERT_EQ(workbook->Activate(), RESULT_OK);
        for (const std::wstring& sheet : e.edited)
            edit(sheetOf(workbook, sheet), 1, 1, L"改");
        const std::vector<std::string> lines = noticesOfEdits(id);
        EXPECT_EQ(countStarting(lines, "notice MES_AI_CONTENT_CHANGE"), e.noticed.size());
        for (const std::wstring& sheet : e.noticed)
            EXPECT_EQ(countStarting(lines, "notice MES_AI_CONTENT_CHANGE " + id + " " + book + "\t" + utf8(sheet)), 1u)
                << utf8(sheet).size() << " bytes";
        break;
    }
    case Ask::TABLE_LIST:
        break;
    }
    if (!e.logged.empty()) {
        bool found = false;
        std::vector<TestSupport::LogLine> lines = log.Lines();
        for (TestSupport::LogLine& line : wideLog.Lines())
            lines.push_back(std::move(line));
        for (const TestSupport::LogLine& line : lines)
            found = found || line.text.find(e.logged) != std::string::npos;
        EXPECT_TRUE(found) << "no log line with \"" << e.logged << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SheetRelayLimits, ::testing::ValuesIn(LIMIT_ROWS),
                         [](const ::testing::TestParamInfo<LimitRow>& info) {
                             return "Row" + std::to_string(info.index);
                         });

} // namespace
} // namespace SheetRelay_test
