// The history manager over a file of its own on a clock the tests move: the
// file it loads, appends to and rewrites (byte for byte against the
// fixtures of tests/fixtures/browser/history), expiry and the nightly score
// refresh, and the table, address, day tree and menu models over it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSettings>

#include "DamagedFiles.h"
#include "HistoryFile.h"
#include "HistoryFilterModel.h"
#include "HistoryManager.h"
#include "HistoryMenuModel.h"
#include "HistoryModel.h"
#include "HistoryTreeModel.h"
#include "LogCapture.h"
#include "ScopedTimeZone.h"
#include "TestSupport.h"

namespace HistoryStore_test {

namespace {

QByteArray fixtureBytes(const char* name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/history/") +
               QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

// One line per tree row: "day text (count)" or "  page address".
QStringList treeLines(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int day = 0; day < model.rowCount(); ++day) {
        const QModelIndex dayIndex = model.index(day, 0);
        lines << QStringLiteral("%1 (%2)").arg(dayIndex.data().toString(), model.index(day, 1).data().toString());
        for (int page = 0; page < model.rowCount(dayIndex); ++page)
            lines << QStringLiteral("  ") + model.index(page, 1, dayIndex).data().toString();
    }
    return lines;
}

class HistoryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("history"));
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    }
    void TearDown() override { QSettings().remove(QStringLiteral("history")); }

    QString path() const { return dir.filePath(QStringLiteral("history")); }

    std::unique_ptr<HistoryManager> make()
    {
        return std::make_unique<HistoryManager>(nullptr, [this] { return now; }, path());
    }

    void useFixture(const char* name)
    {
        QFile::remove(path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixtureBytes(name));
    }

    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void save(HistoryManager* history) { ASSERT_TRUE(QMetaObject::invokeMethod(history, "save")); }

    // A visit now + seconds, in order: the manager only ever prepends.
    static HistoryEntry visit(HistoryManager* history, const QString& url, const QDateTime& when,
                              const QString& title = QString())
    {
        const HistoryEntry entry(history->sharedString(url), when, title);
        history->addEntry(entry);
        return entry;
    }

    static QStringList urls(const HistoryManager& history)
    {
        QStringList list;
        for (const HistoryEntry& entry : history.entries())
            list << entry.url;
        return list;
    }

    TestSupport::ScopedTimeZone zone{"Asia/Shanghai"};
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 12, 20), QTime(14, 0));
};

const QString A = QStringLiteral("http://127.0.0.1/quotes/a.html");
const QString B = QStringLiteral("https://example.com/dir/");
const QString C = QStringLiteral("http://user@host.example/q?x=1");
const QString E = QStringLiteral("http://127.0.0.1/news.html");

} // namespace

TEST_F(HistoryStoreTest, TheFixtureLoadsAndAFullRewriteReproducesIt)
{
    useFixture("ordered.history");
    auto history = make();
    EXPECT_EQ(urls(*history), (QStringList{E, C, B, A}));
    EXPECT_EQ(history->entries().last().title, QStringLiteral("行情首页"));
    EXPECT_FALSE(history->TEST_savePending());
    history->replaceEntries(history->entries(), false);
    ASSERT_TRUE(history->TEST_savePending());
    save(history.get());
    EXPECT_EQ(fileBytes().toHex().toStdString(), fixtureBytes("ordered.history").toHex().toStdString());
}

// A file out of order, or with a cut last record, is rewritten whole at the
// next save: in order, and with nothing hidden behind the cut record.
TEST_F(HistoryStoreTest, ADisorderedOrCutFileIsRewrittenWhole)
{
    useFixture("unordered.history");
    {
        auto history = make();
        EXPECT_EQ(urls(*history), (QStringList{E, C, B, A}));
        EXPECT_TRUE(history->TEST_savePending());
        save(history.get());
        EXPECT_EQ(fileBytes(), fixtureBytes("ordered.history"));
    }
    useFixture("truncated.history");
    {
        auto history = make();
        EXPECT_EQ(urls(*history), (QStringList{B, A}));
        visit(history.get(), E, now);
        save(history.get());
    }
    auto again = make();
    EXPECT_EQ(urls(*again), (QStringList{E, B, A}));
}

