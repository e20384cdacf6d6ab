// The relay's window on a real X server, driven by the relay's GUI loop over
// a stand-in master loop that routes to it and answers content requests
// from a table of sheets: its layout, the Edit
// menu per tab, the double-click fetch on the loop's thread while the window
// paints, which content changes refetch, Save and Clear of a log page, and
// the crash box's text. Screenshots go to build/artifacts/.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QTextEdit>
#include <QThread>

#include "BuildStamp.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVRelay_GUIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_MainFrame.h"
#include "ELThread.h"
#include "EWNormalLogPage.h"
#include "Logger.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DVRelayWindow_test {

namespace {

using Cells = std::vector<std::vector<std::wstring>>;
using SheetKey = std::tuple<unsigned, std::wstring, std::wstring>;

// Writes the cells under the names into the shared sheet, as a content
// reply does.
void writeSheet(ClientDBSheet& sheet, const std::wstring& workbook, const std::wstring& worksheet, const Cells& cells)
{
    std::u16string text;
    for (const auto& row : cells)
        for (const auto& cell : row) {
            text += QString::fromStdWString(cell).toStdU16String();
            text += u'\0';
        }
    SheetContent& content = sheet.LockForWrite();
    // Not an assertion: returning with the write lock held would hang the loops, not fail.
    if (!content.Reserve(static_cast<int64_t>(text.size()) + 1)) {
        sheet.UnlockWrite();
        ADD_FAILURE() << "no room for " << text.size() << " units";
        return;
    }
    std::copy(text.begin(), text.end(), content.text);
    content.rows = static_cast<int32_t>(cells.size());
    content.columns = cells.empty() ? 0 : static_cast<int32_t>(cells[0].size());
    int32_t end = 0;
    EXPECT_TRUE(content.Index(static_cast<int32_t>(text.size()), &end));
    sheet.SetNames(std::string(), workbook, worksheet);
    sheet.UnlockWrite();
}

// The master loop: routes a double-click and a content change to the GUI
// loop and answers a content request from the table (nothing for an unknown
// sheet, as for an add-in that has gone). With `holdAnswers` the answer
// waits until the test lets it go.
class MasterLoopDouble final : public ELThread
{
public:
    explicit MasterLoopDouble(ClientDBSheet& sheet) : m_sheet(sheet) {}
    ~MasterLoopDouble() override { Stop(); }

    void Run() override { ProcessMessages(); }

    ELThread* guiLoop = nullptr;
    std::map<SheetKey, Cells> sheets;
    bool holdAnswers = false;
    static constexpr int HOLD_LIMIT_S = 60;

    struct Request
    {
        SheetKey key;
        bool onGuiThread;
        bool requestLockHeld;
    };
    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    bool Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_letGo = true;
        m_condition.notify_all();
    }

    bool HandleMessage(ELThreadMessage& message) override
    {
        if (message.code == GUIMLOOP_SHOW_SHEET || message.code == AIMLOOP_CONTENT_CHANGE) {
            guiLoop->PostMessage(message.code, message.value, message.data);
            return true;
        }
        if (message.code != AIMLOOP_CONTENT_GET)
            return true;
        auto* names = static_cast<DVRelay_NamePair*>(message.data);
        const SheetKey key{static_cast<unsigned>(message.value), names->first, names->second};
        DVRelay_PairPool().Release(names);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_requests.push_back({key, QThread::currentThread() == qApp->thread(), m_sheet.TEST_RequestLocked()});
            if (holdAnswers) {
                m_waiting = true;
                // Bounded: a test that failed before LetGo must not hang the GUI loop.
                if (!m_condition.wait_for(lock, std::chrono::seconds(HOLD_LIMIT_S), [this] { return m_letGo; }))
                    ADD_FAILURE() << "answer held for " << HOLD_LIMIT_S << " s, never let go";
                m_waiting = false;
                m_letGo = false;
            }
        }
        const auto found = sheets.find(key);
        if (found == sheets.end())
            return false;
        writeSheet(m_sheet, std::get<1>(key), std::get<2>(key), found->second);
        return true;
    }

