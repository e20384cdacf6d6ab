// The model tool bar rebuilt from 500 rows on one dataChanged, beside adding
// 500 plain actions to a QToolBar; the model menu of 1,000 rows shown,
// beside a QMenu of 1,000 plain actions shown. The model's rows and the
// plain actions carry the same texts and icon; the menu's extra cost is the
// eliding of each text.

#include <benchmark/benchmark.h>

#include <QMainWindow>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolBar>

#include "ModelMenu.h"
#include "ModelToolBar.h"
#include "WidgetBenchMain.h"

namespace {

constexpr int BAR_ROWS = 500;
constexpr int MENU_ROWS = 1000;

QString rowText(int row)
{
    return QStringLiteral("行情演示 bookmark %1 http://127.0.0.1/page/%1").arg(row);
}

QIcon rowIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

// Rows with a folder every fiftieth row, so the bar makes its drop-down menus.
void fillModel(QStandardItemModel* model, int rows)
{
    const QIcon icon = rowIcon();
    for (int row = 0; row < rows; ++row) {
        auto* item = new QStandardItem(icon, rowText(row));
        if (row % 50 == 49)
            item->appendRow(new QStandardItem(icon, QStringLiteral("child")));
        model->appendRow(item);
    }
}

// Runs what the event loop would after each round: the posted layout and
// paint requests, then the deferred deletes. Left queued, they pile up and
// every later post scans them, so each benchmark would slow the next.
void runPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_ModelToolBarRebuild(benchmark::State& state)
{
    QStandardItemModel model;
    fillModel(&model, BAR_ROWS);
    QMainWindow window;
    auto* bar = new ModelToolBar(&window);
    window.addToolBar(bar);
    bar->setModel(&model);
    window.show();
    QStandardItem* renamed = model.item(0);
    int round = 0;
    for (auto _ : state) {
        renamed->setText(rowText(++round));
        runPostedEvents();
    }
    state.counters["children"] = bar->children().size();
    state.SetItemsProcessed(state.iterations() * BAR_ROWS);
}
BENCHMARK(BM_ModelToolBarRebuild)->Unit(benchmark::kMillisecond);

void BM_PlainToolBarActions(benchmark::State& state)
{
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    window.addToolBar(bar);
    const QIcon icon = rowIcon();
    // Shown full, as the model's bar is.
    for (int row = 0; row < BAR_ROWS; ++row)
        bar->addAction(icon, rowText(row));
    window.show();
    int round = 0;
    for (auto _ : state) {
        ++round;
        const QList<QAction*> old = bar->actions();
        bar->clear();
        for (QAction* action : old)
            action->deleteLater();
        for (int row = 0; row < BAR_ROWS; ++row)
            bar->addAction(icon, rowText(row == 0 ? round : row));
        runPostedEvents();
    }
    state.counters["children"] = bar->children().size();
    state.SetItemsProcessed(state.iterations() * BAR_ROWS);
}
BENCHMARK(BM_PlainToolBarActions)->Unit(benchmark::kMillisecond);

void BM_ModelMenuShow(benchmark::State& state)
{
    QStandardItemModel model;
    fillModel(&model, MENU_ROWS);
    ModelMenu menu;
    menu.setModel(&model);
    for (auto _ : state) {
        menu.popup(QPoint(0, 0));
        menu.hide();
        runPostedEvents();
    }
    state.SetItemsProcessed(state.iterations() * MENU_ROWS);
}
BENCHMARK(BM_ModelMenuShow)->Unit(benchmark::kMillisecond);

void BM_PlainMenuShow(benchmark::State& state)
{
    const QIcon icon = rowIcon();
    QMenu menu;
    for (auto _ : state) {
        menu.clear();
        for (int row = 0; row < MENU_ROWS; ++row) {
            if (row % 50 == 49)
                menu.addMenu(icon, rowText(row));
            else
                menu.addAction(icon, rowText(row));
        }
        menu.popup(QPoint(0, 0));
        menu.hide();
        qDeleteAll(menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
        runPostedEvents();
    }
    state.SetItemsProcessed(state.iterations() * MENU_ROWS);
}
BENCHMARK(BM_PlainMenuShow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetRatioBenchmarks(argc, argv,
                                    {{"BM_ModelToolBarRebuild", "BM_PlainToolBarActions"},
                                     {"BM_ModelMenuShow", "BM_PlainMenuShow"}},
                                    RatioReporter::Show::Times);
}
