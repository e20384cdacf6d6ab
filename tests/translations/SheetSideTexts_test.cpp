// Under the Chinese catalogues (ours and Qt's, as an installation loads
// them): every window, dialog and box of the relay, the add-in and the sheet
// host, walked for what a user reads. No Latin word is left but a name.

#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QFile>
#include <QTranslator>

#include <memory>

#include "BuildStamp.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVRelay_MainFrame.h"
#include "DVSheetBox.h"
#include "DVSheet_ConnectDBDiag.h"
#include "DVSheet_DBTreeDiag.h"
#include "DVSheet_IPInputDiag.h"
#include "RecordingLoop.h"
#include "SheetHostWindow.h"
#include "SheetModel.h"

namespace SheetSideTexts_test {

namespace {

// Names stay as they are: the products, the version, the address kinds, the
// model's default book and sheet names, the workbook file's extension.
const char* const NAMES[] = {"VURezezavo", "DVRelay", "Drovane", "V1.0.1", "dvbook", "Book1", "Sheet1", "ID", "IP"};

// The Latin words of a text once its names, its mnemonic marks ("(&S)", as
// Chinese menus carry them), a menu entry's shortcut (the key names after
// the tab, "Ctrl+C") and a file filter's patterns ("*.log") are taken out.
QStringList LatinWords(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\*\\.[A-Za-z]+")));
    // The build stamp keeps asctime's layout, its English names included: the
    // one stamp the crash mail and every about box carry.
    text.replace(QString::fromLatin1(BuildStamp::Text()), QStringLiteral(" "));
    text.remove(QRegularExpression(QStringLiteral("\\(&[A-Za-z]\\)")));
    for (const char* name : NAMES)
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(QLatin1String(name)))),
                     QStringLiteral(" "));
    QStringList words;
    auto found = QRegularExpression(QStringLiteral("[A-Za-z]+")).globalMatch(text);
    while (found.hasNext())
        words << found.next().captured(0);
    return words;
}

void AddMenu(QMenu* menu, QStringList& texts)
{
    texts << menu->title();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        if (action->menu() != nullptr)
            AddMenu(action->menu(), texts);
    }
}

// What a user reads in a window: its title, menus, tabs, buttons, labels,
// group titles, field hints and the context menus of its text pages.
QStringList TextsOf(QWidget* window)
{
    QStringList texts{window->windowTitle()};
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        for (QAction* action : main->menuBar()->actions())
            if (action->menu() != nullptr)
                AddMenu(action->menu(), texts);
    }
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* box = qobject_cast<QGroupBox*>(widget))
            texts << box->title();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->placeholderText();
        else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        }
        std::unique_ptr<QMenu> context;
        if (auto* page = qobject_cast<QTextEdit*>(widget))
            context.reset(page->createStandardContextMenu());
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            context.reset(plain->createStandardContextMenu());
        if (context)
            AddMenu(context.get(), texts);
    }
    texts.removeAll(QString());
    return texts;
}

// `look` gets the modal box that `open` shows, which is then closed.
void OnBox(const std::function<void()>& open, const std::function<void(QDialog*)>& look)
{
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        poll.stop();
        shown = true;
        look(box);
        box->done(0);
    });
    poll.start(5);
    open();
    EXPECT_TRUE(shown) << "no box showed";
}

// The texts of the modal box that `open` shows.
QStringList TextsOfBox(const std::function<void()>& open)
{
    QStringList texts;
    OnBox(open, [&](QDialog* box) { texts = TextsOf(box); });
    return texts;
}

class SheetSideTexts : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static QTranslator ours, qt;
        ASSERT_TRUE(ours.load(QStringLiteral(DV_TRANSLATION_QM)));
        // Debian's catalogue of Qt's own texts; it names the ones that hold them.
        ASSERT_TRUE(qt.load(QStringLiteral("/usr/share/qt5/translations/qt_zh_CN.qm")));
        QApplication::installTranslator(&ours);
        QApplication::installTranslator(&qt);
    }

    void Expect(const char* where, const QStringList& texts)
    {
        SCOPED_TRACE(where);
        EXPECT_FALSE(texts.isEmpty());
        for (const QString& text : texts)
            EXPECT_TRUE(LatinWords(text).isEmpty()) << text.toStdString();
    }
};