// A damaged file, the browser stopped: kept beside, one line in the log,
// the folder's other files as they were. An empty file is a cleared history.
TEST_F(HistoryStoreTest, ADamagedFileIsKeptBesideAndLogged)
{
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(path().toStdString());
        for (const auto& copy : TestSupport::KeptCopies(path().toStdString()))
            std::filesystem::remove(copy.first);
        useFixture("ordered.history");
        TestSupport::WriteFile(dir.filePath(QStringLiteral("cookies.ini")).toStdString(), "[General]\n");
        TestSupport::ApplyDamage(path().toStdString(), damage.kind);
        const TestSupport::DamagedFolder witness(dir.path().toStdString(), path().toStdString(), damage.kind);

        TestSupport::LogCapture log;
        testing::internal::CaptureStderr();
        auto history = make();
        testing::internal::GetCapturedStderr();
        const bool empty = damage.kind == TestSupport::DamageKind::Empty;
        EXPECT_EQ(log.Starting("Could not read the browser history").size(), empty ? 0u : 1u);
        EXPECT_TRUE(witness.Kept(!empty));
    }
}

TEST_F(HistoryStoreTest, ASaveAppendsExactlyTheNewVisits)
{
    useFixture("ordered.history");
    const QByteArray original = fixtureBytes("ordered.history");
    auto history = make();
    save(history.get());
    EXPECT_EQ(fileBytes(), original) << "nothing new: the file stays as it was";
    const HistoryEntry x = visit(history.get(), QStringLiteral("http://x.example/"), now, QStringLiteral("X 页"));
    const HistoryEntry y = visit(history.get(), QStringLiteral("http://y.example/"), now.addSecs(5));
    save(history.get());
    EXPECT_EQ(fileBytes(), original + HistoryFile::encodeRecord(x) + HistoryFile::encodeRecord(y));
}

// A revisit of the newest saved address does not hide the visits between.
TEST_F(HistoryStoreTest, AVisitAgainOfTheNewestSavedAddressKeepsTheVisitsBefore)
{
    auto history = make();
    const HistoryEntry a1 = visit(history.get(), A, now);
    save(history.get());
    EXPECT_EQ(fileBytes(), HistoryFile::encodeRecord(a1));
    const HistoryEntry b = visit(history.get(), B, now.addSecs(10));
    const HistoryEntry a2 = visit(history.get(), A, now.addSecs(20));
    save(history.get());
    EXPECT_EQ(fileBytes(), HistoryFile::encodeRecord(a1) + HistoryFile::encodeRecord(b) + HistoryFile::encodeRecord(a2));
    history.reset();
    EXPECT_EQ(urls(*make()), (QStringList{A, B, A}));
}

TEST_F(HistoryStoreTest, ATitleAfterItsVisitWasWrittenReachesTheFile)
{
    {
        auto history = make();
        visit(history.get(), A, now);
        visit(history.get(), B, now.addSecs(1));
        save(history.get());
        history->updateHistoryEntry(QUrl(A), QStringLiteral("迟到的标题"));
        save(history.get());
        // A full rewrite already pending stays one: the removed visit goes.
        visit(history.get(), C, now.addSecs(2));
        save(history.get());
        history->removeEntry(history->entries().at(1));
        history->updateHistoryEntry(QUrl(C), QStringLiteral("C 标题"));
        save(history.get());
        EXPECT_EQ(fileBytes(), HistoryFile::encodeRecords(history->entries(), history->entries().size() - 1));
    }
    auto again = make();
    ASSERT_EQ(urls(*again), (QStringList{C, A}));
    EXPECT_EQ(again->entries().at(0).title, QStringLiteral("C 标题"));
    EXPECT_EQ(again->entries().at(1).title, QStringLiteral("迟到的标题"));
}

