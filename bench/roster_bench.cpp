// The roster's work beside a reference from the same run: a 5,000-item
// roster result applied to a tree that already shows it (the result, then
// the session's activation that rebuilds the view), per view mode, against
// parsing the same XML with QDomDocument::setContent; 5,000 presences (all
// available, then all gone, by turns) against parsing the same stanzas; a
// blink tick of 100 waiting contacts against 100 dataChanged of a
// QStandardItemModel in a tree view.

#include <benchmark/benchmark.h>

#include <vector>

#include <QApplication>
#include <QDomDocument>
#include <QStandardItemModel>
#include <QString>
#include <QTimer>
#include <QTreeView>

#include "RatioReporter.h"
#include "RecordingChatUser.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"

namespace {

// Drives the RosterPlugin singleton through a recording user and times its reaction to roster
// results, presences and blink ticks. A Session resets the plugin, loads the generated roster and
// activates the user, so the timed loops start from a roster already on show. Input for the plugin
// is parsed ahead of its loops; the parsing benchmarks take the same XML text and time that step
// alone. Since the plugin is shared by the whole process, one Session must end before the next
// begins.
constexpr int ITEMS = 5000;
constexpr int BLINKING = 100;
// The position is the benchmark argument: BM_RosterResult/0 is groups, /2 is domain. Reordering
// changes what the names in main refer to.
const char* const MODES[] = {"groups", "online-offline", "domain"};

// Roster items, presences and blinks all build addresses here, so the same i means the same
// contact throughout.
QString ContactAddress(int i)
{
    return QStringLiteral("user%1_example@example.test").arg(i);
}

// Twenty groups, every tenth contact in two, names Chinese and Latin.
QString RosterXml()
{
    QString xml = QStringLiteral("<iq type='result' id='roster_1'><query xmlns='jabber:iq:roster'>");
    for (int i = 0; i < ITEMS; ++i) {
        // The four-string arg() fills its places in one pass, so a percent sign within an inserted
        // text is not taken for a place. Contact 30 gets 分组10, Team 2 and subscription both;
        // contact 31 gets 分组11 alone and subscription to.
        xml += QStringLiteral("<item jid='%1' name='%2' subscription='%3'><group>%4</group>")
                   .arg(ContactAddress(i), QString::fromUtf8("联系人%1").arg(i),
                        i % 3 == 0 ? QStringLiteral("both") : QStringLiteral("to"),
                        QString::fromUtf8("分组%1").arg(i % 20));
        if (i % 10 == 0)
            xml += QStringLiteral("<group>Team %1</group>").arg(i % 7);
        xml += QStringLiteral("</item>");
    }
    return xml + QStringLiteral("</query></iq>");
}

QDomElement QueryOf(const QDomDocument& document)
{
    return document.documentElement().firstChildElement(QStringLiteral("query"));
}

QStringList PresenceXml(bool available)
{
    static const char* const shows[] = {"", "away", "chat", "dnd", "xa"};
    QStringList stanzas;
    for (int i = 0; i < ITEMS; ++i) {
        if (!available) {
            stanzas << QStringLiteral("<presence from='%1/pc' type='unavailable'/>").arg(ContactAddress(i));
            continue;
        }
        // One contact in five has no show element at all, which is how plain availability is
        // written. Contact 7 gets chat and priority 7, contact 10 no show and priority 0.
        const QString show = QString::fromLatin1(shows[i % 5]);
        stanzas << QStringLiteral("<presence from='%1/pc'>%2<priority>%3</priority><status>%4</status></presence>")
                       .arg(ContactAddress(i), show.isEmpty() ? QString() : QStringLiteral("<show>%1</show>").arg(show),
                            QString::number(i % 10), QString::fromUtf8("在线 %1").arg(i));
    }
    return stanzas;
}

// A session of the recording user whose roster shows the result.
struct Session
{
    explicit Session(const QString& mode)
    {
        // The order counts: the reset drops what an earlier session left, the view mode is set
        // before the roster is loaded, and the activation comes last, when there is a roster to
        // show.
        RosterPlugin::instance()->TEST_reset();
        RosterPlugin::instance()->initialize(&user, nullptr);
        RosterPlugin::instance()->options().viewMode = mode;
        document.setContent(RosterXml(), true);
        RosterPlugin::instance()->loadRoster(QueryOf(document));
        user.activate();
    }
    // The plugin was given a pointer to user; this body runs before the members are destroyed, so
    // the reset happens while user still exists.
    ~Session() { RosterPlugin::instance()->TEST_reset(); }