TEST_F(SheetSideTexts, TheFilterKeepsNamesAndMarksAndFindsWords)
{
    struct Case {
        const char* text;
        QStringList words;
    } cases[] = {
        {"系统(&S)", {}},
        {"复制(&C)\tCtrl+C", {}},
        {"DVRelay 版本：V1.0.1", {}},
        {"ID: 7", {}},
        {"Book1 - 表格", {}},
        {"日志文件 (*.log)", {}},
        {"Log Files (*.log)", {QStringLiteral("Log"), QStringLiteral("Files")}},
        {"AIManager", {QStringLiteral("AIManager")}},
        {"DVRelayX", {QStringLiteral("DVRelayX")}},
        {"&Copy", {QStringLiteral("Copy")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LatinWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST_F(SheetSideTexts, TheRelaysWindowAndBoxes)
{
    ClientDBTree tree(0);
    ClientDBSheet* sheet = new ClientDBSheet;
    QTemporaryDir dir;
    {
        DVRelay_MainFrame frame(&tree, sheet, dir.path().toStdWString());
        frame.SetupUi();
        const QStringList texts = TextsOf(&frame);
        EXPECT_TRUE(texts.contains(QStringLiteral("表格查看"))) << texts.join(QLatin1Char('|')).toStdString();
        Expect("the window", texts);
        Expect("the about box", TextsOfBox([&] { frame.about(); }));
        // Save on each log page's Edit menu, as a user chooses it: Qt's file
        // dialog with the page's title and filter.
        QAction* save = nullptr;
        for (QAction* action : frame.TEST_EditMenu()->actions())
            if (action->text() == QStringLiteral("保存"))
                save = action;
        ASSERT_NE(save, nullptr);
        QTabWidget* tabs = frame.TEST_Tabs();
        for (const QString& page : {QStringLiteral("加载项日志"), QStringLiteral("数据服务日志")}) {
            SCOPED_TRACE(page.toStdString());
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i) == page)
                    tabs->setCurrentIndex(i);
            ASSERT_EQ(tabs->tabText(tabs->currentIndex()), page);
            ASSERT_TRUE(save->isEnabled());
            QStringList dialog;
            OnBox([&] { save->trigger(); }, [&](QDialog* box) {
                auto* files = qobject_cast<QFileDialog*>(box);
                ASSERT_NE(files, nullptr);
                EXPECT_EQ(files->windowTitle(), QStringLiteral("保存日志文件"));
                EXPECT_EQ(files->nameFilters(), QStringList{QStringLiteral("日志文件 (*.log)")});
                EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
                dialog = TextsOf(files) + files->nameFilters();
            });
            Expect("the save dialog", dialog);
        }
    }
    delete sheet;
    Expect("the program error box", TextsOfBox([] { EWBaseMainFrame::ShowProgramErrorBox(); }));
}

TEST_F(SheetSideTexts, TheAddInsDialogsAndBox)
{
    DVSheet_IPInputDiag address(nullptr);
    Expect("the address dialog", TextsOf(&address));
    DVSheet_ConnectDBDiag notice(nullptr);
    Expect("the notice", TextsOf(&notice));
    ClientDBTree tree(1);
    tree.SetServerTree("127.0.0.1", {{L"行情.dvbook", {L"Sheet1"}}});
    ClientDBSheet* sheet = new ClientDBSheet;
    RecordingLoop master;
    {
        DVSheet_DBTreeDiag choice(&master, &tree, sheet, nullptr);
        Expect("the tree dialog", TextsOf(&choice));
    }
    delete sheet;
    Expect("the box", TextsOfBox([] { DVSheetBox::Show(QStringLiteral("出错"), QStringLiteral("获取数据失败！")); }));
}

TEST_F(SheetSideTexts, TheSheetHostsWindow)
{
    sheetapp::Ref<sheetapp::Application> app = sheetapp::CreateApplication();
    ASSERT_TRUE(app->GetWorkbooks().value->Add());
    {
        sheethost::SheetHostWindow window(app);
        Expect("the window", TextsOf(&window));
        // The question at the close about what the user typed, and its buttons.
        ASSERT_EQ(app->GetWorkbooks().value->Item(1).value->SetUserChanged(true), sheetapp::RESULT_OK);
        const QStringList question = TextsOfBox([&] { window.close(); });
        Expect("the close's question", question);
        for (const char* button : {"保存(&S)", "不保存(&N)", "取消"})
            EXPECT_TRUE(question.contains(QString::fromUtf8(button))) << button;
        // A file the reader refuses: its reason in Chinese.
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("x.dvbook")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("junk");
        junk.close();
        const QStringList refused = TextsOfBox([&] { window.OpenFile(junk.fileName()); });
        EXPECT_TRUE(refused.join(QLatin1Char('\n')).contains(QStringLiteral("不是工作簿文件"))) << refused.join(QLatin1Char('|')).toStdString();
    }
    app->Shutdown();
    // The readers' reasons, over our application and over Calc.
    const struct {
        const char* why;
        const char* shown;
    } reasons[] = {
        {"workbook file damaged (number cell)", "工作簿文件已损坏（数字单元格）"},
        {"workbook file damaged (sheet 2 name)", "工作簿文件已损坏（第 2 个工作表的名称）"},
        {"workbook file damaged (checksum)", "工作簿文件已损坏（校验和）"},
        {"workbook file cut short", "工作簿文件不完整"},
        {"workbook file of another version (7)", "工作簿文件的版本不同"},
        {"the spreadsheet did not open /d/x.ods", "办公软件无法打开它（文件已损坏，或不是它能读取的格式）"},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(sheethost::SheetHostWindow::ReasonText(r.why), QString::fromUtf8(r.shown)) << r.why;
}

} // namespace

} // namespace SheetSideTexts_test
