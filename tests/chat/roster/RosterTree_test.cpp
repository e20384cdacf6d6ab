// The node tree model under QAbstractItemModelTester (fatal): sorted insertion
// fixed at insert time, who deletes which nodes, data by role, flags, editing
// and drops; and the plain delegate's defaults and ownership.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QSignalSpy>
#include <QStringList>
#include <QTreeView>

#include "AbstractNode.h"
#include "AbstractNodeDelegate.h"
#include "IDragAndDrop.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"

namespace RosterTree_test {

namespace {

// Builds the expected side of the list comparisons. An empty brace list gives an empty list, while
// {""} gives a list of one empty string; the drop test relies on that difference.
QStringList qs(const std::vector<const char*>& texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// One solid colour over the whole 16x16 pixmap, so whichever pixel iconPixel reads tells the
// colour.
QIcon filledIcon(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Samples at the size filledIcon draws, so no scaling blends the colour. Needs an icon that can
// draw: a null icon gives a null image, where (8, 8) is out of range.
QRgb iconPixel(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().pixel(8, 8);
}

// Takes part in drag and drop as told; records the drops it is asked about.
class TestDragAndDrop final : public IDragAndDrop
{
public:
    bool canDrag() override { return draggable; }
    bool acceptsDrops() override { return accepting; }
    // Writes only the "text/jid" format, so data filled here has no "text/folder" and passes the
    // format check in drop.
    void fillMimeData(QMimeData* data) override { data->setData(QStringLiteral("text/jid"), jid); }
    // Records before it decides, so a refused drop shows up in the list too. Data without
    // "text/jid" is recorded as an empty string, since QMimeData returns an empty array for a
    // format it lacks.
    bool drop(const QMimeData* data, Qt::DropAction) override
    {
        dropped.append(QString::fromUtf8(data->data(QStringLiteral("text/jid"))));
        // A contact takes contacts, never a folder's data.
        return accepting && !data->hasFormat(QStringLiteral("text/folder"));
    }

    bool draggable = false;
    bool accepting = false;
    QByteArray jid;
    QStringList dropped;
};

// A node whose sort keys, looks and answers a test sets; its release goes to
// the shared log, so a test sees exactly which nodes were deleted.
class TestNode final : public AbstractNode
{
public:
    TestNode(const QString& name, QStringList* log, int priority = 0, bool leaf = true)
        : m_name(name), m_log(log), m_priority(priority), m_leaf(leaf), m_tag(name)
    {
    }

    // Logs first, because the tag is gone after "delete this". Nodes must therefore come from new,
    // and no pointer to the node may be used after this call.
    void release() override
    {
        m_log->append(m_tag);
        delete this;
    }
    QString name() override { return m_name; }
    // Changes the name but not the tag, and displayText returns the tag. A renamed node therefore
    // still displays its old text; a test has to read the name through Qt::EditRole.
    bool rename(const QString& name) override
    {
        if (!acceptsRename)
            return false;
        m_name = name;
        return true;
    }
    bool isEditable() override { return editable; }
    bool isLeaf() override { return m_leaf; }
    int sortPriority() override { return m_priority; }
    QString displayText() override { return m_tag; }
    QString toolTip() override { return QStringLiteral("tip ") + m_tag; }
    QIcon icon() override { return iconValue; }
    QColor color() override { return colorValue; }
    bool isHeader() override { return header; }
    IDragAndDrop* dragAndDrop() override { return dnd; }

    // Equal names compare equal; the tag tells such nodes apart in a test.
    void setTag(const QString& tag) { m_tag = tag; }
    // Changes the keys silently: the model learns nothing until the test calls nodeChanged or adds
    // a node again.
    void setSortKeys(const QString& name, int priority)
    {
        m_name = name;
        m_priority = priority;
    }

    bool acceptsRename = false;
    bool editable = false;
    bool header = false;
    QIcon iconValue;
    QColor colorValue;
    // Not owned. The part must outlive every use the model makes of this node.
    IDragAndDrop* dnd = nullptr;

private:
    QString m_name;
    // Not owned. The log must outlive the node, as release writes to it.
    QStringList* m_log;
    int m_priority;
    bool m_leaf;
    QString m_tag;
};

// A view, its model and a fatal tester that sees every change.
class RosterTreeFixture : public ::testing::Test
{
protected:
    // The view is the model's parent and deletes it, so the model is never deleted here. The
    // tester is built on the finished model and watches it from its first row on.
    RosterTreeFixture() : model(new NodeTreeModel(&view)), tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal)
    {
        // Expansion state and the palette come from the view, so the tests of isExpanded, folder
        // pictures and header colour need the model set in it.
        view.setModel(model);
    }

    // The caller owns the new node until addChild hands it to the tree, which later ends it
    // through release. Every node logs to the fixture's one list.
    TestNode* node(const QString& name, int priority = 0, bool leaf = true)
    {
        return new TestNode(name, &released, priority, leaf);
    }
    TestNode* group(const QString& name, int priority = 0) { return node(name, priority, false); }

    // The display texts of an item's rows, in order.
    QStringList rowsOf(const QModelIndex& parent = QModelIndex()) const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(parent); ++row)
            texts.append(model->index(row, 0, parent).data().toString());
        return texts;
    }
    // Only for nodes already in this model's tree: the cast takes the node's delegate to be the
    // tree item it was given there. Ask again after rows were added or removed, since a plain
    // QModelIndex does not follow such changes.
    QModelIndex indexOfNode(INode* node) const { return model->indexOf(static_cast<NodeTreeItem*>(node->delegate())); }

