// The spreadsheet-link views on a real X server: the tree after a tree and a
// sheet fetched from the relay program and its sheet hosts (RelayHostsRig.h),
// what a double-click names, and the read-only sheet table with its fixed row
// and column sizes and its Chinese texts.

#include <gtest/gtest.h>

#include <memory>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "AITreeModel.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVAITreeViewDiag.h"
#include "DVClientDBMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RelayHostsRig.h"
#include "WidgetTestSupport.h"

namespace ClientDBViews_test {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

bool fetch(DVClientDBMLoop& loop, int code, const std::wstring& database = L"", const std::wstring& sheet = L"")
{
    // The request comes from the shared pool and its old contents are overwritten as a whole, so
    // nothing of an earlier use remains in it.
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    *request = ClientDBRequest{database, sheet, "127.0.0.1"};
    // The result is that of the fetch itself, so a caller can refresh the views as soon as this
    // returns true.
    return loop.SendMessage(code, 0, request);
}

void doubleClick(QTreeView& view, const QModelIndex& index)
{
    // A node under a folded parent has no rectangle, so the parents must be expanded before this
    // is called. The rectangle is in viewport coordinates, which is why the clicks go to the
    // viewport and not to the view.
    const QRect rect = view.visualRect(index);
    ASSERT_TRUE(rect.isValid());
    // A press first, as a real double-click brings.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

TEST(ClientDBViews, FetchedTreeAndSheetAsTheUserSeesThem)
{
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();
    ASSERT_TRUE(rig.Ready()) << rig.Error();
    ClientDBTree tree(1);
    auto sheet = std::make_unique<ClientDBSheet>();
    DVClientDBMLoop loop(&tree, sheet.get(), nullptr);
    // Set before the first fetch, so that the requests go to the rig's relay.
    loop.TEST_SetServicePort(rig.Port());

    // Declared after the tree and the sheet, so it is destroyed before them and takes the two
    // views, its children, along while the data they point to still exists.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* treeView = new DVAITreeView(&tree, true, &window);
    auto* table = new DVAIExcelView(sheet.get(), &window);
    layout->addWidget(treeView);
    layout->addWidget(table);
    window.resize(520, 240);
    EXPECT_EQ(treeView->model()->rowCount(), 0);  // an empty tree: only the hidden root
    EXPECT_EQ(table->model()->rowCount() + table->model()->columnCount(), 0);

    ASSERT_TRUE(fetch(loop, CDB_ASK_TREE));
    ASSERT_TRUE(fetch(loop, CDB_ASK_CONTENT, L"行情.dvbook", L"行情"));
    // Sent after both fetches: the signals make the views read the shared tree and sheet again.
    // The model indexes below are taken after this, as a reload may invalidate older ones.
    emit treeView->FreshTree_SIGNAL();
    emit table->FreshView_SIGNAL();

    QAbstractItemModel* model = treeView->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex server = model->index(0, 0);
    ASSERT_EQ(model->rowCount(server), 2);  // host B's workbook, then host A's
    EXPECT_EQ(model->index(0, 0, server).data().toString(), text("历史.dvbook"));
    const QModelIndex book = model->index(1, 0, server);
    EXPECT_EQ(server.data().toString(), text("IP: 127.0.0.1"));
    EXPECT_EQ(book.data().toString(), text("行情.dvbook"));
    ASSERT_EQ(model->rowCount(book), 2);
    // Sheets come in the order of their character codes: 自 (U+81EA) before 行 (U+884C).
    EXPECT_EQ(model->index(0, 0, book).data().toString(), text("自选"));
    EXPECT_EQ(model->index(1, 0, book).data().toString(), text("行情"));
    // Nothing has been clicked yet, so the refresh itself opened the nodes. The double-click
    // further down needs this too, as a sheet in a folded branch cannot be hit.
    EXPECT_TRUE(treeView->isExpanded(server));
    EXPECT_TRUE(treeView->isExpanded(book));
    // The server's node can be opened and folded but not selected, unlike a sheet.
    EXPECT_EQ(model->flags(server), Qt::ItemIsEnabled);
    EXPECT_EQ(model->flags(model->index(0, 0, book)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    ASSERT_EQ(table->model()->rowCount(), 3);
    ASSERT_EQ(table->model()->columnCount(), 2);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), text("浦发银行"));
    // Flags are tested by bit here, as just the missing edit flag matters.
    EXPECT_FALSE(table->model()->flags(table->model()->index(1, 1)) & Qt::ItemIsEditable);

    const QImage image = WidgetTestSupport::ShootWindow(window, "clientdb_views");
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(table->rowHeight(r), 19);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(table->columnWidth(c), 72);
    // Row 1 starts 19 pixels below row 0, column 1 72 pixels right of column 0.
    EXPECT_EQ(table->visualRect(table->model()->index(1, 1)).topLeft() - table->visualRect(table->model()->index(0, 0)).topLeft(),
              QPoint(72, 19));
    EXPECT_FALSE(image.isNull());

    // A double-click on a sheet names it; on a workbook or the server, nothing.
    // (A double-click on a node with children also folds it, so the sheet comes first.)
    QSignalSpy named(treeView, &DVAITreeView::SheetSelectedIP_SIGNAL);
    doubleClick(*treeView, model->index(1, 0, book));
    // The helper sends a single click and then a double-click on the same sheet; one signal in
    // total shows that the single click names nothing.
    ASSERT_EQ(named.count(), 1);
    EXPECT_EQ(named.at(0).at(0).toString(), text("127.0.0.1"));
    EXPECT_EQ(named.at(0).at(1).toString(), text("行情.dvbook"));
    EXPECT_EQ(named.at(0).at(2).toString(), text("行情"));
    doubleClick(*treeView, book);
    doubleClick(*treeView, server);
    // The count is still that of the sheet's double-click, so the workbook and the server added
    // none.
    EXPECT_EQ(named.count(), 1);
}

TEST(ClientDBViews, IdTreesClosedEntriesAndServerTexts)
{
    ClientDBTree ids(0);
    ids.SetDatabases(7, {{L"簿", {L"表"}}});
    ids.SetEntry(5, false);
    // Gives the closed entry a database and a sheet. That it shows no children below is therefore
    // due to the closed flag and not to an empty entry.
    ids.MergeSheetNames(5, L"hidden", {L"h"});
    DVAITreeView view(&ids, false);
    view.resize(300, 200);
    emit view.FreshTree_SIGNAL();
    QAbstractItemModel* model = view.model();
    ASSERT_EQ(model->rowCount(), 2);
    // Ids are sorted, so the closed 5 is row 0 and the open 7 is row 1, although 7 was added
    // first.
    const QModelIndex closed = model->index(0, 0);
    EXPECT_EQ(closed.data().toString(), text("ID: 5"));
    EXPECT_EQ(model->flags(closed), Qt::NoItemFlags);
    EXPECT_EQ(model->rowCount(closed), 0);
    // Reads from the inside out: row 1 is id 7, its first child the workbook 簿, and that one's
    // first child the sheet 表.
    const QModelIndex sheetIndex = model->index(0, 0, model->index(0, 0, model->index(1, 0)));
    QSignalSpy byId(&view, &DVAITreeView::SheetSelected_SIGNAL);
    // The slot is called directly, so this part needs neither a shown window nor a node that is
    // visible on screen.
    view.TView_DSel_SLOT(sheetIndex);
    ASSERT_EQ(byId.count(), 1);
    EXPECT_EQ(byId.at(0).at(0).toUInt(), 7u);
    EXPECT_EQ(byId.at(0).at(2).toString(), text("表"));

    // An address tree shown in id mode has no number after "IP: ": nothing is emitted.
    ClientDBTree addresses(1);
    addresses.SetServerTree("127.0.0.1", {{L"b", {L"s"}}});
    DVAITreeView idView(&addresses, false);
    emit idView.FreshTree_SIGNAL();
    QSignalSpy none(&idView, &DVAITreeView::SheetSelected_SIGNAL);
    // Goes down from the server to workbook b and sheet s, a real sheet, so the missing signal
    // comes from the lack of an id and not from the level of the node.
    idView.TView_DSel_SLOT(idView.model()->index(0, 0, idView.model()->index(0, 0, idView.model()->index(0, 0))));
    EXPECT_EQ(none.count(), 0);

    DVAITreeViewDiag dialog(&ids, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Looked up by its untranslated text, so this test has to run before DialogInChinese installs
    // the catalogue; there the button reads 确定.
    QPushButton* sure = WidgetTestSupport::ButtonOf(dialog, "Sure");
    ASSERT_NE(sure, nullptr);
    sure->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ClientDBViews, SheetsWithoutRowsOrColumns)
{
    auto sheet = std::make_unique<ClientDBSheet>();
    DVAIExcelView table(sheet.get());
    struct Case
    {
        int rows;
        int columns;
    };
    for (const Case c : {Case{0, 3}, Case{4, 0}}) {
        SCOPED_TRACE(c.rows);
        // Sets the counts and nothing else: with one of them 0 there are no cells, so no text and
        // no offsets are needed. The model must still report the other count, for example 3
        // columns with 0 rows.
        SheetContent& content = sheet->LockForWrite();
        content.rows = c.rows;
        content.columns = c.columns;
        sheet->UnlockWrite();
        emit table.FreshView_SIGNAL();
        EXPECT_EQ(table.model()->rowCount(), c.rows);
        EXPECT_EQ(table.model()->columnCount(), c.columns);
    }
}

} // namespace

namespace {

// Last: the catalogue stays installed for the rest of the program.
TEST(ClientDBViews, DialogInChinese)
{
    // Installed before the dialog is built, since Qt translates a text when tr() is called and
    // texts already set on a widget do not change by themselves.
    ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    ClientDBTree tree(1);
    tree.SetServerTree("127.0.0.1", {{L"行情表", {L"小表", L"自选"}}});
    DVAITreeViewDiag dialog(&tree, true);
    emit dialog.View()->FreshTree_SIGNAL();
    dialog.resize(260, 200);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("同步数据库"));
    // Found by its Chinese text, so a catalogue lacking this entry fails here even if the window
    // title is translated.
    ASSERT_NE(WidgetTestSupport::ButtonOf(dialog, "确定"), nullptr);
    const QImage image = WidgetTestSupport::ShootWindow(dialog, "clientdb_dialog");
    EXPECT_FALSE(image.isNull());
}

} // namespace

} // namespace ClientDBViews_test