private:
    ClientDBSheet& m_sheet;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<Request> m_requests;
    bool m_waiting = false;
    bool m_letGo = false;
};

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QStringList tableTexts(DVAIExcelView* view)
{
    QStringList texts;
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            texts << model->index(r, c).data().toString();
    return texts;
}

// Events the server sent before now are handled: a grab is a round trip, and
// the server answers the requests of one connection in order.
void serverRoundTrip(QWidget& window)
{
    QCoreApplication::processEvents();
    window.screen()->grabWindow(window.winId(), 0, 0, 1, 1);
    QCoreApplication::processEvents();
}

QImage shoot(QWidget& window, const std::string& name)
{
    // Painted now and flushed: the grab's request follows the pixels'.
    serverRoundTrip(window);
    window.repaint();
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    WidgetTestSupport::SaveArtifact(image, name);
    return image;
}

class DVRelayWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // No support address set: the maker's name stands in.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        m_sheet = std::make_unique<ClientDBSheet>();
        m_frame = new DVRelay_MainFrame(&m_tree, m_sheet.get(), m_dir.path().toStdWString());
        m_window = m_frame;
        m_loop = std::make_unique<MasterLoopDouble>(*m_sheet);
        // The GUI loop owns the window from here.
        m_guiLoop = std::make_unique<DVRelay_GUIMLoop>(m_sheet.get(), m_loop.get(), m_frame);
        m_loop->guiLoop = m_guiLoop.get();
        m_frame->SetMMLoop(m_loop.get());
        m_frame->SetupUi();
        ASSERT_TRUE(m_loop->Start());
        ASSERT_TRUE(m_guiLoop->Start());
        m_tree.SetDatabases(1, {{L"行情.dvbook", {L"行情", L"自选"}}});
        m_tree.SetDatabases(2, {{L"备用.dvbook", {L"表一"}}});
        m_frame->RefreshView(0);
        m_frame->resize(760, 520);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
    }
    void TearDown() override
    {
        // The window goes as at the program's end: the GUI loop deletes it on this thread.
        QPointer<DVRelay_MainFrame> frame(m_frame);
        // A case that failed while an answer was held lets it go here, or the exit would wait on it.
        m_loop->LetGo();
        EXPECT_TRUE(m_guiLoop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr));
        EXPECT_TRUE(frame.isNull());
        m_guiLoop->Stop();
        m_loop->Stop();
        qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(DVRelay_PairPool().InUse(), 0u);
    }

    QModelIndex sheetIndex(int entry, const char* name)
    {
        QAbstractItemModel* model = m_frame->TEST_TreeView()->model();
        const QModelIndex book = model->index(0, 0, model->index(entry, 0));
        for (int r = 0; r < model->rowCount(book); ++r)
            if (model->index(r, 0, book).data().toString() == text(name))
                return model->index(r, 0, book);
        return QModelIndex();
    }
    void doubleClick(const QModelIndex& index)
    {
        DVAITreeView* view = m_frame->TEST_TreeView();
        view->expandAll();
        const QRect rect = view->visualRect(index);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    QTemporaryDir m_dir;
    ClientDBTree m_tree{0};
    std::unique_ptr<ClientDBSheet> m_sheet;
    DVRelay_MainFrame* m_frame = nullptr;  // the GUI loop's
    DVRelay_WindowOps* m_window = nullptr;
    std::unique_ptr<MasterLoopDouble> m_loop;
    std::unique_ptr<DVRelay_GUIMLoop> m_guiLoop;
};

