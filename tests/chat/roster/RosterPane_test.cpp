// The roster pane and its parts offscreen: the node tree's clicks, menus and
// row painting, the strip of node tabs (order, selection, removal, the
// frame), and the status button with its menu.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "ChatCoreTestSupport.h"
#include "ChatFakeUser.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "NodeAction.h"
#include "NodeTabWidget.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "NodeTreeWidget.h"
#include "RecordingChatUser.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "WidgetTestSupport.h"

namespace RosterPane_test {

using ChatCoreTest::ChatFakeUser;
using ChatCoreTest::LoggedNode;
using WidgetTestSupport::PixelAt;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList u8List(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << u8(text);
    return list;
}

// A node of either place: logs what the views ask of it; as a tab it hands
// out its own page.
class TestNode final : public AbstractNode
{
public:
    TestNode(QString name, bool leaf, QStringList* log, int priority = 0, bool header = false)
        : m_name(std::move(name)), m_leaf(leaf), m_header(header), m_priority(priority), m_log(log)
    {
    }
    ~TestNode() override { delete m_page; }
    Q_DISABLE_COPY_MOVE(TestNode)

    void release() override
    {
        *m_log << QStringLiteral("release ") + m_name;
        delete this;
    }
    QString name() override { return m_name; }
    bool isEditable() override { return m_editable; }
    bool rename(const QString& name) override
    {
        *m_log << QStringLiteral("rename %1 to %2").arg(m_name, name);
        return true;
    }
    bool isLeaf() override { return m_leaf; }
    bool isHeader() override { return m_header; }
    int sortPriority() override { return m_priority; }
    void reserved8(void* argument) override
    {
        *m_log << QStringLiteral("expanded %1 %2").arg(m_name).arg(argument != nullptr ? 1 : 0);
    }
    void activate() override { *m_log << QStringLiteral("activate ") + m_name; }
    QString toolTip() override { return m_name + QStringLiteral(" tip"); }
    QVariant userData() override
    {
        QWidget* page = m_external != nullptr ? m_external.data() : m_page.data();
        return page != nullptr ? QVariant::fromValue<QWidget*>(page) : QVariant();
    }
    QList<QAction*> actions() override
    {
        ++m_actionCalls;
        return m_actions;
    }

    // A page for the tab; the node deletes it.
    QWidget* makePage()
    {
        m_page = new QWidget;
        m_page->setObjectName(m_name);
        return m_page;
    }
    QWidget* page() const { return m_page; }
    // A page the node does not own.
    QPointer<QWidget> m_external;

