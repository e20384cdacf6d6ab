// "Form Passwords" over a store of its own on a clock the test moves: the
// user-name column's rule, removing two logins (the file rewritten only
// after the save delay, no reset of the table in between), Remove All, the
// case-sensitive site filter and a login saved elsewhere showing at once;
// on a real X server a screenshot (build/artifacts/autofill_dialog.png) with
// the user name 张三 and probes of row height and column widths.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

#include "AutoFillDialog.h"
#include "AutoFillFile.h"
#include "AutoFillManager.h"
#include "AutoFillModel.h"
#include "AutoSaverTestClock.h"
#include "EditTableView.h"
#include "LineEdit.h"
#include "Protect.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace AutoFillScreens_test {

namespace {

using Form = AutoFillManager::Form;
using Pairs = QList<QPair<QString, QString>>;

using AutoFillClock = AutoSaverTestClock;

QStringList g_modelWarnings;

void collectModelWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_modelWarnings << message;
}

Form record(const QString& url, const Pairs& elements)
{
    Form form;
    form.url = QUrl(url);
    form.elements = elements;
    form.hasPassword = true;
    return form;
}

QList<Form> fileRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return AutoFillFile::decode(file.readAll()).forms;
}

QStringList hosts(const QList<Form>& forms)
{
    QStringList list;
    for (const Form& form : forms)
        list << form.url.host();
    return list;
}

class AutoFillScreensTest : public ::testing::Test
{
protected:
    AutoFillScreensTest()
        : clock(new AutoFillClock(&now)),
          manager(nullptr, QString::fromStdString(dir.file("autofill.dat")), std::unique_ptr<AutoSaver::Clock>(clock))
    {
    }

    QString path() const { return manager.dataFilePath(); }

    TestSupport::TempDir dir;
    qint64 now = 1000;
    AutoFillClock* clock;  // owned by the manager's saver
    AutoFillManager manager;
};

} // namespace