TEST_F(DVRelayWindowTest, TitleSizeTabsAndMenus)
{
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("VURezezavo"));
    EXPECT_EQ(m_frame->minimumSize(), QSize(722, 500));
    m_frame->resize(100, 100);
    serverRoundTrip(*m_frame);
    EXPECT_GE(m_frame->width(), 722);
    EXPECT_GE(m_frame->height(), 500);
    QStringList tabs;
    for (int i = 0; i < m_frame->TEST_Tabs()->count(); ++i)
        tabs << m_frame->TEST_Tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("AIManager"), QStringLiteral("ExcelViewer"), QStringLiteral("AILog"),
                                 QStringLiteral("ADLog")}));
    QStringList menus;
    for (QAction* action : m_frame->menuBar()->actions())
        menus << action->text() + QLatin1Char('=') + QString::number(action->menu()->actions().size());
    EXPECT_EQ(menus, (QStringList{QStringLiteral("System(&S)=1"), QStringLiteral("Edit(&E)=2"),
                                  QStringLiteral("Help(&H)=1")}));
    EXPECT_EQ(m_frame->TEST_Tabs()->currentIndex(), 0);
    EXPECT_FALSE(m_frame->TEST_EditMenu()->isEnabled());
}

TEST_F(DVRelayWindowTest, EditIsEnabledOnTheLogTabsOnly)
{
    // Round the tabs and back, clicked on the tab bar as a user would.
    const struct
    {
        int tab;
        bool edit;
    } rows[] = {{2, true}, {1, false}, {3, true}, {0, false}, {3, true}, {2, true}, {1, false}};
    QTabBar* bar = m_frame->TEST_Tabs()->tabBar();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tab);
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(row.tab).center());
        EXPECT_EQ(m_frame->TEST_Tabs()->currentIndex(), row.tab);
        EXPECT_EQ(m_frame->TEST_EditMenu()->isEnabled(), row.edit);
    }
}

TEST_F(DVRelayWindowTest, DoubleClickFetchesOnTheLoopThreadWhileTheWindowPaints)
{
    m_loop->sheets[{1, L"行情.dvbook", L"行情"}] = {{L"代码", L"名称"}, {L"600000", L"浦发银行"}};
    m_loop->holdAnswers = true;
    shoot(*m_frame, "relay_window_tree");
    doubleClick(sheetIndex(0, "行情"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_loop->Waiting(); }));
    // The add-in is still answering: the GUI thread runs its loop and repaints.
    int paints = 0;
    QObject counter;
    struct PaintCounter : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &paints;
    m_frame->TEST_Tabs()->installEventFilter(&filter);
    m_frame->TEST_Tabs()->update();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return paints > 0; }));
    m_frame->TEST_Tabs()->removeEventFilter(&filter);
    EXPECT_EQ(m_frame->TEST_Tabs()->currentIndex(), 0);  // the tab switches when the fetch ends
    m_loop->LetGo();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_frame->TEST_Tabs()->currentIndex() == 1; }));
    EXPECT_EQ(tableTexts(m_frame->TEST_SheetView()),
              (QStringList{text("代码"), text("名称"), QStringLiteral("600000"), text("浦发银行")}));
    const auto requests = m_loop->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].key, (SheetKey{1, L"行情.dvbook", L"行情"}));
    EXPECT_FALSE(requests[0].onGuiThread);
    EXPECT_TRUE(requests[0].requestLockHeld);
    EXPECT_FALSE(m_sheet->TEST_RequestLocked());
    shoot(*m_frame, "relay_window_sheet");
}