    QList<QAction*> m_actions;
    int m_actionCalls = 0;
    bool m_editable = false;

private:
    QString m_name;
    bool m_leaf;
    bool m_header;
    int m_priority;
    QStringList* m_log;
    QPointer<QWidget> m_page;
};

// A tree of root, group and contact (an address), shown and expanded.
struct TreeFixture
{
    TreeFixture()
    {
        RosterPlugin::instance()->TEST_reset();
        tester = std::make_unique<QAbstractItemModelTester>(tree.nodeModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        root = new TestNode(u8("My Roster"), false, &log);
        group = new TestNode(u8("朋友"), false, &log);
        header = new TestNode(u8("Show offline"), false, &log, 100, true);
        contact = new TestNode(u8("alice_example@example.test"), true, &log);
        tree.addTopLevelNode(root);
        root->delegate()->addChild(header);
        root->delegate()->addChild(group);
        group->delegate()->addChild(contact);
        root->delegate()->setExpanded(true);
        group->delegate()->setExpanded(true);
        tree.resize(240, 200);
        tree.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    ~TreeFixture() { tester.reset(); }

    QModelIndex indexOf(INode* node) const
    {
        return tree.nodeModel()->indexOf(dynamic_cast<NodeTreeItem*>(node->delegate()));
    }
    QPoint centre(INode* node) const { return tree.visualRect(indexOf(node)).center(); }
    void click(INode* node, Qt::MouseButton button)
    {
        QTest::mouseClick(tree.viewport(), button, Qt::NoModifier, centre(node));
    }

    QStringList log;
    NodeTreeWidget tree;
    std::unique_ptr<QAbstractItemModelTester> tester;
    TestNode* root;
    TestNode* group;
    TestNode* header;
    TestNode* contact;
};

bool nearColour(const QColor& seen, const QColor& wanted, int tolerance = 0)
{
    return qAbs(seen.red() - wanted.red()) <= tolerance && qAbs(seen.green() - wanted.green()) <= tolerance &&
        qAbs(seen.blue() - wanted.blue()) <= tolerance;
}

} // namespace

// The tree

TEST(RosterPaneTree, ClicksFoldGroupsAndDoubleClicksActivateLeaves)
{
    TreeFixture f;
    const QModelIndex group = f.indexOf(f.group);
    ASSERT_TRUE(f.tree.isExpanded(group));

    f.click(f.group, Qt::LeftButton);
    EXPECT_FALSE(f.tree.isExpanded(group));
    f.click(f.group, Qt::LeftButton);
    EXPECT_TRUE(f.tree.isExpanded(group));
    EXPECT_EQ(f.log, u8List({"expanded 朋友 0", "expanded 朋友 1"}));
    f.log.clear();

    // A right click, a click on the top-level row, a single click on a leaf:
    // nothing.
    f.click(f.group, Qt::RightButton);
    f.click(f.root, Qt::LeftButton);
    f.click(f.contact, Qt::LeftButton);
    EXPECT_TRUE(f.tree.isExpanded(group));
    EXPECT_TRUE(f.tree.isExpanded(f.indexOf(f.root)));
    EXPECT_EQ(f.log, QStringList());

    // A header runs its own action on a click and nothing on activation.
    f.click(f.header, Qt::LeftButton);
    EXPECT_EQ(f.log, u8List({"activate Show offline"}));
    f.log.clear();

    // A double click runs the contact's default action once; on a group it
    // activates nothing.
    // As a user's: a click, then the second press comes as a double click.
    f.click(f.contact, Qt::LeftButton);
    QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, Qt::NoModifier, f.centre(f.contact));
    EXPECT_EQ(f.log, u8List({"activate alice_example@example.test"}));
    f.log.clear();
    emit f.tree.activated(group);
    emit f.tree.activated(f.indexOf(f.header));
    EXPECT_EQ(f.log, QStringList());
}

TEST(RosterPaneTree, HeaderRowsShowThePointingHand)
{
    TreeFixture f;
    const auto moveTo = [&f](INode* node, Qt::MouseButtons buttons) {
        const QPoint at = f.centre(node);
        QMouseEvent move(QEvent::MouseMove, at, f.tree.viewport()->mapToGlobal(at), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(f.tree.viewport(), &move);
        return f.tree.viewport()->cursor().shape();
    };
    EXPECT_EQ(moveTo(f.header, Qt::NoButton), Qt::PointingHandCursor);
    EXPECT_EQ(moveTo(f.contact, Qt::NoButton), Qt::ArrowCursor);
    // With a button held the move belongs to the view (a drag): no change.
    EXPECT_EQ(moveTo(f.header, Qt::LeftButton), Qt::ArrowCursor);
}

TEST(RosterPaneTree, EveryRowIsEighteenPixelsHigh)
{
    TreeFixture f;
    for (INode* node : {static_cast<INode*>(f.root), static_cast<INode*>(f.header), static_cast<INode*>(f.group),
                        static_cast<INode*>(f.contact)}) {
        SCOPED_TRACE(node->name().toStdString());
        EXPECT_EQ(f.tree.visualRect(f.indexOf(node)).height(), 18);
    }
    EXPECT_EQ(f.tree.visualRect(f.indexOf(f.contact)).top() - f.tree.visualRect(f.indexOf(f.group)).top(), 18);
}

TEST(RosterPaneTree, RenamingEditsTheWholeNameBesideTheIcon)
{
    TreeFixture f;
    f.group->m_editable = true;
    const QModelIndex group = f.indexOf(f.group);
    f.tree.setCurrentIndex(group);
    // Only the edit key opens the editor: a double click does not.
    QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, Qt::NoModifier, f.centre(f.group));
    EXPECT_EQ(f.tree.viewport()->findChild<QLineEdit*>(), nullptr);
    QTest::keyClick(&f.tree, Qt::Key_F2);
    auto* editor = f.tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->selectedText(), u8("朋友"));
    const QRect row = f.tree.visualRect(group);
    EXPECT_EQ(editor->geometry(), row.translated(18, 0));
    editor->setText(u8("好友"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits from the event loop.
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&f] { return f.log.contains(u8("rename 朋友 to 好友")); }))
        << f.log.join(u8("; ")).toStdString();
}