// A title goes to the newest visit of its address, found through the
// index; an address never visited changes nothing and reports nothing. The
// temporaries a killed rewrite left beside the file are gone at the next
// start; files of other names stay.
TEST_F(HistoryStoreTest, TitlesFindTheirVisitAndAKilledRewriteLeavesNothingBehind)
{
    useFixture("ordered.history");
    const QString leftover = dir.filePath(QStringLiteral(".history.tmp0a1b2c3d"));
    const QStringList kept = {dir.filePath(QStringLiteral(".history.tmp0a1b2c3")),
                              dir.filePath(QStringLiteral(".history.tmpABCDEFGH")),
                              dir.filePath(QStringLiteral("history.tmp0a1b2c3d"))};
    const QStringList written = QStringList(kept) << leftover;
    for (const QString& name : written) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("part of a rewrite");
    }
    auto history = make();
    EXPECT_FALSE(QFile::exists(leftover));
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    EXPECT_EQ(urls(*history), (QStringList{E, C, B, A}));

    visit(history.get(), B, now.addSecs(5), QStringLiteral("old"));
    QSignalSpy updated(history.get(), &HistoryManager::entryUpdated);
    struct Row
    {
        QString url;
        int row;  // the visit that takes the title; -1: none
    };
    const Row rows[] = {
        {B, 0},
        {A, 4},
        {QStringLiteral("http://127.0.0.1/never-visited.html"), -1},
        {QStringLiteral("http://HOST.example/q?x=1"), -1},  // C's user is part of it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        updated.clear();
        const QString title = QStringLiteral("标题 ") + row.url;
        history->updateHistoryEntry(QUrl(row.url), title);
        if (row.row < 0) {
            EXPECT_TRUE(updated.isEmpty());
            continue;
        }
        ASSERT_EQ(updated.size(), 1);
        EXPECT_EQ(updated.at(0).at(0).toInt(), row.row);
        EXPECT_EQ(history->entries().at(row.row).title, title);
    }
    // The older visit of B kept its title.
    EXPECT_EQ(history->entries().at(3).url, B);
    EXPECT_NE(history->entries().at(3).title, QStringLiteral("标题 ") + B);
}

TEST_F(HistoryStoreTest, LimitsAndTheFileAtTheEnd)
{
    useFixture("ordered.history");
    {
        auto history = make();
        history->setDaysToExpire(history->daysToExpire());
        EXPECT_FALSE(history->TEST_savePending()) << "the same limit saves nothing";
        history->setDaysToExpire(-2);
        EXPECT_TRUE(history->TEST_savePending());
    }
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(fileBytes(), QByteArray()) << "-2 clears the history when the manager goes";
    EXPECT_EQ(QSettings().value(QStringLiteral("history/historyLimit")).toInt(), -2);
    EXPECT_EQ(make()->daysToExpire(), -2);
}

TEST_F(HistoryStoreTest, AFileThatCannotBeOpenedWarnsWithItsName)
{
    ASSERT_TRUE(QDir().mkpath(path()));  // a folder where the file should be
    g_warnings.clear();
    qInstallMessageHandler(collectWarnings);
    auto history = make();
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(history->entries().isEmpty());
    ASSERT_FALSE(g_warnings.isEmpty());
    EXPECT_EQ(g_warnings.first(), QStringLiteral("Unable to open history file ") + path());
}

TEST_F(HistoryStoreTest, VisitsAreStoredWithoutThePasswordAndWithTheHostInLowerCase)
{
    auto history = make();
    QSignalSpy added(history.get(), &HistoryManager::entryAdded);
    history->addHistoryEntry(QStringLiteral("http://Trader:Secret@QUOTES.Example.COM:8080/Path/K.html?q=Ab"));
    ASSERT_EQ(added.size(), 1);
    const QString stored = QStringLiteral("http://Trader@quotes.example.com:8080/Path/K.html?q=Ab");
    EXPECT_EQ(urls(*history), QStringList{stored});
    EXPECT_EQ(history->entries().first().dateTime, now);
    EXPECT_TRUE(history->entries().first().title.isNull());
    EXPECT_TRUE(history->historyContains(stored));
    EXPECT_FALSE(history->historyContains(QStringLiteral("http://Trader@QUOTES.Example.COM:8080/Path/K.html?q=Ab")));

    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);
    history->addHistoryEntry(QStringLiteral("http://private.example/"));
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    EXPECT_EQ(added.size(), 1);
    EXPECT_EQ(history->entries().size(), 1);
}

