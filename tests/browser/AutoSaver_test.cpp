// The auto saver on a clock the test moves: when the owner's save() runs for
// a given pattern of changes, and what destruction with a save pending says.

#include "AutoSaver.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include "AutoSaverTestClock.h"

namespace AutoSaver_test {

namespace {

using FakeClock = AutoSaverTestClock;

class Owner final : public QObject
{
    Q_OBJECT

public:
    std::vector<qint64> saves;
    const qint64* now = nullptr;

public slots:
    void save() { saves.push_back(*now); }
};

QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
}

// Changes at the given times; the clock advances 1 ms at a time to the end.
std::vector<qint64> savesFor(const std::vector<qint64>& changes, qint64 end)
{
    qint64 now = 0;
    Owner owner;
    owner.now = &now;
    auto clock = std::make_unique<FakeClock>(&now);
    FakeClock* fake = clock.get();
    auto* saver = new AutoSaver(&owner, std::move(clock));
    std::size_t next = 0;
    for (now = 0; now <= end; ++now) {
        fake->tick();
        while (next < changes.size() && changes[next] == now) {
            saver->changeOccurred();
            ++next;
        }
    }
    return owner.saves;
}

std::vector<qint64> every(qint64 step, qint64 first, qint64 last)
{
    std::vector<qint64> times;
    for (qint64 t = first; t <= last; t += step)
        times.push_back(t);
    return times;
}

} // namespace

TEST(AutoSaver, SavesOncePerBurst)
{
    const struct
    {
        const char* name;
        std::vector<qint64> changes;
        std::vector<qint64> saves;
    } rows[] = {
        {"one change saves 3000 ms later", {0}, {3000}},
        {"a change within 3000 ms postpones", {0, 2999}, {5999}},
        // 0 … 15,000 only restart the timer; 16,000 is more than 15,000 after
        // the first and saves at once; 17,000 starts a new cycle.
        {"a change every second", every(1000, 0, 17000), {16000, 20000}},
        {"exactly 15,000 ms after the first only restarts", every(2500, 0, 15000), {18000}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(savesFor(row.changes, 40000), row.saves);
    }
}

TEST(AutoSaver, IdleSavesNothingAndPendingDestructionWarns)
{
    qInstallMessageHandler(collect);
    qint64 now = 0;
    {
        Owner owner;
        owner.now = &now;
        auto* saver = new AutoSaver(&owner, std::make_unique<FakeClock>(&now));
        saver->saveIfNeccessary();
        EXPECT_TRUE(owner.saves.empty());
        saver->changeOccurred();
        saver->saveIfNeccessary();
        EXPECT_EQ(owner.saves.size(), 1u);
        g_warnings.clear();
        saver->changeOccurred();
        delete saver;
        EXPECT_EQ(owner.saves.size(), 1u);  // the pending change is lost
    }
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(g_warnings.size(), 2) << g_warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(g_warnings[0], QStringLiteral("AutoSaver: still active when destroyed, changes not saved."));
    EXPECT_TRUE(g_warnings[1].contains(QStringLiteral("Owner"))) << g_warnings[1].toStdString();
    EXPECT_TRUE(g_warnings[1].endsWith(QStringLiteral("should call saveIfNeccessary")));
}

TEST(AutoSaver, AnOwnerWithoutSaveIsWarnedAndTheSaverGoesIdle)
{
    qInstallMessageHandler(collect);
    g_warnings.clear();
    qint64 now = 0;
    QObject owner;
    auto* saver = new AutoSaver(&owner, std::make_unique<FakeClock>(&now));
    saver->changeOccurred();
    saver->saveIfNeccessary();
    EXPECT_FALSE(saver->isPending());
    qInstallMessageHandler(nullptr);
    // Qt names the missing method first.
    ASSERT_FALSE(g_warnings.isEmpty());
    EXPECT_EQ(g_warnings.last(), QStringLiteral("AutoSaver: error invoking slot save() on parent"));
}

} // namespace AutoSaver_test

#include "AutoSaver_test.moc"