TEST(AutoFillModelNames, TheUserNameColumnNeverShowsWhatMayBeAPassword)
{
    const struct
    {
        const char* name;
        Pairs elements;
        QString shown;
        bool warns;
    } cases[] = {
        {"login and password", {{QStringLiteral("password"), QStringLiteral("pw")}, {QStringLiteral("login"), QString::fromUtf8("张三")}},
         QString::fromUtf8("张三"), false},
        {"letter case", {{QStringLiteral("Passwd"), QStringLiteral("pw")}, {QStringLiteral("E-Mail"), QStringLiteral("a")}, {QStringLiteral("EMail"), QStringLiteral("m@x.cn")}},
         QStringLiteral("m@x.cn"), false},
        {"u alone is a user", {{QStringLiteral("u"), QStringLiteral("li")}, {QStringLiteral("p"), QStringLiteral("pw")}}, QStringLiteral("li"), false},
        {"uid and pwd", {{QStringLiteral("uid"), QStringLiteral("v-li")}, {QStringLiteral("pwd"), QStringLiteral("v-pw")}}, QStringLiteral("uid,pwd"), true},
        {"one field beside password", {{QStringLiteral("account"), QStringLiteral("li")}, {QStringLiteral("password"), QStringLiteral("pw")}},
         QStringLiteral("li"), false},
        {"a lone field may be the password", {{QStringLiteral("pin"), QStringLiteral("v-8642")}}, QStringLiteral("pin"), true},
        {"two beside password", {{QStringLiteral("token"), QStringLiteral("v-t")}, {QStringLiteral("account"), QStringLiteral("v-li")}, {QStringLiteral("password"), QStringLiteral("v-pw")}},
         QStringLiteral("token,account"), true},
        {"only a password", {{QStringLiteral("password"), QStringLiteral("v-pw")}}, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_modelWarnings.clear();
        qInstallMessageHandler(collectModelWarnings);
        const QString shown = AutoFillModel::userName(record(QStringLiteral("http://a.cn/"), c.elements));
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(shown, c.shown);
        ASSERT_EQ(g_modelWarnings.size(), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_TRUE(g_modelWarnings.first().startsWith(QStringLiteral("AutoFillModel: Unknown user id, choices:")));
            // Names only, never a value.
            for (const auto& element : c.elements)
                EXPECT_FALSE(g_modelWarnings.first().contains(element.second)) << element.second.toStdString();
        }
    }
}

// Records are kept per page: without query, fragment and user info.
TEST(AutoFillModelNames, StoredAddressesLoseQueryFragmentAndUserInfo)
{
    const struct
    {
        const char* url;
        const char* stored;
    } cases[] = {
        {"http://trader:secret@quotes.example.cn:8080/login.html?next=%2Fk&x=1#form", "http://quotes.example.cn:8080/login.html"},
        {"https://quotes.example.cn/login?", "https://quotes.example.cn/login"},
        {"http://127.0.0.1/a/b.html#", "http://127.0.0.1/a/b.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoFillManager::storageUrl(QUrl(QLatin1String(c.url))), QUrl(QLatin1String(c.stored))) << c.url;
}

TEST_F(AutoFillScreensTest, RemovingTwoLoginsRewritesTheFileOnlyAfterTheSaveDelay)
{
    const QList<Form> four = {
        record(QStringLiteral("http://a.example.cn/"), {{QStringLiteral("user"), QStringLiteral("a")}}),
        record(QStringLiteral("http://b.example.cn/"), {{QStringLiteral("user"), QStringLiteral("b")}}),
        record(QStringLiteral("http://c.example.cn/"), {{QStringLiteral("user"), QStringLiteral("c")}}),
        record(QStringLiteral("http://d.example.cn/"), {{QStringLiteral("user"), QStringLiteral("d")}}),
    };
    manager.setForms(four);
    clock->advance(AutoSaver::AUTOSAVE_IN_MS);
    ASSERT_EQ(fileRecords(path()), four);

    AutoFillDialog dialog(nullptr, Qt::WindowFlags(), &manager);
    QSignalSpy resets(dialog.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(dialog.model(), &QAbstractItemModel::rowsRemoved);
    dialog.tableView->sortByColumn(0, Qt::AscendingOrder);
    QItemSelectionModel* selection = dialog.tableView->selectionModel();
    for (int row : {1, 3})
        selection->select(dialog.proxyModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.removeButton->click();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(hosts(manager.forms()), (QStringList{QStringLiteral("a.example.cn"), QStringLiteral("c.example.cn")}));
    clock->advance(AutoSaver::AUTOSAVE_IN_MS - 1);
    EXPECT_EQ(fileRecords(path()), four);
    clock->advance(1);
    EXPECT_EQ(hosts(fileRecords(path())), hosts(manager.forms()));

    // A login saved elsewhere shows at once.
    manager.setForms(manager.forms() << record(QStringLiteral("http://E.example.cn/"), {{QStringLiteral("user"), QStringLiteral("e")}}));
    EXPECT_EQ(dialog.model()->rowCount(), 3);

    // The search keeps the sites holding its text, letter case counting.
    const struct
    {
        const char* text;
        int rows;
    } searches[] = {{"example", 3}, {"c.ex", 1}, {"C.EX", 0}, {"e.example", 1}, {"", 3}};
    for (const auto& s : searches) {
        dialog.search->setText(QLatin1String(s.text));
        EXPECT_EQ(dialog.proxyModel()->rowCount(), s.rows) << s.text;
    }

    // Remove All under a search text removes only what is shown.
    dialog.search->setText(QStringLiteral("c.ex"));
    dialog.removeAllButton->click();
    EXPECT_EQ(hosts(manager.forms()), (QStringList{QStringLiteral("a.example.cn"), QStringLiteral("e.example.cn")}));
    dialog.search->clear();
    EXPECT_EQ(dialog.proxyModel()->rowCount(), 2);
    dialog.removeAllButton->click();
    EXPECT_TRUE(manager.forms().isEmpty());
    clock->advance(AutoSaver::AUTOSAVE_IN_MS);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AutoFillFile::ReadResult read = AutoFillFile::decode(file.readAll());
    EXPECT_EQ(read.layout, AutoFillFile::Layout::Protected);
    EXPECT_TRUE(read.forms.isEmpty());
}

// A file in the plain layout (checked in) loads and is rewritten protected
// after the save delay, without any change, also when cut short; a damaged
// blob and one made under another key load as no records, logged without a
// value, and the next save keeps them aside instead of destroying them.
TEST(AutoFillStoreFile, PlainFilesAreRewrittenProtectedAndUnreadableOnesKeptAside)
{
    TestSupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("autofill.dat"));
    QFile fixture(QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/autofill/plain-two-logins.dat"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray plain = fixture.readAll();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plain);
    }
    qint64 now = 0;
    auto* clock = new AutoFillClock(&now);
    {
        AutoFillManager manager(nullptr, path, std::unique_ptr<AutoSaver::Clock>(clock));
        ASSERT_EQ(manager.forms().size(), 2);
        EXPECT_EQ(manager.forms().first().elements.first().second, QString::fromUtf8("张三"));
        EXPECT_EQ(manager.forms().at(1).url, QUrl(QStringLiteral("http://quotes.example.cn/")));
        clock->advance(AutoSaver::AUTOSAVE_IN_MS - 1);
        EXPECT_EQ(TestSupport::ReadFile(path.toStdString()), plain.toStdString());
        clock->advance(1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        EXPECT_TRUE(written.startsWith(Protect::PREFIX));
        EXPECT_FALSE(written.contains(QByteArray("plain-pw-2")));
        EXPECT_EQ(AutoFillFile::decode(written).forms, manager.forms());
    }

    // A plain file cut short keeps its whole records, rewritten protected;
    // its clear bytes are not kept aside.
    {
        QFile file(path + QStringLiteral(".cut"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plain.left(plain.size() - 3));
    }
    {
        const QString cutPath = path + QStringLiteral(".cut");
        qint64 time = 0;
        auto* cutClock = new AutoFillClock(&time);
        g_modelWarnings.clear();
        qInstallMessageHandler(collectModelWarnings);
        AutoFillManager manager(nullptr, cutPath, std::unique_ptr<AutoSaver::Clock>(cutClock));
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(manager.forms().size(), 1);
        EXPECT_EQ(g_modelWarnings.size(), 1);
        cutClock->advance(AutoSaver::AUTOSAVE_IN_MS);
        EXPECT_EQ(fileRecords(cutPath), manager.forms());
        EXPECT_FALSE(QFile::exists(cutPath + QStringLiteral(".unreadable")));
    }

    const QByteArray protectedBytes = QByteArray::fromStdString(TestSupport::ReadFile(path.toStdString()));
    QByteArray damaged = protectedBytes;
    damaged[damaged.size() / 2] = damaged.at(damaged.size() / 2) == 'A' ? 'B' : 'A';
    TestSupport::TempDir otherKey;
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::string keyFolder;  // empty: the program's
    } cases[] = {
        {"damaged", damaged, std::string()},
        {"another key", protectedBytes, otherKey.file("key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
        }
        Protect::SetKeyFolder(c.keyFolder);
        g_modelWarnings.clear();
        qInstallMessageHandler(collectModelWarnings);
        qint64 time = 0;
        auto* moved = new AutoFillClock(&time);
        {
            AutoFillManager manager(nullptr, path, std::unique_ptr<AutoSaver::Clock>(moved));
            qInstallMessageHandler(nullptr);
            EXPECT_TRUE(manager.forms().isEmpty());
            ASSERT_EQ(g_modelWarnings.size(), 1);
            EXPECT_TRUE(g_modelWarnings.first().startsWith(QStringLiteral("AutoFillManager: Unable to read")));
            EXPECT_FALSE(g_modelWarnings.first().contains(QStringLiteral("quotes")));
            // Nothing is written while nothing changed.
            moved->advance(AutoSaver::MAXWAIT_MS);
            EXPECT_EQ(TestSupport::ReadFile(path.toStdString()), c.bytes.toStdString());
            manager.setForms({record(QStringLiteral("http://new.example.cn/"), {{QStringLiteral("user"), QStringLiteral("n")}})});
            moved->advance(AutoSaver::AUTOSAVE_IN_MS);
            EXPECT_EQ(hosts(fileRecords(path)), QStringList{QStringLiteral("new.example.cn")});
        }
        EXPECT_EQ(TestSupport::ReadFile(path.toStdString() + ".unreadable"), c.bytes.toStdString());
        Protect::SetKeyFolder(std::string());
    }
}

TEST_F(AutoFillScreensTest, TheDialogShowsSiteAndUserInTheCjkFontAtTheSizesOfItsSamples)
{
    Form login = record(QStringLiteral("http://trade.example.cn/login"),
                        {{QStringLiteral("user"), QString::fromUtf8("张三")}, {QStringLiteral("password"), QStringLiteral("口令")}});
    Form other = record(QStringLiteral("http://quotes.example.cn/"),
                        {{QStringLiteral("uid"), QStringLiteral("li")}, {QStringLiteral("pwd"), QStringLiteral("pw")}});
    manager.setForms({login, other});
    AutoFillDialog dialog(nullptr, Qt::WindowFlags(), &manager);
    dialog.tableView->sortByColumn(0, Qt::DescendingOrder);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Form Passwords"));
    EXPECT_EQ(dialog.size(), QSize(529, 421));
    QAbstractItemModel* model = dialog.tableView->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("WebSite"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("User Name"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("张三"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("uid,pwd"));
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole), QVariant(true));
    EXPECT_FALSE(model->index(2, 0).data().isValid());

    QFont ten = dialog.font();
    ten.setPointSize(10);
    const QFontMetrics metrics(ten);
    const int rowHeight = metrics.height() + metrics.height() / 3;
    EXPECT_EQ(dialog.tableView->verticalHeader()->defaultSectionSize(), rowHeight);
    EXPECT_EQ(dialog.tableView->rowHeight(0), rowHeight);
    EXPECT_EQ(dialog.tableView->rowViewportPosition(1) - dialog.tableView->rowViewportPosition(0), rowHeight);
    const int xx = metrics.horizontalAdvance(QStringLiteral("xx"));
    EXPECT_EQ(AutoFillDialog::sampleHost().size(), 22);
    EXPECT_EQ(dialog.tableView->columnWidth(0), metrics.horizontalAdvance(AutoFillDialog::sampleHost()) + xx);
    // The last column stretches over the rest, never below its sample.
    EXPECT_GE(dialog.tableView->columnWidth(1), metrics.horizontalAdvance(QStringLiteral("_session_id")) + xx);
    EXPECT_EQ(dialog.tableView->columnViewportPosition(1) + dialog.tableView->columnWidth(1),
              dialog.tableView->viewport()->width());
    EXPECT_FALSE(dialog.tableView->verticalHeader()->isVisible());
    EXPECT_FALSE(dialog.tableView->showGrid());

    const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
    WidgetTestSupport::SaveArtifact(shot, "autofill_dialog");
    // 张三 is drawn in its cell: dark pixels there, none in the empty row below.
    const QRect cell = dialog.tableView->visualRect(model->index(0, 1))
                           .translated(dialog.tableView->viewport()->mapTo(&dialog, QPoint(0, 0)));
    const QRect empty = cell.translated(0, 3 * rowHeight);
    const qreal ratio = shot.devicePixelRatio();
    const auto darkIn = [&](const QRect& rect) {
        return WidgetTestSupport::DarkPixels(shot.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio)));
    };
    EXPECT_GT(darkIn(cell), 20);
    EXPECT_EQ(darkIn(empty), 0);
}

} // namespace AutoFillScreens_test