TEST_F(HistoryStoreTest, RemovingAnEntryTakesTheNewestMatchingVisitOnly)
{
    auto history = make();
    visit(history.get(), A, now, QStringLiteral("first"));
    visit(history.get(), B, now.addSecs(1));
    visit(history.get(), A, now.addSecs(2), QStringLiteral("second"));
    visit(history.get(), A, now.addSecs(3), QStringLiteral("third"));
    history->removeHistoryEntry(QUrl(A), QStringLiteral("no such title"));
    EXPECT_EQ(history->entries().size(), 4);
    history->removeHistoryEntry(QUrl(A), QString());
    ASSERT_EQ(urls(*history), (QStringList{A, B, A}));
    EXPECT_EQ(history->entries().first().title, QStringLiteral("second"));
    history->removeHistoryEntry(QUrl(A), QStringLiteral("first"));
    EXPECT_EQ(urls(*history), (QStringList{A, B}));
}

TEST_F(HistoryStoreTest, ExpiryByTheLimit)
{
    const struct {
        const char* name;
        int days;
        qint64 visitAgeSeconds;
        int kept;
        int timerMs;
    } cases[] = {
        {"0: added, then removed at once", 0, 0, 0, -1},
        {"1 day, a visit now", 1, 0, 1, 86400000},
        {"1 day, a visit a day and a second ago", 1, 86401, 0, -1},
        {"-1 never", -1, 400 * 86400, 1, -1},
        {"-2 never by age", -2, 400 * 86400, 1, -1},
        {"30 days: the wait is at most a week", 30, 0, 1, 604800000},
        {"30 days, a visit 25 days ago", 30, 25 * 86400, 1, 5 * 86400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        auto history = make();
        history->setDaysToExpire(c.days);
        QStringList events;
        QObject::connect(history.get(), &HistoryManager::entryAdded, [&] { events << QStringLiteral("added"); });
        QObject::connect(history.get(), &HistoryManager::entryRemoved, [&] { events << QStringLiteral("removed"); });
        visit(history.get(), A, now.addSecs(-c.visitAgeSeconds));
        EXPECT_EQ(history->entries().size(), c.kept);
        EXPECT_EQ(events, c.kept == 1 ? QStringList{QStringLiteral("added")}
                                      : (QStringList{QStringLiteral("added"), QStringLiteral("removed")}));
        EXPECT_EQ(history->TEST_expiryInterval(), c.timerMs);
    }
}

TEST_F(HistoryStoreTest, TheScoresAreRefreshedAtThreeTheNextMorning)
{
    const struct {
        QTime time;
        int ms;
    } cases[] = {
        {QTime(22, 30), 16200000},
        {QTime(2, 0), 90000000},
        {QTime(3, 0), 86400000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        now = QDateTime(QDate(2026, 12, 20), c.time);
        EXPECT_EQ(make()->TEST_frecencyInterval(), c.ms);
    }
}

TEST_F(HistoryStoreTest, TheTableShowsTitlesAddressesAndRoles)
{
    auto history = make();
    const struct {
        QString url;
        QString title;
        QString shown;
    } cases[] = {
        {QStringLiteral("http://h.example/reports/2026.pdf"), QString(), QStringLiteral("2026.pdf")},
        {QStringLiteral("http://h.example/reports/"), QString(), QStringLiteral("http://h.example/reports/")},
        {QStringLiteral("http://h.example"), QString(), QStringLiteral("http://h.example")},
        {QStringLiteral("http://h.example/k.html"), QStringLiteral("行情 K 线"), QStringLiteral("行情 K 线")},
    };
    for (const auto& c : cases)
        visit(history.get(), c.url, now, c.title);
    HistoryModel* model = history->historyModel();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->columnCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Address"));
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[3 - i];
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(model->index(i, 0).data().toString(), c.shown);
        EXPECT_EQ(model->index(i, 0).data(HistoryModel::TitleRole).toString(), c.shown);
        EXPECT_EQ(model->index(i, 1).data().toString(), c.url);
        EXPECT_EQ(model->index(i, 0).data(HistoryModel::UrlRole).toUrl(), QUrl(c.url));
        EXPECT_EQ(model->index(i, 0).data(HistoryModel::DateRole).toDate(), now.date());
        EXPECT_FALSE(model->index(i, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    EXPECT_FALSE(model->data(model->index(4, 0)).isValid());
    EXPECT_FALSE(model->index(0, 0).data(HistoryFilterModel::FrecencyRole).isValid());
}

TEST_F(HistoryStoreTest, AddressesAreScoredByHowOftenAndHowRecently)
{
    auto history = make();
    history->setDaysToExpire(-1);
    visit(history.get(), B, now.addDays(-40));
    visit(history.get(), A, now.addSecs(-3600));
    visit(history.get(), A, now.addSecs(-60));
    HistoryFilterModel* addresses = history->completionModel();
    ASSERT_EQ(addresses->rowCount(), 2);
    EXPECT_EQ(addresses->index(0, 1).data().toString(), A);
    EXPECT_EQ(addresses->index(0, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 200);
    EXPECT_EQ(addresses->index(1, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 30);
    HistoryModel* visits = history->historyModel();
    EXPECT_EQ(addresses->mapFromSource(visits->index(0, 1)), addresses->index(0, 1));
    EXPECT_FALSE(addresses->mapFromSource(visits->index(1, 0)).isValid()) << "an older visit has no row";
    EXPECT_EQ(addresses->mapToSource(addresses->index(1, 0)), visits->index(2, 0));
    EXPECT_EQ(addresses->newestVisitRow(B), 2);

    QSignalSpy removed(addresses, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(addresses, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(addresses, &QAbstractItemModel::modelReset);
    visit(history.get(), B, now);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 1);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_EQ(addresses->index(0, 1).data().toString(), B);
    EXPECT_EQ(addresses->index(0, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 130);
    EXPECT_EQ(addresses->index(1, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 200);

    // Ages count to the last rebuild: a week later the visits score less.
    now = now.addDays(7);
    addresses->recomputeFrecencies();
    EXPECT_EQ(addresses->index(0, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 70 + 30);
    EXPECT_EQ(addresses->index(1, 0).data(HistoryFilterModel::FrecencyRole).toInt(), 140);
}

TEST_F(HistoryStoreTest, RemovingAnAddressRowRemovesEveryVisitOfItAndOnlyThose)
{
    auto history = make();
    visit(history.get(), A, now.addSecs(1));
    visit(history.get(), B, now.addSecs(2));
    visit(history.get(), A, now.addSecs(3));
    visit(history.get(), C, now.addSecs(4));
    visit(history.get(), A, now.addSecs(5));
    visit(history.get(), E, now.addSecs(6));
    save(history.get());
    HistoryFilterModel* addresses = history->completionModel();
    ASSERT_EQ(addresses->rowCount(), 4);
    const QList<HistoryEntry> before = history->entries();
    const QModelIndex root;
    const QModelIndex valid = addresses->index(0, 0);
    const struct {
        const char* name;
        int row;
        int count;
        QModelIndex parent;
    } refused[] = {
        {"count 0", 0, 0, root}, {"negative row", -1, 1, root}, {"past the end", 3, 2, root},
        {"a valid parent", 0, 1, valid},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(addresses->removeRows(c.row, c.count, c.parent));
        EXPECT_EQ(history->entries(), before);
        EXPECT_EQ(addresses->rowCount(), 4);
    }

    QSignalSpy removed(addresses, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(addresses, &QAbstractItemModel::modelReset);
    // Rows: E, A, C, B. A and C go, with every visit of A.
    ASSERT_TRUE(addresses->removeRows(1, 2));
    EXPECT_EQ(urls(*history), (QStringList{E, B}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 1);
    EXPECT_EQ(removed.first().at(2).toInt(), 2);
    EXPECT_TRUE(reset.isEmpty());
    ASSERT_EQ(addresses->rowCount(), 2);
    EXPECT_EQ(addresses->index(1, 1).data().toString(), B);
    save(history.get());
    EXPECT_EQ(fileBytes(), HistoryFile::encodeRecords(history->entries(), 1));
}

TEST_F(HistoryStoreTest, TheDayTreeGroupsAddressesByTheirNewestVisit)
{
    auto history = make();
    const QDate friday(2026, 12, 18);
    for (int i = 0; i < 3; ++i)
        visit(history.get(), QStringLiteral("http://old.example/%1").arg(i), QDateTime(friday, QTime(9, i)));
    visit(history.get(), A, now.addSecs(-100));
    visit(history.get(), QStringLiteral("http://old.example/0"), now.addSecs(-50));
    HistoryTreeModel* tree = history->historyTreeModel();
    const QString fridayText = QLocale::system().toString(friday, QStringLiteral("dddd, MMMM d, yyyy"));
    if (QLocale::system().language() == QLocale::C || QLocale::system().language() == QLocale::English) {
        EXPECT_EQ(fridayText, QStringLiteral("Friday, December 18, 2026"));
    }
    EXPECT_EQ(treeLines(*tree), (QStringList{QStringLiteral("Earlier Today (2 item(s))"),
                                             QStringLiteral("  http://old.example/0"), QStringLiteral("  ") + A,
                                             fridayText + QStringLiteral(" (2 item(s))"),
                                             QStringLiteral("  http://old.example/2"),
                                             QStringLiteral("  http://old.example/1")}));
    visit(history.get(), QStringLiteral("http://new.example/"), now);
    const QModelIndex day = tree->index(1, 0);
    EXPECT_EQ(day.data(HistoryModel::DateRole).toDate(), friday);
    EXPECT_FALSE(day.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).isNull()) << "the day's history icon";
    EXPECT_EQ(tree->flags(day), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
    EXPECT_EQ(tree->index(0, 1).data().toString(), QStringLiteral("3 item(s)"));
    const QModelIndex page = tree->index(1, 0, day);
    EXPECT_EQ(page.parent(), day);
    EXPECT_EQ(page.data(HistoryModel::UrlStringRole).toString(), QStringLiteral("http://old.example/1"));
    EXPECT_EQ(tree->mapFromSource(tree->mapToSource(page)), page);
    EXPECT_FALSE(tree->hasChildren(page));
    EXPECT_TRUE(tree->hasChildren(day));
    EXPECT_TRUE(tree->hasChildren(tree->index(1, 1))) << "a day in any column";
    EXPECT_EQ(tree->columnCount(page), 0);
}

// The tree's own changes against a tree built afresh over the same rows.
TEST_F(HistoryStoreTest, TheDayTreeFollowsVisitsAndItsOwnRemovals)
{
    auto history = make();
    HistoryTreeModel* tree = history->historyTreeModel();
    EXPECT_EQ(tree->rowCount(), 0);
    for (int day = 5; day >= 1; --day)
        for (int page = 0; page < 3; ++page)
            visit(history.get(), QStringLiteral("http://d%1.example/%2").arg(day).arg(page),
                  now.addDays(-day).addSecs(page));
    ASSERT_EQ(tree->rowCount(), 5);
    auto matchesAFreshTree = [&] {
        HistoryTreeModel fresh(history->completionModel());
        fresh.setClock([this] { return now; });
        return treeLines(*tree) == treeLines(fresh);
    };

    QSignalSpy inserted(tree, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(tree, &QAbstractItemModel::modelReset);
    visit(history.get(), QStringLiteral("http://today.example/1"), now);
    ASSERT_EQ(inserted.size(), 1) << "a new day";
    EXPECT_FALSE(inserted.last().at(0).value<QModelIndex>().isValid());
    EXPECT_EQ(inserted.last().at(1).toInt(), 0);
    visit(history.get(), QStringLiteral("http://today.example/2"), now.addSecs(1));
    ASSERT_EQ(inserted.size(), 2) << "a page of the same day";
    EXPECT_EQ(inserted.last().at(0).value<QModelIndex>(), tree->index(0, 0));
    EXPECT_TRUE(reset.isEmpty());
    EXPECT_TRUE(matchesAFreshTree());

    QSignalSpy removed(tree, &QAbstractItemModel::rowsRemoved);
    const struct {
        const char* name;
        int row;
        int count;
        int parentDay;  // -1: whole days at the root
        int removedParentDay;  // where the removal is announced (-1: root)
        int daysAfter;
    } removals[] = {
        {"one page of a middle day", 1, 1, 2, 2, 6},
        {"every page of a day removes the day row", 0, 2, 2, -1, 5},
        {"a whole middle day", 2, 1, -1, -1, 4},
        {"two whole days", 1, 2, -1, -1, 2},
    };
    for (const auto& c : removals) {
        SCOPED_TRACE(c.name);
        const QModelIndex parent = c.parentDay < 0 ? QModelIndex() : tree->index(c.parentDay, 0);
        const int before = reset.size();
        ASSERT_TRUE(tree->removeRows(c.row, c.count, parent));
        ASSERT_FALSE(removed.isEmpty());
        const QModelIndex announced = removed.last().at(0).value<QModelIndex>();
        EXPECT_EQ(announced.isValid() ? announced.row() : -1, c.removedParentDay);
        EXPECT_EQ(reset.size(), before) << "its own removal needs no reset";
        EXPECT_EQ(tree->rowCount(), c.daysAfter);
        EXPECT_TRUE(matchesAFreshTree()) << treeLines(*tree).join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(tree->removeRows(0, 0));
    EXPECT_FALSE(tree->removeRows(0, 9));

    // A change the tree did not start resets it.
    const int resets = reset.size();
    ASSERT_TRUE(history->completionModel()->removeRows(0, 1));
    EXPECT_EQ(reset.size(), resets + 1);
    EXPECT_TRUE(matchesAFreshTree());
}

TEST_F(HistoryStoreTest, TheMenuModelPromotesTheNewestPages)
{
    const struct {
        const char* name;
        int today;
        int earlierDays;
        int promoted;
        int rows;
        int newestFolderRows;  // -1: no folder for today
    } cases[] = {
        {"empty", 0, 0, 0, 0, -1},
        {"15 pages today", 15, 0, 15, 15, -1},
        {"20 pages today", 20, 0, 15, 16, 5},
        {"10 today and 9 earlier days", 10, 9, 10, 19, -1},
        {"16 today and 2 earlier days", 16, 2, 15, 18, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        auto history = make();
        for (int day = c.earlierDays; day >= 1; --day)
            visit(history.get(), QStringLiteral("http://day%1.example/").arg(day), now.addDays(-day));
        for (int i = 0; i < c.today; ++i)
            visit(history.get(), QStringLiteral("http://today.example/%1").arg(i), now.addSecs(i - 1000));
        HistoryMenuModel menu(history->historyTreeModel());
        EXPECT_EQ(menu.promotedRowCount(), c.promoted);
        ASSERT_EQ(menu.rowCount(), c.rows);
        for (int i = 0; i < c.promoted; ++i) {
            const QModelIndex row = menu.index(i, 0);
            EXPECT_EQ(menu.rowCount(row), 0);
            EXPECT_EQ(row.data(HistoryModel::UrlStringRole).toString(),
                      QStringLiteral("http://today.example/%1").arg(c.today - 1 - i));
        }
        int folder = c.promoted;
        if (c.newestFolderRows >= 0) {
            const QModelIndex today = menu.index(folder++, 0);
            EXPECT_EQ(today.data().toString(), QStringLiteral("Earlier Today"));
            ASSERT_EQ(menu.rowCount(today), c.newestFolderRows);
            const QModelIndex first = menu.index(0, 0, today);
            EXPECT_EQ(first.data(HistoryModel::UrlStringRole).toString(),
                      QStringLiteral("http://today.example/%1").arg(c.today - 1 - 15));
            EXPECT_EQ(menu.parent(first), today);
        }
        for (int day = 1; day <= c.earlierDays; ++day, ++folder) {
            const QModelIndex row = menu.index(folder, 0);
            ASSERT_EQ(menu.rowCount(row), 1);
            EXPECT_EQ(row.data(HistoryModel::DateRole).toDate(), now.date().addDays(-day));
            const QModelIndex page = menu.index(0, 1, row);
            EXPECT_EQ(page.data().toString(), QStringLiteral("http://day%1.example/").arg(day));
            EXPECT_EQ(menu.parent(page), row);
        }
        EXPECT_EQ(folder, c.rows);
    }
}

} // namespace HistoryStore_test
