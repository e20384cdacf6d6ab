// The bookmarks model over a manager's tree, under a fatal model tester:
// rows, roles and flags (the fixed folders, separators), edits turned into
// the manager's commands, and drag and drop (order, the move macro, refused
// drops that lose nothing, plain addresses).

#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QUndoStack>

#include "BookmarksModel.h"
#include "BookmarksTestSupport.h"

namespace BookmarksModel_test {

using namespace BookmarksTestSupport;

// bar[b (an address), ---, F[G[g], f], E[]], menu[m0, m1, m2, m3, m4]
class BookmarksModelTree : public ::testing::Test
{
protected:
    // The manager member is constructed with the fixture, before this runs, so the tests rely on
    // it not having read the bookmarks file by then. The file has to be in place before the first
    // call that needs the tree.
    void SetUp() override
    {
        SetBookmarksFile(Xbel("<folder><title>Bookmarks Bar</title>"
                              "<bookmark href='http://127.0.0.1/b'><title>b</title></bookmark><separator/>"
                              "<folder><title>F</title><folder><title>G</title><bookmark><title>g</title></bookmark>"
                              "</folder><bookmark><title>f</title></bookmark></folder><folder><title>E</title></folder>"
                              "</folder><folder><title>Bookmarks Menu</title>"
                              "<bookmark><title>m0</title></bookmark><bookmark><title>m1</title></bookmark>"
                              "<bookmark><title>m2</title></bookmark><bookmark><title>m3</title></bookmark>"
                              "<bookmark><title>m4</title></bookmark></folder>"));
        model = manager->bookmarksModel();
        // In Fatal mode the tester ends the whole program at the first broken model rule. It
        // listens to the model's signals, so the edits, drops and removals of the tests are
        // checked as they happen, without a call from the test.
        tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester holds a pointer to the manager's model, so it goes first, then the manager.
        // The file is removed last, with a null byte array, so that whatever lies at that path by
        // then does not reach the next test.
        tester.reset();
        manager.reset();
        SetBookmarksFile(QByteArray());
    }
    // The index of a node by its title path, "F/G".
    QModelIndex At(const QString& path, int column = 0) const
    {
        // Starts at the invalid index, the model's top level, so a path begins with a fixed
        // folder: "Bookmarks Bar/F/G" takes three steps. Among siblings of the same title the
        // first row wins. A title that is not found is recorded as a failure without stopping the
        // test, and a further step then searches the top level.
        QModelIndex index;
        for (const QString& title : path.split(QLatin1Char('/'))) {
            QModelIndex found;
            for (int row = 0; row < model->rowCount(index) && !found.isValid(); ++row)
                if (model->index(row, 0, index).data().toString() == title)
                    found = model->index(row, 0, index);
            EXPECT_TRUE(found.isValid()) << title.toStdString();
            index = found;
        }
        return index.sibling(index.row(), column);
    }
    // Titles, nesting and order as one string, to compare the tree before and after an edit.
    // Addresses are not part of it, so a changed address needs a check of its own.
    QString Tree() const { return Outline(manager->bookmarks()); }

