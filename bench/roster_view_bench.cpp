// The roster pane's tree beside a reference from the same run: a full
// repaint of the tree's viewport over 5,000 contacts in 20 groups, and the
// blink tick of 100 visible contacts with the repaint it causes, each against
// a QTreeView over a QStandardItemModel with the same texts and icons.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QDomDocument>
#include <QStandardItemModel>
#include <QString>
#include <QTimer>
#include <QTreeView>

#include "INode.h"
#include "Jid.h"
#include "NodeTreeModel.h"
#include "NodeTreeWidget.h"
#include "RatioReporter.h"
#include "RecordingChatUser.h"
#include "RosterPlugin.h"

namespace {

constexpr int ITEMS = 5000;
constexpr int GROUPS = 20;
constexpr int BLINKING = 100;
// Tall enough to show the blinking rows at the top of the tree.
const QSize VIEW_SIZE(300, 2100);

QString RosterXml()
{
    QString xml = QStringLiteral("<query xmlns='jabber:iq:roster'>");
    for (int i = 0; i < ITEMS; ++i)
        xml += QStringLiteral("<item jid='user%1_example@example.test' name='%2' subscription='both'>"
                              "<group>%3</group></item>")
                   .arg(i)
                   .arg(QString::fromUtf8("联系人%1").arg(i), QString::fromUtf8("分组%1").arg(i % GROUPS, 2, 10,
                                                                                            QLatin1Char('0')));
    return xml + QStringLiteral("</query>");
}

// Counts the paints of a viewport, so a report shows that each tick painted.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int paints = 0;
};

void Show(QTreeView& view)
{
    view.resize(VIEW_SIZE);
    view.show();  // a child: shown with its window
    view.expandAll();
    // The layout the expansion put off happens with the first paint; until
    // then a view drops the updates of changed rows.
    view.viewport()->repaint();
    QApplication::processEvents();
}

// The roster in the pane's tree, everything expanded, and the same rows
// (texts, icons, colours, fonts) in a standard model beside it.
struct Views
{
    Views() : user(QStringLiteral("alice_example@example.test/Desk"), true)
    {
        RosterPlugin::instance()->TEST_reset();
        RosterPlugin::instance()->initialize(&user, nullptr);
        user.activate(RosterXml());
        tree = static_cast<NodeTreeWidget*>(user.view());
        user.resize(VIEW_SIZE);
        tree->setGeometry(QRect(QPoint(0, 0), VIEW_SIZE));
        user.show();
        Show(*tree);
        copy(QModelIndex(), reference.invisibleRootItem());
        plain.setModel(&reference);
        plain.setHeaderHidden(true);
        plain.setUniformRowHeights(true);
        plain.setIndentation(12);
        Show(plain);
    }
    ~Views() { RosterPlugin::instance()->TEST_reset(); }

    void copy(const QModelIndex& parent, QStandardItem* into)
    {
        NodeTreeModel* model = user.model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            auto* item = new QStandardItem(index.data().toString());
            for (int role : {int(Qt::DecorationRole), int(Qt::ForegroundRole), int(Qt::FontRole)})
                item->setData(index.data(role), role);
            into->appendRow(item);
            copy(index, item);
        }
    }

    // The first contacts from the top of the tree, with their rows in both;
    // once.
    void pickVisibleContacts()
    {
        NodeTreeModel* model = user.model();
        const QModelIndex root = model->index(0, 0);
        for (int g = 0; g < model->rowCount(root) && nodes.size() < BLINKING; ++g) {
            const QModelIndex group = model->index(g, 0, root);
            for (int c = 0; c < model->rowCount(group) && nodes.size() < BLINKING; ++c) {
                INode* node = model->node(model->index(c, 0, group));
                if (node->jid() == nullptr)
                    continue;
                nodes << *node->jid();
                items << reference.item(0)->child(g)->child(c);
                icons << items.last()->icon();
            }
        }
    }

    RecordingChatUser user;
    NodeTreeWidget* tree = nullptr;
    QStandardItemModel reference;
    QTreeView plain;
    QList<Jid> nodes;
    QList<QStandardItem*> items;
    QList<QIcon> icons;  // the items' own, as the blinking started
};

Views* g_views = nullptr;

// Built once, on first use, and gone before the application.
Views& TheViews()
{
    if (g_views == nullptr)
        g_views = new Views;
    return *g_views;
}

void BM_TreeRepaint(benchmark::State& state)
{
    NodeTreeWidget* tree = TheViews().tree;
    for (auto _ : state)
        tree->viewport()->repaint();
    state.counters["rows"] = TheViews().user.model()->rowCount(TheViews().user.model()->index(0, 0));
}
BENCHMARK(BM_TreeRepaint)->Unit(benchmark::kMillisecond);

void BM_ReferenceRepaint(benchmark::State& state)
{
    QTreeView& plain = TheViews().plain;
    for (auto _ : state)
        plain.viewport()->repaint();
}
BENCHMARK(BM_ReferenceRepaint)->Unit(benchmark::kMillisecond);

void BM_BlinkTickInView(benchmark::State& state)
{
    Views& views = TheViews();
    if (views.nodes.isEmpty())
        views.pickVisibleContacts();
    RosterPlugin* roster = RosterPlugin::instance();
    for (const Jid& jid : qAsConst(views.nodes))
        roster->startBlink(jid, roster->chatIcon());
    roster->TEST_blinkTimer()->stop();
    auto* counter = new PaintCounter(views.tree->viewport());
    for (auto _ : state) {
        QMetaObject::invokeMethod(roster, "slotBlinkTimer", Qt::DirectConnection);
        QApplication::processEvents();
    }
    for (const Jid& jid : qAsConst(views.nodes))
        roster->stopBlink(jid);
    state.counters["blinking"] = views.nodes.size();
    state.counters["paints"] = benchmark::Counter(counter->paints, benchmark::Counter::kAvgIterations);
    delete counter;
}
BENCHMARK(BM_BlinkTickInView)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBlink(benchmark::State& state)
{
    Views& views = TheViews();
    if (views.items.isEmpty())
        views.pickVisibleContacts();
    const QIcon chat = RosterPlugin::instance()->chatIcon();
    const QList<QIcon>& own = views.icons;
    bool phase = false;
    auto* counter = new PaintCounter(views.plain.viewport());
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&views.reference, &QStandardItemModel::dataChanged, [&changes] { ++changes; });
    for (auto _ : state) {
        phase = !phase;
        for (int i = 0; i < views.items.size(); ++i)
            views.items.at(i)->setIcon(phase ? chat : own.at(i));
        QApplication::processEvents();
    }
    for (int i = 0; i < views.items.size(); ++i)
        views.items.at(i)->setIcon(own.at(i));
    QApplication::processEvents();
    QObject::disconnect(counting);
    state.counters["changes"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
    state.counters["paints"] = benchmark::Counter(counter->paints, benchmark::Counter::kAvgIterations);
    delete counter;
}
BENCHMARK(BM_ReferenceBlink)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_TreeRepaint", "BM_ReferenceRepaint"}, {"BM_BlinkTickInView", "BM_ReferenceBlink"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete g_views;
    return 0;
}
