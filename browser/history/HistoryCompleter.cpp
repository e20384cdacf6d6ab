#include "HistoryCompleter.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include "HistoryCompletionModel.h"
#include "HistoryModel.h"

namespace {
constexpr double ADDRESS_COLUMN_SHARE = 0.65;
} // namespace

HistoryCompletionView::HistoryCompletionView(QWidget* parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideRight);
    fitRowsToFont();
    // Addresses read left to right in every interface language.
    setLayoutDirection(Qt::LeftToRight);
}

void HistoryCompletionView::fitRowsToFont()
{
    const int height = fontMetrics().height();
    // The style's minimum would make the rows taller than a line.
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

void HistoryCompletionView::resizeEvent(QResizeEvent* event)
{
    // The completer sizes the popup by sizeHintForRow just before it shows,
    // and the header may have taken the style's row height since.
    fitRowsToFont();
    horizontalHeader()->resizeSection(0, static_cast<int>(ADDRESS_COLUMN_SHARE * width()));
    horizontalHeader()->setStretchLastSection(true);
    QTableView::resizeEvent(event);
}

int HistoryCompletionView::sizeHintForRow(int) const
{
    return fontMetrics().height();
}

HistoryCompleter::HistoryCompleter(QObject* parent) : QCompleter(parent), m_filterDelayTimer(new QTimer(this))
{
    init();
}

HistoryCompleter::HistoryCompleter(QAbstractItemModel* model, QObject* parent)
    : QCompleter(model, parent), m_filterDelayTimer(new QTimer(this))
{
    init();
}

void HistoryCompleter::init()
{
    // The completer owns its popup from here on.
    setPopup(new HistoryCompletionView);
    setCompletionRole(HistoryCompletionModel::CompletionMatchRole);
    setCaseSensitivity(Qt::CaseSensitive);
    setModelSorting(QCompleter::CaseSensitivelySortedModel);
    m_filterDelayTimer->setObjectName(QStringLiteral("filterDelayTimer"));
    m_filterDelayTimer->setSingleShot(true);
    connect(m_filterDelayTimer, &QTimer::timeout, this, &HistoryCompleter::updateFilter);
}

HistoryCompletionModel* HistoryCompleter::completionModel() const
{
    return qobject_cast<HistoryCompletionModel*>(model());
}

QString HistoryCompleter::pathFromIndex(const QModelIndex& index) const
{
    return index.data(HistoryModel::UrlStringRole).toString();
}

QStringList HistoryCompleter::splitPath(const QString& path) const
{
    const QStringList match{QStringLiteral("a")};
    if (path == m_typedText)
        return match;
    m_filterDelayTimer->start(FILTER_DELAY_MS);
    // A shorter or other text: the rows shown belong to the old one and may
    // hold what no longer matches, so none shows until the filter has run.
    // A longer one keeps them, since each of them holds the shorter text.
    if (!path.startsWith(m_typedText)) {
        if (HistoryCompletionModel* model = completionModel())
            model->setMatchesCurrent(false);
    }
    m_typedText = path;
    return match;
}

bool HistoryCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || popup() == nullptr || !popup()->isVisible())
        return QCompleter::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool down = key->key() == Qt::Key_Tab;
        // Tab takes nothing of its own press along but the modifiers (its
        // text would be typed); Shift+Tab goes up as it came.
        QKeyEvent move(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, key->modifiers(),
                       down ? QString() : key->text(), down ? false : key->isAutoRepeat(),
                       down ? 1 : key->count());
        if (!QCompleter::eventFilter(watched, &move))
            watched->event(&move);
        return true;
    }
    case Qt::Key_Escape:
        popup()->hide();
        return QCompleter::eventFilter(watched, event);
    default:
        return QCompleter::eventFilter(watched, event);
    }
}

void HistoryCompleter::updateFilter()
{
    HistoryCompletionModel* model = completionModel();
    if (model == nullptr)
        return;
    model->setSearchString(m_typedText);
    model->sort(0);
    model->setMatchesCurrent(true);
    if (widget() != nullptr && widget()->hasFocus())
        complete();
}