    std::unique_ptr<BookmarksManager> manager = std::make_unique<BookmarksManager>();
    BookmarksModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(BookmarksModelTree, RolesAndFlagsByKindOfNode)
{
    const QString dots(50, QChar(0xB7));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(manager->bookmarksModel(), model);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Address"));

    const QModelIndex bar = model->index(0, 0);
    const QModelIndex separator = model->index(1, 0, bar);
    const QModelIndex empty = At(QStringLiteral("Bookmarks Bar/E"));
    EXPECT_EQ(model->node(bar), manager->toolbar());
    EXPECT_EQ(model->index(manager->menu()), model->index(1, 0));
    EXPECT_FALSE(model->index(manager->bookmarks()).isValid());
    // hasChildren goes by the kind of node and not by the count: the folder E has no rows and
    // still answers true, a bookmark answers false.
    EXPECT_TRUE(model->hasChildren(empty));
    EXPECT_EQ(model->rowCount(empty), 0);
    EXPECT_FALSE(model->hasChildren(At(QStringLiteral("Bookmarks Bar/b"))));

    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags drag = base | Qt::ItemIsDragEnabled;
    // Type 1 is a folder, 2 a bookmark, 3 a separator. Folders take drops and the rest do not; the
    // two fixed folders can be neither dragged nor renamed. A bookmark is editable in both
    // columns, an ordinary folder in its title alone, a separator in neither.
    const struct
    {
        const char* name;
        QModelIndex index;
        Qt::ItemFlags flags;
        QString display;
        int type;
        QString url;
    } rows[] = {
        {"bar folder", bar, base | Qt::ItemIsDropEnabled, QStringLiteral("Bookmarks Bar"), 1, {}},
        {"bar folder, address", bar.sibling(0, 1), base | Qt::ItemIsDropEnabled, QString(), 1, {}},
        {"menu folder", model->index(1, 0), base | Qt::ItemIsDropEnabled, QStringLiteral("Bookmarks Menu"), 1, {}},
        {"bookmark", model->index(0, 0, bar), drag | Qt::ItemIsEditable, QStringLiteral("b"), 2,
         QStringLiteral("http://127.0.0.1/b")},
        {"bookmark, address", model->index(0, 1, bar), drag | Qt::ItemIsEditable, QStringLiteral("http://127.0.0.1/b"),
         2, QStringLiteral("http://127.0.0.1/b")},
        {"separator", separator, drag, dots, 3, {}},
        {"separator, address", separator.sibling(1, 1), drag, QString(), 3, {}},
        {"folder", empty, drag | Qt::ItemIsDropEnabled | Qt::ItemIsEditable, QStringLiteral("E"), 1, {}},
        {"folder, address", empty.sibling(empty.row(), 1), drag | Qt::ItemIsDropEnabled, QString(), 1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model->flags(row.index), row.flags);
        EXPECT_EQ(row.index.data(Qt::DisplayRole).toString(), row.display);
        EXPECT_EQ(row.index.data(Qt::EditRole).toString(), row.display);
        // The four roles of our own answer in every column.
        EXPECT_EQ(row.index.data(BookmarksModel::TypeRole).toInt(), row.type);
        EXPECT_EQ(row.index.data(BookmarksModel::UrlRole).toUrl(), QUrl(row.url));
        EXPECT_EQ(row.index.data(BookmarksModel::UrlStringRole).toString(), row.url);
        EXPECT_EQ(row.index.data(BookmarksModel::SeparatorRole).toBool(), row.type == 3);
        // The icon belongs to the title column; in the address column the role must give an
        // invalid value, or a view would paint an icon there too.
        EXPECT_EQ(row.index.data(Qt::DecorationRole).isValid(), row.index.column() == 0);
        EXPECT_FALSE(row.index.data(Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(BookmarksModel::TypeRole, 33);
    EXPECT_EQ(BookmarksModel::SeparatorRole, 36);
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);

    // The fixed folders are skipped: true, and nothing removed.
    const QString before = Tree();
    EXPECT_TRUE(model->removeRows(0, 2));
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(manager->undoStack()->count(), 0);
    // The model has two top rows, 0 and 1. A range of two from row 1 would reach row 2, so it is
    // refused as a whole.
    EXPECT_FALSE(model->removeRows(1, 2));
    EXPECT_FALSE(model->removeRows(0, 0));
}

TEST_F(BookmarksModelTree, EditsBecomeTheManagersCommands)
{
    const QModelIndex bar = model->index(0, 0);
    // For the edit and display roles the column decides what changes: title in column 0, address
    // in column 1. The model's two address roles change the address even through a title index.
    // The tool tip role reports success without making a command. The indexes are taken once for
    // all rows, which works because these edits change values and do not move rows.
    const struct
    {
        const char* name;
        QModelIndex index;
        int role;
        QVariant value;
        bool result;
        const char* command;   // none when empty
        const char* title;
        const char* url;
    } rows[] = {
        {"title", model->index(0, 0, bar), Qt::EditRole, QStringLiteral("新"), true, "Name Change", "新",
         "http://127.0.0.1/b"},
        {"address, display role", model->index(0, 1, bar), Qt::DisplayRole, QStringLiteral("http://127.0.0.1/c"), true,
         "Address Change", "b", "http://127.0.0.1/c"},
        {"url role on the title", model->index(0, 0, bar), BookmarksModel::UrlRole, QUrl(QStringLiteral("http://h/ä")),
         true, "Address Change", "b", "http://h/ä"},
        {"url string role", model->index(0, 0, bar), BookmarksModel::UrlStringRole, QStringLiteral("x y"), true,
         "Address Change", "b", "x y"},
        {"another role", model->index(0, 0, bar), Qt::ToolTipRole, QStringLiteral("t"), true, "", "b",
         "http://127.0.0.1/b"},
        {"separator", model->index(1, 0, bar), Qt::EditRole, QStringLiteral("t"), false, "", nullptr, nullptr},
        {"folder address", At(QStringLiteral("Bookmarks Bar/F"), 1), Qt::EditRole, QStringLiteral("http://x/"), false,
         "", nullptr, nullptr},
        {"fixed folder", bar, Qt::EditRole, QStringLiteral("t"), false, "", nullptr, nullptr},
        {"invalid index", QModelIndex(), Qt::EditRole, QStringLiteral("t"), false, "", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString before = Tree();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(model->setData(row.index, row.value, row.role), row.result);
        // Refused and ignored edits must leave neither a command nor a trace in the tree. Their
        // title and url may be null, so the loop goes on before reading them.
        if (*row.command == '\0') {
            EXPECT_EQ(manager->undoStack()->count(), 0);
            EXPECT_EQ(Tree(), before);
            continue;
        }
        ASSERT_EQ(manager->undoStack()->count(), 1);
        EXPECT_EQ(manager->undoStack()->text(0), QString::fromUtf8(row.command));
        const QModelIndex title = row.index.sibling(row.index.row(), 0);
        EXPECT_EQ(title.data().toString(), QString::fromUtf8(row.title));
        EXPECT_EQ(title.data(BookmarksModel::UrlStringRole).toString(), QString::fromUtf8(row.url));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).toModelIndex(), title);
        manager->undoStack()->undo();
        // An undone command stays on the stack for redo and still counts, so clear() is needed for
        // the next row to start from zero.
        manager->undoStack()->clear();
        EXPECT_EQ(Tree(), before);
    }
}

TEST_F(BookmarksModelTree, AMoveDropsInReverseOrderAndIsOneMacroThatUndoesWhole)
{
    const QString before = Tree();
    const QModelIndex menu = model->index(1, 0);
    // b and F (a folder with its subtree), dragged from the bar together.
    const QModelIndexList dragged{At(QStringLiteral("Bookmarks Bar/b")), At(QStringLiteral("Bookmarks Bar/F"))};
    // mimeData returns an object that the caller must delete. The address list keeps an entry for
    // the folder F too, an empty QUrl beside b's address.
    std::unique_ptr<QMimeData> data(model->mimeData(dragged));
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1/b")), QUrl()}));
    EXPECT_EQ(model->mimeTypes(), (QStringList{QStringLiteral("application/bookmarks.xbel"),
                                               QStringLiteral("text/uri-list")}));

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // Row 3 of the menu lies between m2 and m3. The expected order is what inserting the nodes one
    // by one at that same row gives: b goes to row 3, then F goes to row 3 and pushes b to 4,
    // hence m2, F, b, m3.
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, menu));
    EXPECT_EQ(Outline(manager->menu()), QStringLiteral("Bookmarks Menu[m0, m1, m2, F[G[g], f], b, m3, m4]"));
    EXPECT_EQ(inserted.count(), 2);
    // The view removes the dragged rows, one range a call; the macro closes
    // when control is back in the event loop.
    const QPersistentModelIndex f(dragged.at(1));
    // The dragged nodes are in the tree twice at this point. F at row 2 is removed before b at row
    // 0: from the bottom up, a removal does not shift the rows still to be removed.
    EXPECT_TRUE(model->removeRows(f.row(), 1, f.parent()));
    EXPECT_TRUE(model->removeRows(0, 1, model->index(0, 0)));
    EXPECT_EQ(Outline(manager->toolbar()), QStringLiteral("Bookmarks Bar[---, E[]]"));
    // Lets the pending end of the macro run. Without it the macro would still be open, and
    // QUndoStack refuses to undo then.
    QCoreApplication::processEvents();