TEST_F(DVRelayWindowTest, AGoneAddInsSheetLeavesTheViewAndStillShowsIt)
{
    m_loop->sheets[{1, L"行情.dvbook", L"行情"}] = {{L"a", L"b"}};
    doubleClick(sheetIndex(0, "行情"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_frame->TEST_Tabs()->currentIndex() == 1; }));
    m_frame->TEST_Tabs()->setCurrentIndex(0);
    // Add-in 2 has gone: its request finds no answer.
    doubleClick(sheetIndex(1, "表一"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_frame->TEST_Tabs()->currentIndex() == 1; }));
    EXPECT_EQ(m_loop->Requests().size(), 2u);
    EXPECT_EQ(tableTexts(m_frame->TEST_SheetView()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(DVRelayWindowTest, OnlyAChangeOfTheShownSheetRefetchesIt)
{
    writeSheet(*m_sheet, L"行情.dvbook", L"行情", {{L"old"}});
    m_frame->RefreshView(2);
    ASSERT_TRUE(WidgetTestSupport::WaitUntil(
        [&] { return tableTexts(m_frame->TEST_SheetView()) == QStringList{QStringLiteral("old")}; }));
    m_loop->sheets[{1, L"行情.dvbook", L"行情"}] = {{L"new"}};
    m_loop->sheets[{1, L"行情.dvbook", L"自选"}] = {{L"other"}};
    const struct
    {
        unsigned id;
        const wchar_t* workbook;
        const wchar_t* worksheet;
        size_t requests;
    } rows[] = {
        {1, L"行情.dvbook", L"自选", 0},   // another sheet of the same workbook
        {1, L"备用.dvbook", L"行情", 0},   // the same sheet name in another workbook
        {1, L"行情.dvbook", L"行情 ", 0},  // names compare whole
        {1, L"行情.dvbook", L"行情", 1},   // the shown one
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.requests);
        // As the decoder reports it: to the master loop, on to the GUI loop.
        DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
        *names = {row.workbook, row.worksheet};
        m_loop->PostMessage(AIMLOOP_CONTENT_CHANGE, static_cast<int>(row.id), names);
        // Handled when the pair is back in its pool.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([] { return DVRelay_PairPool().InUse() == 0; }));
        EXPECT_EQ(m_loop->Requests().size(), row.requests);
    }
    EXPECT_FALSE(m_loop->Requests().at(0).onGuiThread);
    EXPECT_TRUE(m_loop->Requests().at(0).requestLockHeld);
    ASSERT_TRUE(WidgetTestSupport::WaitUntil(
        [&] { return tableTexts(m_frame->TEST_SheetView()) == QStringList{QStringLiteral("new")}; }));
    EXPECT_EQ(m_frame->TEST_Tabs()->currentIndex(), 0);  // a refetch does not switch tabs
}

TEST_F(DVRelayWindowTest, ATcpClientsFetchNeitherReplacesTheShownSheetNorStopsItsRefetch)
{
    m_loop->sheets[{1, L"行情.dvbook", L"行情"}] = {{L"old"}};
    doubleClick(sheetIndex(0, "行情"));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_frame->TEST_Tabs()->currentIndex() == 1; }));
    ASSERT_EQ(tableTexts(m_frame->TEST_SheetView()), QStringList{QStringLiteral("old")});
    // A TCP client's fetch of another sheet, into the same shared sheet.
    writeSheet(*m_sheet, L"备用.dvbook", L"表一", {{L"foreign"}});
    m_loop->sheets[{1, L"行情.dvbook", L"行情"}] = {{L"new"}};
    DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
    *names = {L"行情.dvbook", L"行情"};
    m_loop->PostMessage(AIMLOOP_CONTENT_CHANGE, 1, names);
    // This thread's events wait: the refetch ends (its pairs back) before the
    // next TCP fetch, and the view is rebuilt only after that one.
    ASSERT_TRUE(TestSupport::PollUntil(
        [&] { return m_loop->Requests().size() == 2 && DVRelay_PairPool().InUse() == 0; }, 10000));
    writeSheet(*m_sheet, L"备用.dvbook", L"表一", {{L"foreign"}});
    ASSERT_TRUE(WidgetTestSupport::WaitUntil(
        [&] { return tableTexts(m_frame->TEST_SheetView()) != QStringList{QStringLiteral("old")}; }));
    EXPECT_EQ(tableTexts(m_frame->TEST_SheetView()), QStringList{QStringLiteral("new")});
}

TEST_F(DVRelayWindowTest, RefreshRebuildsTheChosenViewOnly)
{
    m_tree.SetDatabases(3, {{L"新.dvbook", {L"新表"}}});
    writeSheet(*m_sheet, L"新.dvbook", L"新表", {{L"x", L"y", L"z"}});
    std::thread([&] { m_window->RefreshView(1); }).join();
    // Whatever the call queued for this thread is run now.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frame->TEST_TreeView()->model()->rowCount(), 2);
    EXPECT_TRUE(tableTexts(m_frame->TEST_SheetView()).isEmpty());
    std::thread([&] { m_window->RefreshView(0); }).join();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return m_frame->TEST_TreeView()->model()->rowCount() == 3; }));
    EXPECT_TRUE(tableTexts(m_frame->TEST_SheetView()).isEmpty());
    std::thread([&] { m_window->RefreshView(2); }).join();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return tableTexts(m_frame->TEST_SheetView()).size() == 3; }));
}