    // The order of these members matters. They are destroyed from the last to the first: the
    // tester stops watching, then the view takes the model and its nodes along, and only then does
    // the log go that those nodes still write to.
    QStringList released;
    QTreeView view;
    NodeTreeModel* model;
    QAbstractItemModelTester tester;
};

// Names and priorities decide the place while rowsOf reads the tags, so the order of equal nodes
// becomes visible. In the last row a2 arrives after m1, a1 and z1 and must land behind a1 but
// before m1; z2 goes behind z1 at the very end. "B" comes before "a" because its character code is
// lower (66 against 97).
TEST_F(RosterTreeFixture, InsertsWhereCompareSaysAtInsertTime)
{
    struct Insert
    {
        const char* name;
        int priority;
        const char* tag;
    };
    struct Row
    {
        const char* what;
        std::vector<Insert> inserts;
        std::vector<const char*> expected;
    } const rows[] = {
        {"one node into an empty item", {{"a", 0, "a"}}, {"a"}},
        {"names ascending, case-sensitive", {{"b", 0, "b"}, {"a", 0, "a"}, {"B", 0, "B"}, {"c", 0, "c"}},
         {"B", "a", "b", "c"}},
        {"equal nodes keep arrival order", {{"x", 0, "x1"}, {"x", 0, "x2"}, {"a", 0, "a"}, {"x", 0, "x3"}},
         {"a", "x1", "x2", "x3"}},
        {"higher priority first", {{"a", 0, "a"}, {"z", 1000, "z"}, {"m", -1000, "m"}, {"b", 1000, "b"}},
         {"b", "z", "a", "m"}},
        {"equal to the first and the last", {{"m", 0, "m1"}, {"a", 0, "a1"}, {"z", 0, "z1"}, {"a", 0, "a2"}, {"z", 0, "z2"}},
         {"a1", "a2", "m1", "z1", "z2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty tree; the nodes of the row before are released here.
        model->rootItem()->removeChildren();
        for (const Insert& insert : row.inserts) {
            TestNode* added = node(QString::fromLatin1(insert.name), insert.priority);
            added->setTag(QString::fromLatin1(insert.tag));
            model->rootItem()->addChild(added);
        }
        EXPECT_EQ(rowsOf(), qs(row.expected));
    }
}

// Sorting happens only in addChild. A key changed later leaves the row in place, so an owner that
// wants the new order must remove the node and add another.
TEST_F(RosterTreeFixture, ChangedSortKeysMoveARowOnlyWhenItIsAddedAgain)
{
    NodeTreeItem* root = model->rootItem();
    root->addChild(node(QStringLiteral("a")));
    TestNode* moving = node(QStringLiteral("b"));
    root->addChild(moving);
    root->addChild(node(QStringLiteral("c")));
    // "z" would belong behind "c", yet the expected order stays a, b, c.
    moving->setSortKeys(QStringLiteral("z"), 0);
    moving->delegate()->nodeChanged();
    EXPECT_EQ(rowsOf(), qs({"a", "b", "c"}));

    // The owner moves a node by taking it out and adding a new one.
    moving->delegate()->nodeDestroyed();
    EXPECT_EQ(released, qs({"b"}));
    TestNode* again = node(QStringLiteral("z"));
    // The tag "b" keeps the displayed text of the old row, so the expected list shows the same row
    // now standing where "z" sorts.
    again->setTag(QStringLiteral("b"));
    root->addChild(again);
    EXPECT_EQ(rowsOf(), qs({"a", "c", "b"}));
}

// The release log is compared in order: a group's children go before the group itself, so Bob
// precedes Work and Work precedes Friends. Siblings go from the first row to the last.
TEST_F(RosterTreeFixture, EachWayOutDeletesExactlyItsNodes)
{
    // Friends(Ann, Work(Bob)), Zed; a way out and the nodes it must release.
    struct Row
    {
        const char* what;
        // The actions capture nothing, so the lambdas convert to plain function pointers.
        void (*act)(INode* friends, INode* work, INode* zed, NodeTreeModel* model);
        std::vector<const char*> released;
        std::vector<const char*> rowsLeft;
    } const rows[] = {
        {"a group's nodeDestroyed takes its subtree",
         [](INode* friends, INode*, INode*, NodeTreeModel*) { friends->delegate()->nodeDestroyed(); },
         {"Ann", "Bob", "Work", "Friends"}, {"Zed"}},
        {"removeChildren keeps the group",
         [](INode* friends, INode*, INode*, NodeTreeModel*) { friends->delegate()->removeChildren(); },
         {"Ann", "Bob", "Work"}, {"Friends", "Zed"}},
        {"a nested group's nodeDestroyed",
         [](INode*, INode* work, INode*, NodeTreeModel*) { work->delegate()->nodeDestroyed(); },
         {"Bob", "Work"}, {"Friends", "Zed"}},
        {"a leaf's nodeDestroyed", [](INode*, INode*, INode* zed, NodeTreeModel*) { zed->delegate()->nodeDestroyed(); },
         {"Zed"}, {"Friends"}},
        {"removeChildren of an empty group does nothing",
         [](INode*, INode*, INode* zed, NodeTreeModel*) { zed->delegate()->removeChildren(); }, {}, {"Friends", "Zed"}},
        {"the root's removeChildren empties the tree",
         [](INode*, INode*, INode*, NodeTreeModel* model) { model->rootItem()->removeChildren(); },
         {"Ann", "Bob", "Work", "Friends", "Zed"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the previous row left standing. These releases reach the log as well and are
        // dropped by the clear further down.
        model->rootItem()->removeChildren();
        TestNode* friends = group(QStringLiteral("Friends"));
        TestNode* work = group(QStringLiteral("Work"));
        TestNode* zed = node(QStringLiteral("Zed"));
        // A group goes into the tree before it takes children, because children are added through
        // the delegate that its place in the tree provides.
        model->rootItem()->addChild(friends);
        model->rootItem()->addChild(zed);
        friends->delegate()->addChild(node(QStringLiteral("Ann")));
        friends->delegate()->addChild(work);
        work->delegate()->addChild(node(QStringLiteral("Bob")));
        // From here on the log holds only what the action itself releases.
        released.clear();
        // Depending on the row, some of the three node pointers are dangling after this, so the
        // checks below use only the log and the model.
        row.act(friends, work, zed, model);
        EXPECT_EQ(released, qs(row.released));
        // Shows the top level only; what went from inside Friends is proved by the release log.
        EXPECT_EQ(rowsOf(), qs(row.rowsLeft));
    }
}

// Works without the fixture, whose view lives until the test body has ended. Here the inner scope
// destroys the view, its child model goes with it, and the log outside the scope survives to be
// checked.
TEST(RosterTreeLifetime, TheModelDeletesEveryNodeWithTheView)
{
    QStringList released;
    {
        QTreeView view;
        auto* model = new NodeTreeModel(&view);
        auto* top = new TestNode(QStringLiteral("top"), &released, 0, false);
        model->rootItem()->addChild(top);
        top->delegate()->addChild(new TestNode(QStringLiteral("leaf"), &released));
        EXPECT_TRUE(released.isEmpty());
    }
    // Children before their parent here too: the leaf goes ahead of the group that held it.
    EXPECT_EQ(released, qs({"leaf", "top"}));
}

// Asks the items directly through INodeDelegate, the way a node sees its own place, and compares
// the answers with the model's and the view's.
TEST_F(RosterTreeFixture, ItemsAnswerTheDelegateQuestionsOfTheirPlace)
{
    TestNode* friends = group(QStringLiteral("Friends"));
    model->rootItem()->addChild(friends);
    TestNode* ann = node(QStringLiteral("Ann"));
    friends->delegate()->addChild(ann);
    INodeDelegate* groupPlace = friends->delegate();

    EXPECT_EQ(groupPlace->parentNode(), nullptr);  // top level: the root has no node
    EXPECT_EQ(ann->delegate()->parentNode(), friends);
    EXPECT_EQ(groupPlace->childCount(), 1);
    EXPECT_EQ(groupPlace->child(0), ann);
    // Rows outside 0 to childCount() - 1 give null, on both sides of the range.
    EXPECT_EQ(groupPlace->child(1), nullptr);
    EXPECT_EQ(groupPlace->child(-1), nullptr);
    EXPECT_EQ(model->node(QModelIndex()), nullptr);
    // The root item stands for the invalid index in both directions: it has no index of its own,
    // and the invalid index has no node.
    EXPECT_FALSE(model->indexOf(model->rootItem()).isValid());
    EXPECT_EQ(model->node(indexOfNode(ann)), ann);

    // Expansion is the view's.
    EXPECT_FALSE(groupPlace->isExpanded());
    groupPlace->setExpanded(true);
    EXPECT_TRUE(view.isExpanded(indexOfNode(friends)));
    EXPECT_TRUE(groupPlace->isExpanded());
    // Collapsed behind the item's back, through the view: an item that kept its own expanded flag
    // would still answer true below.
    view.collapse(indexOfNode(friends));
    EXPECT_FALSE(groupPlace->isExpanded());

    // nodeChanged tells the view the row changed, and only that row.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ann->delegate()->nodeChanged();
    ASSERT_EQ(changed.count(), 1);
    // The signal's first two arguments are the top left and bottom right index; both being Ann's
    // limits the change to one row.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), indexOfNode(ann));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), indexOfNode(ann));

    // Row 0 asks for the top level, row 1 for a group and row 2 for a leaf; each must have exactly
    // one column.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(model->columnCount(row == 0 ? QModelIndex() : row == 1 ? indexOfNode(friends) : indexOfNode(ann)), 1);
}

// One node per case: a group and a leaf without icon, a group with its own icon, a header, and a
// node without colour. A group without icon gets a folder picture that depends on its expansion,
// while a leaf without icon gets none.
TEST_F(RosterTreeFixture, DataByRole)
{
    TestNode* bare = group(QStringLiteral("bare"));
    TestNode* drawn = group(QStringLiteral("drawn"));
    drawn->iconValue = filledIcon(Qt::red);
    TestNode* contact = node(QStringLiteral("contact"));  // a leaf without icon
    contact->colorValue = QColor(Qt::darkGreen);
    TestNode* header = node(QStringLiteral("header"));
    header->header = true;
    // Red on purpose: the header must not show it.
    header->colorValue = QColor(Qt::red);
    TestNode* plain = node(QStringLiteral("plain"));  // no colour of its own
    for (TestNode* added : {bare, drawn, contact, header, plain})
        model->rootItem()->addChild(added);
    // Gives the group something to expand.
    bare->delegate()->addChild(node(QStringLiteral("inside")));

    const QModelIndex bareIndex = indexOfNode(bare);
    const QIcon closed = qvariant_cast<QIcon>(bareIndex.data(Qt::DecorationRole));
    view.expand(bareIndex);
    const QIcon opened = qvariant_cast<QIcon>(bareIndex.data(Qt::DecorationRole));
    // The pictures themselves, not just icons of a file name that may be missing.
    const QImage closedImage = closed.pixmap(16, 16).toImage();
    const QImage openedImage = opened.pixmap(16, 16).toImage();
    // Both need their own check: if one picture were missing, its null image would still differ
    // from the other and the inequality below would hold.
    ASSERT_FALSE(closedImage.isNull());
    ASSERT_FALSE(openedImage.isNull());
    EXPECT_NE(closedImage, openedImage);
    view.collapse(bareIndex);
    // Collapsing must bring the first picture back, so the choice follows the present state and
    // not merely the first expansion.
    EXPECT_EQ(qvariant_cast<QIcon>(bareIndex.data(Qt::DecorationRole)).pixmap(16, 16).toImage(), closedImage);
    EXPECT_EQ(iconPixel(qvariant_cast<QIcon>(indexOfNode(drawn).data(Qt::DecorationRole))), QColor(Qt::red).rgb());
    EXPECT_TRUE(qvariant_cast<QIcon>(indexOfNode(contact).data(Qt::DecorationRole)).isNull());

    EXPECT_EQ(indexOfNode(contact).data(Qt::DisplayRole).toString(), QStringLiteral("contact"));
    EXPECT_EQ(indexOfNode(contact).data(Qt::ToolTipRole).toString(), QStringLiteral("tip contact"));
    EXPECT_EQ(qvariant_cast<QColor>(indexOfNode(contact).data(Qt::ForegroundRole)), QColor(Qt::darkGreen));
    // A header shows in the view's link colour, whatever its own.
    EXPECT_EQ(qvariant_cast<QColor>(indexOfNode(header).data(Qt::ForegroundRole)), view.palette().color(QPalette::Link));
    EXPECT_TRUE(qvariant_cast<QFont>(indexOfNode(header).data(Qt::FontRole)).underline());
    EXPECT_FALSE(indexOfNode(contact).data(Qt::FontRole).isValid());
    // Holds for an empty variant as well as for an invalid colour; either way the node imposes no
    // colour.
    EXPECT_FALSE(qvariant_cast<QColor>(indexOfNode(plain).data(Qt::ForegroundRole)).isValid());
    // A role without an answer must give an invalid variant. A valid check state would make Qt's
    // standard delegate draw a check box.
    EXPECT_FALSE(indexOfNode(contact).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model->data(QModelIndex(), Qt::DisplayRole).isValid());
}

// Each property adds or removes its own flag: a header loses only Qt::ItemIsSelectable, editable
// adds Qt::ItemIsEditable, and the drag-and-drop part gives one flag for each of its two answers.
// The last row combines them to show that a header can still be edited and take drops.
TEST_F(RosterTreeFixture, FlagsFollowTheNode)
{
    TestDragAndDrop both;
    both.draggable = true;
    both.accepting = true;
    TestDragAndDrop dragOnly;
    dragOnly.draggable = true;
    TestDragAndDrop dropOnly;
    dropOnly.accepting = true;
    struct Row
    {
        const char* what;
        bool header;
        bool editable;
        IDragAndDrop* dnd;
        Qt::ItemFlags expected;
    } const rows[] = {
        {"plain", false, false, nullptr, Qt::ItemIsEnabled | Qt::ItemIsSelectable},
        {"header", true, false, nullptr, Qt::ItemIsEnabled},
        {"editable", false, true, nullptr, Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable},
        {"drag and drop", false, false, &both,
         Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled},
        {"drag only", false, false, &dragOnly, Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled},
        {"editable header taking drops", true, true, &dropOnly,
         Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model->rootItem()->removeChildren();
        TestNode* added = node(QString::fromLatin1(row.what));
        // Set before addChild, so the model sees the final values from the start and needs no
        // nodeChanged.
        added->header = row.header;
        added->editable = row.editable;
        added->dnd = row.dnd;
        model->rootItem()->addChild(added);
        EXPECT_EQ(model->flags(indexOfNode(added)), row.expected);
    }
    // Below the last row: nothing to select and nowhere to drop.
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
}

// setData passes an edit to the node's rename and reports its answer. Only an accepted one emits
// dataChanged, and only once.
TEST_F(RosterTreeFixture, AnEditTheNodeRefusesKeepsTheOldName)
{
    TestNode* contact = node(QStringLiteral("Ann"));
    model->rootItem()->addChild(contact);
    // Stays valid through the loop because no row is added, removed or moved; a rename does not
    // sort again.
    const QModelIndex index = indexOfNode(contact);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // The accepted rename must come last: it really changes the name, and the rows before it
    // expect "Ann".
    struct Row
    {
        const char* what;
        bool accepts;
        int role;
        bool expected;
        const char* nameAfter;
        int emitted;
    } const rows[] = {
        {"the display role is not an edit", true, Qt::DisplayRole, false, "Ann", 0},
        {"a refused rename", false, Qt::EditRole, false, "Ann", 0},
        {"an accepted rename", true, Qt::EditRole, true, "Anna", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        changed.clear();
        contact->acceptsRename = row.accepts;
        EXPECT_EQ(model->setData(index, QStringLiteral("Anna"), row.role), row.expected);
        // Read by the edit role, which gives the node's name. The display text is the tag and
        // would still be "Ann" after the rename.
        EXPECT_EQ(index.data(Qt::EditRole).toString(), QString::fromLatin1(row.nameAfter));
        EXPECT_EQ(changed.count(), row.emitted);
    }
    EXPECT_FALSE(model->setData(QModelIndex(), QStringLiteral("x"), Qt::EditRole));
}

// Drags collect data from the nodes' drag-and-drop parts, and a drop asks the part of the parent
// index. The two recording parts show who was asked, which the returned bool alone would not.
TEST_F(RosterTreeFixture, DragDataAndDropsGoToTheNodes)
{
    TestDragAndDrop groupDnd;
    groupDnd.accepting = true;
    TestDragAndDrop contactDnd;
    contactDnd.draggable = true;
    contactDnd.accepting = true;
    contactDnd.jid = "bob@example.test";
    TestNode* friends = group(QStringLiteral("Friends"));
    friends->dnd = &groupDnd;
    TestNode* bob = node(QStringLiteral("Bob"));
    bob->dnd = &contactDnd;
    TestNode* plain = node(QStringLiteral("plain"));
    model->rootItem()->addChild(friends);
    model->rootItem()->addChild(plain);
    friends->delegate()->addChild(bob);

    EXPECT_EQ(model->mimeTypes(), qs({"text/jid", "text/uri-list"}));
    // Two nodes go in, but plain has no drag-and-drop part and adds nothing. The caller owns the
    // returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> dragged(model->mimeData({indexOfNode(bob), indexOfNode(plain)}));
    EXPECT_EQ(dragged->data(QStringLiteral("text/jid")), QByteArray("bob@example.test"));
    EXPECT_EQ(model->supportedDropActions(), Qt::CopyAction | Qt::MoveAction);

    QMimeData folder;
    folder.setData(QStringLiteral("text/folder"), "Work");
    // A row of -1 means a drop onto the parent itself, and any other row one between its children;
    // both ask the parent's part. An ignored action reports success without asking. The folder
    // dropped on Bob is recorded as "" because it carries no "text/jid", and his refusal is not
    // passed on to Friends.
    struct Row
    {
        const char* what;
        const QMimeData* data;
        Qt::DropAction action;
        int row;
        QModelIndex parent;
        bool expected;
        std::vector<const char*> groupAsked;
        std::vector<const char*> contactAsked;
    } const rows[] = {
        {"ignore asks nobody", dragged.get(), Qt::IgnoreAction, -1, indexOfNode(friends), true, {}, {}},
        {"below the rows", dragged.get(), Qt::MoveAction, -1, QModelIndex(), false, {}, {}},
        {"onto the group", dragged.get(), Qt::MoveAction, -1, indexOfNode(friends), true, {"bob@example.test"}, {}},
        {"between the group's rows goes to the group", dragged.get(), Qt::CopyAction, 1, indexOfNode(friends), true,
         {"bob@example.test"}, {}},
        {"a folder onto a contact", &folder, Qt::MoveAction, -1, indexOfNode(bob), false, {}, {""}},
        {"onto a node without drag and drop", dragged.get(), Qt::MoveAction, -1, indexOfNode(plain), false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both lists are emptied for each row, so an entry shows a question asked by this drop
        // alone.
        groupDnd.dropped.clear();
        contactDnd.dropped.clear();
        EXPECT_EQ(model->dropMimeData(row.data, row.action, row.row, 0, row.parent), row.expected);
        EXPECT_EQ(groupDnd.dropped, qs(row.groupAsked));
        EXPECT_EQ(contactDnd.dropped, qs(row.contactAsked));
    }
    model->rootItem()->removeChildren();  // the nodes go before their drag-and-drop parts
}

// A delegate outside any tree answers as if it had no parent, no children and no expansion. It
// still owns its node, so ending the delegate releases the node.
TEST(RosterTreePlainDelegate, DoesNothingAndOwnsItsNode)
{
    class TabDelegate final : public AbstractNodeDelegate
    {
    public:
        using AbstractNodeDelegate::AbstractNodeDelegate;
        // Nothing here releases the node by name: its release must come from the destruction of
        // the delegate, which the log check at the end proves.
        void nodeDestroyed() override { delete this; }
        void nodeChanged() override {}
    };
    QStringList released;
    auto* tab = new TestNode(QStringLiteral("tab"), &released);
    auto* child = new TestNode(QStringLiteral("child"), &released);
    auto* delegate = new TabDelegate(tab);
    // Links the node back to its delegate; the constructor gave only the delegate its node. The
    // nodeDestroyed call below goes through this link.
    tab->setDelegate(delegate);
    delegate->edit();
    delegate->setExpanded(true);
    EXPECT_FALSE(delegate->isExpanded());
    delegate->addChild(child);  // not a tree: the child stays the caller's
    EXPECT_EQ(delegate->childCount(), 0);
    EXPECT_EQ(delegate->child(0), nullptr);
    EXPECT_EQ(delegate->parentNode(), nullptr);
    delegate->removeChildren();
    EXPECT_EQ(delegate->node(), tab);
    EXPECT_TRUE(released.isEmpty());
    // Ends both the delegate and the tab; neither pointer may be used afterwards.
    tab->delegate()->nodeDestroyed();
    EXPECT_EQ(released, qs({"tab"}));
    // The delegate never took the child, so the test has to end it itself.
    child->release();
}

} // namespace

} // namespace RosterTree_test