TEST(RosterPaneTree, AnAddressIsShownAsItsUserName)
{
    const struct
    {
        const char* text;
        const char* shown;
    } rows[] = {
        {"alice_example@example.test", "alice"},
        {"bob@example.test", "bob"},
        {"张三_example@example.test/家里", "张三"},
        {"@example.test", "@example.test"},
        {"Friends (3)", "Friends (3)"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(NodeTreeDelegate::rowText(u8(row.text)), u8(row.shown));
    }
}

// The selected row's box spans the painted text (the user name, not the
// address) plus 3 pixels on each side, in the pane's colours.
TEST(RosterPaneTree, TheSelectedRowGetsABoxBehindItsText)
{
    TreeFixture f;
    const QModelIndex contact = f.indexOf(f.contact);
    f.tree.setCurrentIndex(contact);
    const QImage shot = f.tree.viewport()->grab().toImage();
    const QRect row = f.tree.visualRect(contact);
    const int left = row.left() + 18;
    const int textWidth = f.tree.fontMetrics().horizontalAdvance(u8("alice"));
    const QColor border(131, 150, 195);
    const QColor fill(242, 245, 251);
    EXPECT_EQ(PixelAt(shot, left, row.center().y()), border);
    EXPECT_EQ(PixelAt(shot, left + textWidth + 5, row.center().y()), border);
    EXPECT_NE(PixelAt(shot, left + textWidth + 6, row.center().y()), border);
    EXPECT_EQ(PixelAt(shot, left + 2, row.top()), border);
    EXPECT_EQ(PixelAt(shot, left + 2, row.bottom()), border);
    EXPECT_EQ(PixelAt(shot, left + 1, row.top() + 1), fill);
    EXPECT_EQ(PixelAt(shot, left + 1, row.bottom() - 1), fill);
    // Nothing of the selection in its indentation; unselected rows get no
    // background.
    for (int x = 0; x < row.left(); ++x)
        EXPECT_EQ(PixelAt(shot, x, row.center().y()), PixelAt(shot, row.right() - 2, row.center().y())) << x;
    const QRect groupRow = f.tree.visualRect(f.indexOf(f.group));
    EXPECT_EQ(PixelAt(shot, groupRow.left() + 19, groupRow.top() + 1), PixelAt(shot, groupRow.right() - 2, groupRow.top() + 1));
}

TEST(RosterPaneTree, TheContextMenuRunsAChoiceOnlyWhileTheNodeIsThere)
{
    TreeFixture f;
    QObject receiver;
    NodeAction first(u8("&First"), &receiver, SLOT(deleteLater()));
    NodeAction second(u8("&Second"), &receiver, SLOT(deleteLater()));
    QList<INode*> firstRuns;
    QList<INode*> secondRuns;
    QObject::connect(&first, qOverload<INode*>(&NodeAction::triggered), [&](INode* node) { firstRuns << node; });
    QObject::connect(&second, qOverload<INode*>(&NodeAction::triggered), [&](INode* node) { secondRuns << node; });
    f.contact->m_actions = {&first, nullptr, &second};

    // Picks the menu's last entry once it is up, after an optional step.
    const auto choose = [&f](const std::function<void()>& meanwhile) {
        QStringList entries;
        QTimer::singleShot(0, [&entries, meanwhile] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions())
                entries << (action->isSeparator() ? u8("-") : action->text());
            if (meanwhile)
                meanwhile();
            menu->setActiveAction(menu->actions().last());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QPoint at = f.centre(f.contact);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, f.tree.viewport()->mapToGlobal(at));
        QApplication::sendEvent(f.tree.viewport(), &event);
        return entries;
    };

    EXPECT_EQ(choose(nullptr), u8List({"&First", "-", "&Second"}));
    // Asking a contact for its actions announces its menu: once per menu.
    EXPECT_EQ(f.contact->m_actionCalls, 1);
    ASSERT_EQ(secondRuns.count(), 1);
    EXPECT_EQ(secondRuns.at(0), static_cast<INode*>(f.contact));
    EXPECT_EQ(firstRuns.count(), 0);

    // The contact goes while its menu is open: the choice does nothing.
    choose([&f] { f.contact->delegate()->nodeDestroyed(); });
    EXPECT_EQ(secondRuns.count(), 1);
    EXPECT_EQ(f.log, u8List({"release alice_example@example.test"}));
}