    RecordingChatUser user;
    QDomDocument document;
};

void BM_RosterResult(benchmark::State& state)
{
    Session session(QString::fromLatin1(MODES[state.range(0)]));
    const QDomElement query = QueryOf(session.document);
    for (auto _ : state) {
        RosterPlugin::instance()->loadRoster(query);
        session.user.activate();
    }
    state.SetLabel(MODES[state.range(0)]);
    // Counts the rows under the model's first top-level row, so a report shows how the chosen mode
    // divided the roster.
    state.counters["rows"] = session.user.model()->rowCount(session.user.model()->index(0, 0));
}
BENCHMARK(BM_RosterResult)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ParseRosterResult(benchmark::State& state)
{
    const QString xml = RosterXml();
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(xml, true));
    }
}
BENCHMARK(BM_ParseRosterResult)->Unit(benchmark::kMillisecond);

void BM_Presences(benchmark::State& state)
{
    Session session(QStringLiteral("groups"));
    // The stanzas are built once, outside the timing. Switching turns makes each pass change the
    // contacts' state; repeating one list would send presences that are already in force.
    std::vector<XmlStanza> turns[2];
    for (int turn = 0; turn < 2; ++turn)
        for (const QString& xml : PresenceXml(turn == 0))
            turns[turn].push_back(RecordingChatUser::stanza(xml));
    int turn = 0;
    for (auto _ : state) {
        for (const XmlStanza& presence : turns[turn])
            benchmark::DoNotOptimize(RosterPlugin::instance()->handleStanza(presence));
        turn = 1 - turn;
    }
}
BENCHMARK(BM_Presences)->Unit(benchmark::kMillisecond);

void BM_ParsePresences(benchmark::State& state)
{
    const QStringList turns[2] = {PresenceXml(true), PresenceXml(false)};
    int turn = 0;
    for (auto _ : state) {
        for (const QString& xml : turns[turn]) {
            QDomDocument document;
            benchmark::DoNotOptimize(document.setContent(xml, true));
        }
        turn = 1 - turn;
    }
}
BENCHMARK(BM_ParsePresences)->Unit(benchmark::kMillisecond);

void BM_BlinkTick(benchmark::State& state)
{
    Session session(QStringLiteral("groups"));
    RosterPlugin* roster = RosterPlugin::instance();
    for (int i = 0; i < BLINKING; ++i)
        roster->startBlink(Jid(ContactAddress(i)), roster->chatIcon());
    // With the timer stopped, the slot runs only when the loop calls it. The direct connection
    // runs it before invokeMethod returns, so its work falls within the measured time.
    roster->TEST_blinkTimer()->stop();
    for (auto _ : state)
        QMetaObject::invokeMethod(roster, "slotBlinkTimer", Qt::DirectConnection);
    // Stops the blinking while the session is still alive, undoing the 100 startBlink calls.
    for (int i = 0; i < BLINKING; ++i)
        roster->stopBlink(Jid(ContactAddress(i)));
}
BENCHMARK(BM_BlinkTick)->Unit(benchmark::kMicrosecond);

void BM_ReferenceDataChanged(benchmark::State& state)
{
    // The view is never shown, so the reference covers the signal and the view's handling of it,
    // without painting.
    QTreeView view;
    QStandardItemModel model;
    view.setModel(&model);
    QList<QPersistentModelIndex> rows;
    for (int i = 0; i < BLINKING; ++i) {
        model.appendRow(new QStandardItem(QString::fromUtf8("联系人%1").arg(i)));
        rows << QPersistentModelIndex(model.index(i, 0));
    }
    for (auto _ : state)
        for (const QPersistentModelIndex& row : rows)
            emit model.dataChanged(row, row);
}
BENCHMARK(BM_ReferenceDataChanged)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_RosterResult/0", "BM_ParseRosterResult"},
                            {"BM_RosterResult/1", "BM_ParseRosterResult"},
                            {"BM_RosterResult/2", "BM_ParseRosterResult"},
                            {"BM_Presences", "BM_ParsePresences"},
                            {"BM_BlinkTick", "BM_ReferenceDataChanged"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
