/*
 * Gives the cookie tables one look by deriving fonts, header hints and row heights from the same
 * point size. setUpView needs only the view, while sizeColumnsAndRows measures texts against the
 * model's columns and so comes after the model is set.
 */
#include "CookieTables.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

namespace {
constexpr int COOKIE_TABLE_POINT_SIZE = 10;

// Integer division rounds the third down: a height of 16 gives 16 + 5 = 21.
int heightWithAThird(const QFontMetrics& metrics)
{
    return metrics.height() + metrics.height() / 3;
}
} // namespace

namespace CookieTables {

QFont cellFont()
{
    QFont font;
    font.setPointSize(COOKIE_TABLE_POINT_SIZE);
    return font;
}

QSize headerSizeHint(const QString& text)
{
    const QFontMetrics metrics(cellFont());
    return QSize(metrics.horizontalAdvance(text), heightWithAThird(metrics));
}

void setUpView(QTableView* view)
{
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAlternatingRowColors(true);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setShowGrid(false);
}

void sizeColumnsAndRows(QTableView* view, const QFont& dialogFont, const QMap<int, QString>& samples)
{
    Q_ASSERT(view->model() != nullptr);
    // Keeps the dialog's family and style and replaces only the size, whereas cellFont starts from
    // the application's default font.
    QFont font = dialogFont;
    font.setPointSize(COOKIE_TABLE_POINT_SIZE);
    const QFontMetrics metrics(font);
    // The vertical header sets the row height even while hidden.
    view->verticalHeader()->setDefaultSectionSize(heightWithAThird(metrics));
    view->verticalHeader()->setMinimumSectionSize(-1);
    QHeaderView* header = view->horizontalHeader();
    const int margin = metrics.horizontalAdvance(QStringLiteral("xx"));
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const auto sample = samples.constFind(column);
        // A sample wins even when it is narrower than the column's title.
        const int width =
            sample != samples.constEnd() ? metrics.horizontalAdvance(*sample) : header->sectionSizeHint(column);
        header->resizeSection(column, width + margin);
    }
}

} // namespace CookieTables