TEST(RosterPaneTree, NoMenuForANodeWithoutActionsOrAnEmptyArea)
{
    TreeFixture f;
    bool popped = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&popped] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popped = true;
            popup->close();
        }
    });
    probe.start(0);
    // A node without actions: taken, no menu.
    const QPoint at = f.centre(f.group);
    QContextMenuEvent onGroup(QContextMenuEvent::Mouse, at, f.tree.viewport()->mapToGlobal(at));
    QApplication::sendEvent(f.tree.viewport(), &onGroup);
    // The empty area below the rows falls through to the parent.
    const QPoint below(10, f.tree.viewport()->height() - 2);
    QContextMenuEvent empty(QContextMenuEvent::Mouse, below, f.tree.viewport()->mapToGlobal(below));
    empty.accept();
    QApplication::sendEvent(f.tree.viewport(), &empty);
    EXPECT_FALSE(empty.isAccepted());
    QCoreApplication::processEvents();
    EXPECT_FALSE(popped);
}

// Peer texts reach the tree's tool tip as text: no markup of theirs takes
// effect (no image, table or link), and a very long status is cut.
TEST(RosterPaneTree, PeerTextsInTheToolTipAreShownLiterally)
{
    RosterPlugin::instance()->TEST_reset();
    RecordingChatUser user(u8("alice_example@example.test/Desk"), true);
    RosterPlugin::instance()->initialize(&user, nullptr);
    const QString longStatus = QString(5000, QLatin1Char('x'));
    const struct
    {
        const char* name;
        const char* resource;
        QString status;
    } rows[] = {
        {"<b>粗体</b>", "<i>r</i>", u8("<table><tr><td>表</td></tr></table>")},
        {"<img src='/etc/hostname'>", "pc", u8("<img src=\"file:///tmp/x.png\">")},
        {"<a href='http://127.0.0.1/'>点</a>", "<a href='x'>r</a>", u8("&lt;不是&gt; &amp;")},
        {"王五", "pc", longStatus},
    };
    const int count = int(std::size(rows));
    QString query = u8("<query xmlns='jabber:iq:roster'>");
    for (int i = 0; i < count; ++i)
        query += u8("<item jid='peer%1_example@example.test' name=\"%2\" subscription='both'><group>G</group></item>")
                     .arg(i)
                     .arg(u8(rows[i].name).toHtmlEscaped());
    user.activate(query + u8("</query>"));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(user.deliver(u8("<presence from=\"peer%1_example@example.test/%2\"><status>%3</status></presence>")
                                     .arg(i)
                                     .arg(u8(rows[i].resource).toHtmlEscaped(), rows[i].status.toHtmlEscaped())));

    auto* tree = qobject_cast<NodeTreeWidget*>(user.view());
    ASSERT_NE(tree, nullptr);
    user.resize(400, 300);
    tree->setGeometry(0, 0, 400, 300);
    user.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&user));
    tree->expandAll();
    NodeTreeModel* model = user.model();
    const QModelIndex group = model->index(0, 0, model->index(0, 0));
    ASSERT_EQ(model->rowCount(group), count);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = model->index(row, 0, group);
        const int i = model->node(index)->jid()->node().mid(4, 1).toInt();
        SCOPED_TRACE(rows[i].name);
        QToolTip::hideText();
        const QPoint at = tree->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        const QString tip = QToolTip::text();
        ASSERT_FALSE(tip.isEmpty());
        QTextDocument document;
        document.setHtml(tip);
        const QString shown = document.toPlainText();
        EXPECT_TRUE(shown.contains(u8(rows[i].name))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u8(rows[i].resource))) << shown.toStdString();
        if (rows[i].status.size() < 1000) {
            EXPECT_TRUE(shown.contains(rows[i].status)) << shown.toStdString();
        } else {
            EXPECT_FALSE(shown.contains(longStatus));
            EXPECT_TRUE(shown.contains(QString(199, QLatin1Char('x')) + QChar(0x2026))) << shown.toStdString();
            EXPECT_LT(shown.size(), 600);
        }
        EXPECT_TRUE(document.rootFrame()->childFrames().isEmpty());
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
                EXPECT_FALSE(it.fragment().charFormat().isAnchor());
            }
    }
    QToolTip::hideText();
}

// The tabs

namespace {

struct TabsFixture
{
    TabsFixture() { tabs.resize(300, 400); }
    // A tab node with a page, added.
    TestNode* add(const char* name, int priority = 0, bool page = true)
    {
        auto* node = new TestNode(u8(name), true, &log, priority);
        if (page)
            node->makePage();
        tabs.addNode(node);
        return node;
    }
    QString shown() const { return tabs.currentWidget() != nullptr ? tabs.currentWidget()->objectName() : QString(); }
    QString selected() const
    {
        INode* node = tabs.nodeAt(tabs.selectedIndex());
        return node != nullptr ? node->name() : QString();
    }
    QStringList names() const
    {
        QStringList list;
        for (int i = 0; i < tabs.count(); ++i)
            list << tabs.nodeAt(i)->name();
        return list;
    }