TEST_F(DVRelayWindowTest, SaveAndClearActOnTheCurrentLogPage)
{
    std::wostream* stream = m_window->AILogStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(stream, m_window->ADLogStream());
    std::thread([&] {
        Logger::WriteStatement(*static_cast<EWLPStream*>(stream), "Relay", Logger::LOG_INFO,
                               std::wstring_view(L"客户端连入：127.0.0.1"));
    }).join();
    EWNormalLogPage* page = m_frame->TEST_AILog();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return !page->TextView()->toPlainText().isEmpty(); }));

    // Off the log tabs, Save asks for no file and Clear keeps the text.
    m_frame->TEST_Tabs()->setCurrentIndex(1);
    m_frame->Clear_SLOT();
    m_frame->Save_SLOT();
    EXPECT_FALSE(page->TextView()->toPlainText().isEmpty());

    m_frame->TEST_Tabs()->setCurrentIndex(2);
    shoot(*m_frame, "relay_window_ailog");
    const QString path = m_dir.filePath(QStringLiteral("ai.log"));
    QString startFolder;
    WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        startFolder = dialog->directory().absolutePath();
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");  // protected, but a slot
    });
    m_frame->Save_SLOT();
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(startFolder, QDir(m_dir.path()).absolutePath());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(text("客户端连入：127.0.0.1")));

    m_frame->Clear_SLOT();
    EXPECT_TRUE(page->TextView()->toPlainText().isEmpty());
    EXPECT_TRUE(m_frame->TEST_ADLog()->TextView()->toPlainText().isEmpty());
}

TEST_F(DVRelayWindowTest, ErrorSignalFromALoopThreadShowsTheBoxOnTheGuiThread)
{
    const QString boxLog = m_dir.filePath(QStringLiteral("boxes.txt"));
    qputenv("DV_TEST_BOX_LOG", QFile::encodeName(boxLog));
    m_frame->hide();
    std::thread([&] { m_frame->EmitErrorSignal(11); }).join();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return QFile::exists(boxLog); }));
    EXPECT_TRUE(m_frame->isVisible());
    // A support address from the settings replaces the maker's name.
    QDir().mkpath(m_dir.filePath(QStringLiteral("config/Drovane")));
    std::ofstream(QFile::encodeName(m_dir.filePath(QStringLiteral("config/Drovane/registry.ini"))).constData())
        << "[Software/Drovane/DVRelay]\nSupportAddress=https://support.drovane.example\n";
    m_frame->EmitErrorSignal(6);
    qunsetenv("DV_TEST_BOX_LOG");
    QFile file(boxLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("Program error!\tProgram error, please report this situation to Drovane, thanks!\n"
                             "Program error!\tProgram error, please report this situation to "
                             "https://support.drovane.example, thanks!\n"));
}

// Help → about: the relay's box shows the program's one build stamp, the
// text the crash report mails and the terminal's about box shows (never the
// compiler's __DATE__).
TEST_F(DVRelayWindowTest, AboutShowsTheOneBuildStamp)
{
    const QString boxLog = m_dir.filePath(QStringLiteral("boxes.txt"));
    qputenv("DV_TEST_BOX_LOG", QFile::encodeName(boxLog));
    QAction* help = m_frame->menuBar()->actions().last();
    ASSERT_EQ(help->text(), QStringLiteral("Help(&H)"));
    help->menu()->actions().first()->trigger();
    qunsetenv("DV_TEST_BOX_LOG");
    QFile file(boxLog);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The build's date written the Chinese way, not asctime's English.
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^About Application\tDVRelay Version: V1.0.1\nCompile time: "
                                                  "\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{2}:\\d{2}:\\d{2}（世界时）\nDrovane\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromLatin1(BuildStamp::Text())));
}

} // namespace

} // namespace DVRelayWindow_test
