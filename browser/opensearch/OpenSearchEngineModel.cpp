/*
 * Translates between the views' indexes and the manager's engines, keeping no copy of its own. A
 * row is a position in engineNames(), resolved anew on each call by engineAt(), on which data(),
 * setData() and flags() rest. Edits and removals go straight to the manager, whose changed signal
 * comes back through enginesChanged() and resets the model; during removeRows() a flag holds that
 * reset back.
 */
#include "OpenSearchEngineModel.h"

#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "BrowserApplication.h"
#include "NetworkAccessManager.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"

OpenSearchEngineModel::OpenSearchEngineModel(OpenSearchManager* manager, QObject* parent)
    : QAbstractTableModel(parent), m_manager(manager)
{
    connect(manager, &OpenSearchManager::changed, this, &OpenSearchEngineModel::enginesChanged);
}

int OpenSearchEngineModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_manager->engineCount();
}

int OpenSearchEngineModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

OpenSearchEngine* OpenSearchEngineModel::engineAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent().isValid())
        return nullptr;
    // A caller may hold an index from before a removal, so the row is checked against the names of
    // this moment.
    const QStringList names = m_manager->engineNames();
    if (index.row() < 0 || index.row() >= names.size())
        return nullptr;
    return m_manager->engine(names.at(index.row()));
}

QVariant OpenSearchEngineModel::data(const QModelIndex& index, int role) const
{
    OpenSearchEngine* engine = engineAt(index);
    if (engine == nullptr)
        return QVariant();
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return engine->name();
        case Qt::DecorationRole: {
            // Without a network access manager the icon would never come.
            if (engine->networkAccessManager() == nullptr)
                engine->setNetworkAccessManager(BrowserApplication::sharedNetworkAccessManager());
            const QImage image = engine->image();
            if (image.isNull())
                return BrowserApplication::iconForUrl(QUrl(engine->imageUrl()));
            return QIcon(QPixmap::fromImage(image));
        }
        case Qt::ToolTipRole: {
            // Rich text: what a page or a file named the engine is escaped.
            QString description = tr("<strong>Description:</strong> %1").arg(engine->description().toHtmlEscaped());
            if (engine->providesSuggestions()) {
                description += QLatin1String("<br />");
                description += tr("<strong>Provides contextual suggestions</strong>");
            }
            return description;
        }
        default:
            return QVariant();
        }
    }
    if (index.column() == 1) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Display and edit text are the same, so the editor opens with "g,go" and setData()
            // can split that back into two keywords.
            return m_manager->keywordsForEngine(engine).join(QLatin1Char(','));
        case Qt::ToolTipRole:
            return tr("Comma-separated list of keywords that may be entered in the location bar"
                      "followed by search terms to search with this engine");
        default:
            return QVariant();
        }
    }
    return QVariant();
}

bool OpenSearchEngineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != 1 || role != Qt::EditRole)
        return false;
    OpenSearchEngine* engine = engineAt(index);
    if (engine == nullptr)
        return false;
    // A run of blanks and commas is one separator: " g, ,go" gives "g" and "go". An empty text
    // gives an empty list, which takes all keywords from the engine.
    static const QRegularExpression KEYWORD_SEPARATORS(QStringLiteral("[ ,]+"));
    // The manager's change resets the model; no dataChanged of our own.
    m_manager->setKeywordsForEngine(engine, value.toString().split(KEYWORD_SEPARATORS, Qt::SkipEmptyParts));
    return true;
}

QVariant OpenSearchEngineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Keywords");
    default:
        return QVariant();
    }
}

bool OpenSearchEngineModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The range must lie within the table: with 3 engines, row 1 and count 2 pass as 1 + 2 = 3,
    // while count 3 is refused.
    if (parent.isValid() || count < 1 || rowCount() <= 1 || row < 0 || row + count > rowCount())
        return false;
    const int before = rowCount();
    // The last row is inclusive: row 1 and count 2 announce rows 1 to 2.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    // Taken once, before the loop: a removal shifts the positions behind it, while this list keeps
    // the rows the caller meant.
    const QStringList names = m_manager->engineNames();
    // No reset from the manager's changes inside the announced removal.
    m_removing = true;
    for (int i = row; i < row + count; ++i)
        m_manager->removeEngine(names.at(i));
    // Lowered before the count check, since enginesChanged() would otherwise return without the
    // reset. Removing rows 0 to 2 of 3 needs it: the manager refuses the third, leaving 1 row
    // where 3 - 3 = 0 was announced.
    m_removing = false;
    endRemoveRows();
    // The manager kept its last engine: the views learn of it by a reset.
    if (rowCount() != before - count)
        enginesChanged();
    return true;
}

Qt::ItemFlags OpenSearchEngineModel::flags(const QModelIndex& index) const
{
    if (engineAt(index) == nullptr)
        return Qt::NoItemFlags;
    if (index.column() == 1)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void OpenSearchEngineModel::enginesChanged()
{
    if (m_removing)
        return;
    beginResetModel();
    endResetModel();
}