    QStringList log;
    NodeTabWidget tabs;
};

} // namespace

TEST(RosterPaneTabs, TabsGoInReverseNodeOrderAndTheFirstIsShownAtOnce)
{
    TabsFixture f;
    EXPECT_EQ(f.tabs.sizeHint(), QSize(100, 0));
    TestNode* alpha = f.add("Alpha");
    EXPECT_EQ(f.selected(), u8("Alpha"));
    EXPECT_EQ(f.shown(), u8("Alpha"));
    EXPECT_EQ(alpha->page()->parentWidget(), &f.tabs);
    EXPECT_EQ(alpha->page()->geometry(), f.tabs.contentRect());
    EXPECT_EQ(f.tabs.contentRect(), QRect(40, 4, 300 - 40 - 4, 400 - 8));
    EXPECT_FALSE(alpha->page()->isHidden());
    EXPECT_EQ(f.log, u8List({"activate Alpha"}));

    f.add("Events", 2000);
    f.add("Chat", -1000);
    f.add("Beta");
    f.tabs.addNode(alpha);  // once only
    // Lower priority first; within one, names descending.
    EXPECT_EQ(f.names(), u8List({"Chat", "Beta", "Alpha", "Events"}));
    // Insertions before the shown tab move its highlight along with it.
    EXPECT_EQ(f.selected(), u8("Alpha"));
    EXPECT_EQ(f.shown(), u8("Alpha"));
    EXPECT_EQ(f.log, u8List({"activate Alpha"}));
    EXPECT_EQ(f.tabs.sizeHint(), alpha->page()->sizeHint() + QSize(44, 8));
}

TEST(RosterPaneTabs, RemovingTabsKeepsTheSelectedPosition)
{
    TabsFixture f;
    TestNode* c = f.add("C");
    TestNode* b = f.add("B");
    TestNode* a = f.add("A");
    ASSERT_EQ(f.names(), u8List({"C", "B", "A"}));
    f.tabs.setCurrent(1);
    ASSERT_EQ(f.shown(), u8("B"));
    f.log.clear();

    // The tab before the selected one goes: the position stays, so A, now
    // there, is shown.
    c->delegate()->nodeDestroyed();
    EXPECT_EQ(f.names(), u8List({"B", "A"}));
    EXPECT_EQ(f.selected(), u8("A"));
    EXPECT_EQ(f.shown(), u8("A"));
    EXPECT_EQ(f.log, u8List({"release C", "activate A"}));
    f.log.clear();

    // The selected last tab goes: the one before it is selected.
    QPointer<QWidget> page = a->page();
    f.tabs.removeNode(a);
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(f.selected(), u8("B"));
    EXPECT_EQ(f.shown(), u8("B"));
    EXPECT_EQ(f.log, u8List({"release A", "activate B"}));
    f.log.clear();

    // A node that is no tab is ignored.
    LoggedNode stranger(u8("stranger"), 0, QString(), true, nullptr);
    f.tabs.removeNode(&stranger);
    EXPECT_EQ(f.tabs.count(), 1);

    // The only tab goes: its widget is hidden, nothing is selected or shown.
    QWidget kept;
    b->m_external = &kept;
    f.tabs.setCurrent(0);
    ASSERT_EQ(f.tabs.currentWidget(), &kept);
    ASSERT_FALSE(kept.isHidden());
    f.tabs.removeNode(b);
    EXPECT_TRUE(kept.isHidden());
    kept.setParent(nullptr);
    EXPECT_EQ(f.tabs.selectedIndex(), -1);
    EXPECT_EQ(f.tabs.currentWidget(), nullptr);
    EXPECT_EQ(f.tabs.sizeHint(), QSize(100, 0));
    EXPECT_EQ(f.log.last(), u8("release B"));
}