    QUndoStack* stack = manager->undoStack();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->text(0), QStringLiteral("Move Bookmarks"));
    const QUndoCommand* macro = stack->command(0);
    // Two insertions, then two removals. Undo runs them backwards, so the bar gets its nodes back
    // before the inserted ones leave the menu.
    ASSERT_EQ(macro->childCount(), 4);
    EXPECT_EQ(macro->child(0)->text(), QStringLiteral("Insert Bookmark"));
    EXPECT_EQ(macro->child(1)->text(), QStringLiteral("Insert Bookmark"));
    EXPECT_EQ(macro->child(2)->text(), QStringLiteral("Remove Bookmark"));
    EXPECT_EQ(macro->child(3)->text(), QStringLiteral("Remove Bookmark"));
    // Closed: a later change is a command of its own.
    manager->setTitle(manager->menu()->children().at(0), QStringLiteral("n"));
    EXPECT_EQ(stack->count(), 2);
    stack->undo();
    stack->undo();
    EXPECT_EQ(Tree(), before);
}

TEST_F(BookmarksModelTree, DropsIntoADraggedFolderOrOfNothingAreRefusedAndLoseNothing)
{
    const QString before = Tree();
    const QModelIndex f = At(QStringLiteral("Bookmarks Bar/F"));
    std::unique_ptr<QMimeData> dragF(model->mimeData({f}));
    QMimeData empty;
    empty.setData(QStringLiteral("application/bookmarks.xbel"), QByteArray());
    QMimeData noNodes;
    {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        // The payload is a data stream that holds an XBEL document as a byte array. This one is
        // well formed and has nothing to insert, which must be refused too.
        stream << Xbel("");
        noNodes.setData(QStringLiteral("application/bookmarks.xbel"), payload);
    }
    QMimeData garbage;
    garbage.setData(QStringLiteral("application/bookmarks.xbel"), QByteArray("\xff\xff\xff\xff"));
    QMimeData text;
    text.setText(QStringLiteral("no address"));
    // Row -1 is Qt's way to say that the drop falls on the parent itself. F may go neither there
    // nor into G, since that would hang the folder under itself. The other rows fail for what they
    // carry, or for naming column 1.
    const struct
    {
        const char* name;
        const QMimeData* data;
        QModelIndex parent;
        int row;
        int column;
    } rows[] = {
        {"onto itself", dragF.get(), f, -1, 0},
        {"into its own folder", dragF.get(), At(QStringLiteral("Bookmarks Bar/F/G")), 0, 0},
        {"an empty payload", &empty, model->index(1, 0), 0, 0},
        {"a document without nodes", &noNodes, model->index(1, 0), 0, 0},
        {"a payload that does not read", &garbage, model->index(1, 0), 0, 0},
        {"column 1", dragF.get(), model->index(1, 0), 0, 1},
        {"text without an address", &text, model->index(1, 0), 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // These rows ask for a move. The false result is what keeps a view from deleting the
        // dragged rows afterwards, so a refused drop must not report success.
        EXPECT_FALSE(model->dropMimeData(row.data, Qt::MoveAction, row.row, row.column, row.parent));
        EXPECT_EQ(Tree(), before);
        // No macro opened: a command pushed now stands alone.
        manager->setTitle(manager->menu()->children().at(0), QStringLiteral("n"));
        ASSERT_EQ(manager->undoStack()->count(), 1);
        EXPECT_EQ(manager->undoStack()->text(0), QStringLiteral("Name Change"));
        manager->undoStack()->undo();
        manager->undoStack()->clear();
    }
    // An ignored drop reports success and inserts nothing, even with F as its own target; the
    // outline below would show a second F inside it.
    EXPECT_TRUE(model->dropMimeData(dragF.get(), Qt::IgnoreAction, 0, 0, f));
    // Beside itself is a drop like any other; a copy opens no lasting macro.
    EXPECT_TRUE(model->dropMimeData(dragF.get(), Qt::CopyAction, 0, 0, model->index(0, 0)));
    EXPECT_EQ(Outline(manager->toolbar()), QStringLiteral("Bookmarks Bar[F[G[g], f], b, ---, F[G[g], f], E[]]"));
    manager->setTitle(manager->menu()->children().at(0), QStringLiteral("n"));
    // The copy and the rename are two commands without a turn of the event loop in between; inside
    // an open macro the rename would not count by itself.
    EXPECT_EQ(manager->undoStack()->count(), 2);
}

TEST_F(BookmarksModelTree, APlainAddressBecomesABookmarkTitledByItsText)
{
    // Row -1 appends. The title is the text that came with the address, and the address is stored
    // percent-encoded: "a b" becomes "a%20b". Without text, QMimeData itself offers the address in
    // readable form as text, so the title keeps the space.
    const struct
    {
        const char* name;
        QList<QUrl> urls;
        QString text;
        int row;
        const char* menu;
        const char* url;
    } rows[] = {
        {"with text, appended", {QUrl(QStringLiteral("http://127.0.0.1/新闻"))}, QStringLiteral("新闻"), -1,
         "m0, m1, m2, m3, m4, 新闻", "http://127.0.0.1/%E6%96%B0%E9%97%BB"},
        {"without text (the address as text), at row 1", {QUrl(QStringLiteral("http://127.0.0.1/a b"))}, QString(), 1,
         "m0, http://127.0.0.1/a b, m1, m2, m3, m4", "http://127.0.0.1/a%20b"},
        {"only the first address", {QUrl(QStringLiteral("http://127.0.0.1/1")), QUrl(QStringLiteral("http://127.0.0.1/2"))},
         QStringLiteral("one"), 0, "one, m0, m1, m2, m3, m4", "http://127.0.0.1/1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        data.setUrls(row.urls);
        if (!row.text.isNull())
            data.setText(row.text);
        ASSERT_TRUE(model->dropMimeData(&data, Qt::CopyAction, row.row, 0, model->index(1, 0)));
        EXPECT_EQ(Outline(manager->menu()), QStringLiteral("Bookmarks Menu[%1]").arg(QString::fromUtf8(row.menu)));
        const QList<BookmarkNode*> children = manager->menu()->children();
        const BookmarkNode* added = children.at(row.row < 0 ? children.size() - 1 : row.row);
        EXPECT_EQ(added->type(), BookmarkNode::Bookmark);
        EXPECT_EQ(added->url, QString::fromUtf8(row.url));
        // Takes the menu back to m0 to m4 for the next row. The stack is not cleared: the next
        // push drops the undone command.
        manager->undoStack()->undo();
    }
}

} // namespace BookmarksModel_test
