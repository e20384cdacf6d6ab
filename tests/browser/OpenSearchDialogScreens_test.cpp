// The engine dialog on a real X server with an engine of a Chinese name,
// whose saved file keeps its Chinese letters. Screenshot:
// build/artifacts/open_search_dialog.png.

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSettings>

#include "BrowserApplication.h"
#include "EditTableView.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDialog.h"
#include "OpenSearchEngine.h"
#include "OpenSearchEngineModel.h"
#include "OpenSearchManager.h"
#include "ToolbarSearch.h"
#include "WidgetTestSupport.h"

namespace OpenSearchDialogScreens_test {

// The manager goes before the directory and the settings, so nothing it might write while being
// deleted outlasts the wipe.
void Wipe()
{
    ToolbarSearch::deleteOpenSearchManager();
    QDir(BrowserApplication::dataLocationFile(QStringLiteral("searchengines"))).removeRecursively();
    QSettings().remove(QStringLiteral("openSearch"));
}

TEST(OpenSearchDialogScreens, ChineseEngineShownAndSavedUnderItsName)
{
    // A failed ASSERT leaves the test before its closing Wipe, so the start can't count on a clean
    // state and makes its own.
    Wipe();
    const QString name = QString::fromUtf8("行情搜索");
    {
        OpenSearchManager* manager = ToolbarSearch::openSearchManager();
        auto* engine = new OpenSearchEngine();
        engine->setName(name);
        engine->setDescription(QString::fromUtf8("沪深行情与资讯搜索"));
        // Both templates point at the loopback address, so no outside search service is involved.
        engine->setSearchUrlTemplate(QStringLiteral("http://127.0.0.1:9/search?q={searchTerms}"));
        engine->setSuggestionsUrlTemplate(QStringLiteral("http://127.0.0.1:9/suggest?q={searchTerms}"));
        ASSERT_TRUE(manager->addEngine(engine));
        manager->setKeywordsForEngine(engine, {QString::fromUtf8("行情"), QStringLiteral("hq")});

        // Declared inside the inner block so that the dialog is destroyed before the manager
        // behind it is deleted.
        OpenSearchDialog dialog;
        const QImage shot = WidgetTestSupport::ShootWindow(dialog, "open_search_dialog");
        ASSERT_FALSE(shot.isNull());
        // 500 wide unless the buttons' texts in this font need more beside
        // the table's 400.
        EXPECT_EQ(dialog.size(), QSize(std::max(500, dialog.minimumSizeHint().width()), 250));
        EXPECT_GE(dialog.m_tableView->width(), 400);
        // The count includes the engine added above and relies on the wiped start.
        EXPECT_EQ(dialog.model()->rowCount(), 7);
        EXPECT_EQ(dialog.m_tableView->columnWidth(0), 200);
        // The cast drops the fraction: a font height of 16 gives 19.2, so 19.
        const int rowHeight = static_cast<int>(dialog.fontMetrics().height() * 1.2);
        EXPECT_EQ(dialog.m_tableView->rowHeight(0), rowHeight);
        // The Chinese row is drawn: some dark text pixels where it lies.
        int row = -1;
        // The row is looked up by name, so the test doesn't depend on where the model puts a new
        // engine; -1 means not found.
        for (int i = 0; i < dialog.model()->rowCount(); ++i) {
            if (dialog.model()->index(i, 0).data().toString() == name)
                row = i;
        }
        ASSERT_GE(row, 0);
        const QRect cell = dialog.m_tableView->visualRect(dialog.model()->index(row, 0));
        // visualRect answers in viewport coordinates, while the screenshot covers the whole
        // dialog, so the corner is mapped before cutting the cell out.
        const QPoint origin = dialog.m_tableView->viewport()->mapTo(&dialog, cell.topLeft());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(QRect(origin, cell.size()))), 20);
    }
    // With the manager gone, the checks below rest on the file alone.
    ToolbarSearch::deleteOpenSearchManager();
    const QString path = BrowserApplication::dataLocationFile(QString::fromUtf8("searchengines/行情搜索.xml"));
    QFile file(path);
    ASSERT_TRUE(file.exists());
    OpenSearchDescriptionReader reader;
    // The file is passed unopened, and the returned engine is the test's to delete.
    OpenSearchEngine* read = reader.read(&file);
    EXPECT_EQ(read->name(), name);
    delete read;
    Wipe();
}

} // namespace OpenSearchDialogScreens_test