TEST(RosterPaneTabs, InsertingAtTheSelectedPositionKeepsTheShownTab)
{
    TabsFixture f;
    f.add("B");
    f.add("D");
    ASSERT_EQ(f.names(), u8List({"D", "B"}));
    f.tabs.setCurrent(1);
    f.log.clear();
    f.add("C");  // at position 1, the selected one
    EXPECT_EQ(f.names(), u8List({"D", "C", "B"}));
    EXPECT_EQ(f.selected(), u8("B"));
    EXPECT_EQ(f.shown(), u8("B"));
    f.add("A");  // after it: nothing moves
    EXPECT_EQ(f.selected(), u8("B"));
    EXPECT_EQ(f.log, QStringList());
}

TEST(RosterPaneTabs, PressingATabSelectsItOnce)
{
    TabsFixture f;
    f.add("B");
    f.add("A", 0, false);  // no page: nothing shown for it
    ASSERT_EQ(f.names(), u8List({"B", "A"}));
    f.log.clear();
    QTest::mousePress(&f.tabs, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));  // the selected tab
    EXPECT_EQ(f.log, QStringList());
    QTest::mousePress(&f.tabs, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
    EXPECT_EQ(f.log, u8List({"activate A"}));
    EXPECT_EQ(f.tabs.currentWidget(), nullptr);
    EXPECT_EQ(f.tabs.sizeHint(), QSize(100, 90));
    // Below the tabs and in the strip's last 4 columns: no tab.
    QTest::mousePress(&f.tabs, Qt::LeftButton, Qt::NoModifier, QPoint(10, 95));
    QTest::mousePress(&f.tabs, Qt::LeftButton, Qt::NoModifier, QPoint(37, 10));
    EXPECT_EQ(f.log, u8List({"activate A"}));

    const struct
    {
        QPoint point;
        int tab;
    } rows[] = {{{0, 0}, 0},  {{35, 44}, 0}, {{35, 45}, 1}, {{36, 10}, -1}, {{-1, 10}, -1},
                {{10, -1}, -1}, {{10, 89}, 1}, {{10, 90}, -1}, {{200, 10}, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(f.tabs.tabAt(row.point), row.tab) << row.point.x() << "," << row.point.y();
}

TEST(RosterPaneTabs, TheToolTipIsTheTabNodes)
{
    TabsFixture f;
    f.add("<b>B</b>");
    f.tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.tabs));
    QHelpEvent onTab(QEvent::ToolTip, QPoint(10, 10), f.tabs.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&f.tabs, &onTab);
    EXPECT_EQ(QToolTip::text(), u8("<b>B</b> tip"));
    QHelpEvent below(QEvent::ToolTip, QPoint(10, 200), f.tabs.mapToGlobal(QPoint(10, 200)));
    QApplication::sendEvent(&f.tabs, &below);
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([] { return QToolTip::text().isEmpty(); }));
}

TEST(RosterPaneTabs, TheWidgetDeletesItsTabNodes)
{
    QStringList log;
    {
        NodeTabWidget tabs;
        for (const char* name : {"A", "B"}) {
            auto* node = new TestNode(u8(name), true, &log);
            node->makePage();
            tabs.addNode(node);
        }
    }
    log.sort();
    // B goes before A, which keeps the selection.
    EXPECT_EQ(log, u8List({"activate A", "release A", "release B"}));
}

TEST(RosterPaneTabs, TheStripAndTheContentFrame)
{
    RosterPlugin::instance()->TEST_reset();
    TabsFixture f;
    f.add("A");
    const QImage shot = f.tabs.grab().toImage();
    const int w = f.tabs.stripWidth();
    EXPECT_EQ(w, 40);
    // Below the last tab: the strip band.
    EXPECT_EQ(PixelAt(shot, 10, 60), QColor(236, 240, 245));
    // The frame's lines from the outside in, above the content.
    const QColor lines[] = {QColor(133, 150, 202), QColor(204, 213, 230), QColor(226, 231, 242),
                            QColor(238, 242, 248)};
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(PixelAt(shot, w + 20, y), lines[y]);
        EXPECT_EQ(PixelAt(shot, 299 - y, 200), lines[y]);
        EXPECT_EQ(PixelAt(shot, w + 20, 399 - y), lines[y]);
        // The left edge runs up to the last tab's bottom only.
        EXPECT_EQ(PixelAt(shot, w - 4 + y, 200), lines[y]);
        EXPECT_EQ(PixelAt(shot, w - 4 + y, 45), lines[y]);
    }
    // Beside the selected tab the tab picture, not the frame's outer line.
    EXPECT_NE(PixelAt(shot, w - 4, 20), lines[0]);
}

// The pane

namespace {

struct PaneFixture
{
    PaneFixture() { roster->TEST_reset(); }
    ~PaneFixture() { roster->TEST_reset(); }
    ChatFakeUser user;
    RosterPlugin* roster = RosterPlugin::instance();
};

} // namespace

