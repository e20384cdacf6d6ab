/*
 * Keeps one advice list in three matching forms: the history as delivered, a table model with one
 * row per item in the same order, and a proxy that sorts what the table shows. A click and a new
 * list both end in the same slot, which maps the proxy index back to a model row and uses that
 * number as the position in the history. This works only while model rows and history stay in the
 * same order.
 */
#include "DVAdviceViewDia.h"

#include <iterator>

#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int TIME_COLUMN_WIDTH = 130;
constexpr int TITLE_COLUMN_WIDTH = 400;

} // namespace

DVAdviceViewDia::DVAdviceViewDia(QWidget* parent)
    : QDialog(parent), m_model(nullptr), m_proxy(nullptr), m_table(new QTableView(this)), m_content(new QTextEdit(this))
{
    m_model = newModel();
    m_proxy = new QSortFilterProxyModel(m_table);
    m_proxy->setSourceModel(m_model);
    m_table->setModel(m_proxy);
    m_table->setAlternatingRowColors(true);
    m_table->setSortingEnabled(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setColumnWidth(0, TIME_COLUMN_WIDTH);
    m_table->setColumnWidth(1, TITLE_COLUMN_WIDTH);
    m_content->setReadOnly(true);
    connect(m_table, &QTableView::clicked, this, &DVAdviceViewDia::ItemActived_SLOT);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    layout->addWidget(m_content);
}

QStandardItemModel* DVAdviceViewDia::newModel()
{
    auto* model = new QStandardItemModel(0, 2, this);
    model->setHorizontalHeaderLabels({QObject::tr("Publis time"), QObject::tr("Title")});
    return model;
}

QSize DVAdviceViewDia::sizeHint() const
{
    return QSize(580, 400);
}

void DVAdviceViewDia::SetAdviceList(const QString& windowTitle, const std::list<AdviceItem>& items)
{
    m_history = items;
    m_content->clear();
    // The old model is deleted only after the proxy has its new source, so the proxy is not left
    // on a dead model.
    QStandardItemModel* old = m_model;
    m_model = newModel();
    int row = 0;
    for (const AdviceItem& item : m_history) {
        m_model->insertRow(row);
        m_model->setData(m_model->index(row, 0), item.time);
        m_model->setData(m_model->index(row, 1), item.title);
        ++row;
    }
    m_proxy->setSourceModel(m_model);
    m_table->setModel(m_proxy);
    delete old;
    setWindowTitle(windowTitle);
    if (!m_history.empty()) {
        m_table->selectRow(0);
        ItemActived_SLOT(m_proxy->index(0, 0));
    }
}

void DVAdviceViewDia::ItemActived_SLOT(const QModelIndex& index)
{
    const int row = m_proxy->mapToSource(index).row();
    // An invalid index maps to row -1; the first test stops it before the cast would turn it into
    // a huge number.
    if (row < 0 || static_cast<std::size_t>(row) >= m_history.size())
        return;
    // Plain text: markup or an image reference in an advice is shown, never followed.
    m_content->setPlainText(std::next(m_history.begin(), row)->content);
}