TEST(RosterPaneStatus, StatusMenuEntriesAndTheirEffects)
{
    PaneFixture f;
    RosterPane pane;
    QMenu* menu = pane.statusMenu();
    EXPECT_EQ(menu->title(), u8("My &Status"));
    EXPECT_FALSE(menu->icon().isNull());
    QStringList texts;
    QList<QAction*> shows;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? u8("-") : action->text());
        if (!action->isSeparator() && action->data().isValid())
            shows << action;
    }
    EXPECT_EQ(texts, u8List({"&Online", "Free for &Chat", "-", "&Away", "E&xtended Away", "Do not &Disturb", "-",
                             "Personal &Settings..."}));
    ASSERT_EQ(shows.size(), 5);
    // Without a session the entries change nothing.
    shows.at(2)->trigger();
    EXPECT_EQ(f.user.presencesSent, 0);

    f.user.startSession();
    const struct
    {
        int show;
        const char* button;
    } rows[] = {{PresenceOnline, "Online"}, {PresenceChat, "Free for Chat"}, {PresenceAway, "Away"},
                {PresenceXa, "Extended Away"}, {PresenceDnd, "Do not Disturb"}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].button);
        EXPECT_FALSE(shows.at(i)->isCheckable());
        EXPECT_FALSE(shows.at(i)->icon().isNull());
        shows.at(i)->trigger();
        EXPECT_EQ(f.user.presence()->show, rows[i].show);
        EXPECT_EQ(f.user.presencesSent, i + 1);
        pane.updateStatusButton();
        EXPECT_EQ(pane.statusButton()->text(), u8(rows[i].button));
    }
    menu->actions().last()->trigger();
    EXPECT_EQ(f.user.optionsCalls, 1);
    EXPECT_EQ(f.user.presencesSent, 5);
    // A show outside the table reads "Online".
    f.user.presence()->show = PresenceOffline;
    pane.updateStatusButton();
    EXPECT_EQ(pane.statusButton()->text(), u8("Online"));
}

TEST(RosterPaneStatus, TheButtonDrawsItsCellAndKeepsTheLabelWhole)
{
    PaneFixture f;
    f.user.startSession();
    RosterPane pane;
    pane.resize(200, 300);
    pane.updateStatusButton();
    StatusButton* button = pane.statusButton();
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_EQ(button->height(), 50);
    EXPECT_EQ(button->geometry().top(), 0);
    EXPECT_EQ(pane.tree()->geometry().top(), 50);
    const QImage shot = button->grab().toImage();
    // The drop-down cell: at x 5, centred, its disc around (14, 25).
    EXPECT_EQ(PixelAt(shot, 4, 25), QColor(Qt::white));
    EXPECT_TRUE(nearColour(PixelAt(shot, 8, 25), QColor(150, 165, 195), 2)) << PixelAt(shot, 8, 25).name().toStdString();
    EXPECT_EQ(PixelAt(shot, 14, 14), QColor(Qt::white));
    EXPECT_EQ(PixelAt(shot, 14, 35), QColor(Qt::white));

    // Its tool tip: the user name of the own address, without domain tag.
    QHelpEvent help(QEvent::ToolTip, QPoint(50, 20), button->mapToGlobal(QPoint(50, 20)));
    QApplication::sendEvent(button, &help);
    EXPECT_TRUE(help.isAccepted());
    EXPECT_EQ(QToolTip::text(), u8("alice"));
    QToolTip::hideText();
}

// With a status text the name and show take the upper half, the status the
// lower half in dark grey; without, the name sits in the middle.
TEST(RosterPaneStatus, AStatusTextGoesBelowTheName)
{
    PaneFixture f;
    f.user.startSession();
    RosterPane pane;
    pane.resize(300, 200);
    pane.updateStatusButton();
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    StatusButton* button = pane.statusButton();
    // Ink of the name (black) and of the grey texts in rows [top, bottom).
    const auto inkIn = [button](int top, int bottom) {
        const QImage shot = button->grab().toImage();
        int black = 0;
        int grey = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 28; x < button->width() - 5; ++x) {
                const QColor c = PixelAt(shot, x, y);
                if (c.red() != c.green() || c.green() != c.blue() || c.red() > 230)
                    continue;  // the background picture or white
                black += c.red() < 60 ? 1 : 0;
                grey += c.red() >= 100 && c.red() <= 160 ? 1 : 0;
            }
        return std::make_pair(black, grey);
    };
    const int middle = button->height() / 2;
    const auto alone = inkIn(middle - 4, middle + 4);
    EXPECT_GT(alone.first, 0);
    EXPECT_GT(alone.second, 0);

    f.user.presence()->status = u8("在开会，稍后回复");
    button->update();
    const auto upper = inkIn(0, middle);
    const auto lower = inkIn(middle, button->height());
    EXPECT_GT(upper.first, 0);
    EXPECT_GT(upper.second, 0);
    EXPECT_EQ(lower.first, 0);
    EXPECT_GT(lower.second, 0);
}

TEST(RosterPaneStatus, ALongNameGivesWayToTheLabel)
{
    PaneFixture f;
    ChatFakeUser longUser(u8("averyveryverylongusernamethatgoesonandon_example@example.test/Desk"));
    longUser.startSession();
    RosterPane pane;
    pane.resize(180, 200);
    pane.updateStatusButton();
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    StatusButton* button = pane.statusButton();
    const QImage shot = button->grab().toImage();
    const QFontMetrics metrics = button->fontMetrics();
    const int right = button->width() - 5 - 1;
    const int label = metrics.horizontalAdvance(u8(" (Online)"));
    // The label's last characters are there in dark grey, none of the name's
    // black beside them.
    bool grey = false;
    bool black = false;
    for (int x = right - label / 3; x <= right; ++x) {
        for (int y = 0; y < button->height(); ++y) {
            const QColor c = PixelAt(shot, x, y);
            grey = grey || (qAbs(c.red() - 128) < 30 && c.red() == c.green() && c.green() == c.blue());
            black = black || c.value() < 60;
        }
    }
    EXPECT_TRUE(grey);
    EXPECT_FALSE(black);
    WidgetTestSupport::SaveArtifact(shot, "roster_pane_long_name");
}

TEST(RosterPaneNode, ThePaneIsALeafNodeShowingItself)
{
    PaneFixture f;
    auto* pane = new RosterPane;
    EXPECT_EQ(pane->userData().value<QWidget*>(), pane);
    EXPECT_EQ(pane->toolTip(), u8("Find out who is currently online"));
    EXPECT_FALSE(pane->icon().isNull());
    EXPECT_TRUE(pane->isLeaf());
    EXPECT_EQ(pane->name(), QString());
    EXPECT_EQ(pane->sortPriority(), 0);
    EXPECT_TRUE(pane->tree()->isHeaderHidden());
    EXPECT_EQ(pane->tree()->frameShape(), QFrame::NoFrame);
    // In the strip the pane is its tab's page, and goes with it.
    QPointer<RosterPane> watch = pane;
    {
        NodeTabWidget tabs;
        tabs.addNode(pane);
        EXPECT_EQ(tabs.currentWidget(), pane);
        EXPECT_EQ(pane->parentWidget(), &tabs);
    }
    EXPECT_TRUE(watch.isNull());
}

TEST(RosterPaneNode, TreeShowsTheTopLevelNodesInNodeOrder)
{
    PaneFixture f;
    EventQueue::instance()->clear();
    RosterPane pane;
    NodeTreeModel* model = pane.model();
    EXPECT_EQ(pane.tree()->model(), model);
    EXPECT_EQ(model->rowCount(), 0);
    // The tree owns what it is given.
    auto* group = new LoggedNode(u8("Friends"), 1000, QString(), false, nullptr);
    auto* pending = new EventQueueNode;
    pane.addTreeNode(group);
    pane.addTreeNode(pending);
    pane.addTreeNode(nullptr);
    const auto row = [model](int number) { return model->index(number, 0).data().toString(); };
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(row(0), u8("0 pending event(s)"));
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkBlue));
    EXPECT_EQ(row(1), u8("Friends"));
    EXPECT_NE(pending->delegate(), nullptr);

    EventQueue::instance()->addEvent(new LoggedNode(u8("s"), 1000, QString(), true, nullptr));
    pending->setIcon(QIcon());
    EXPECT_EQ(row(0), u8("1 pending event(s)"));
    // Activating the row activates the node: the next event.
    emit pane.tree()->activated(model->index(0, 0));
    EXPECT_EQ(EventQueue::instance()->count(), 0);

    // As the window ends the pending-events node: its row and the node go.
    pending->delegate()->nodeDestroyed();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(row(0), u8("Friends"));
}

} // namespace RosterPane_test
