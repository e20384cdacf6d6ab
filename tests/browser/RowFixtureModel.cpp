/*
 * Builds a tree of standard items from a short bracketed text and writes such a tree back as text.
 * The same text is the payload of a drag, so a moved folder carries its whole subtree. A drop
 * parses the payload into a temporary model and hands its top rows over to the target item. The
 * free function at the end plays a drag into a widget by sending it the enter and drop events
 * directly.
 */
#include "RowFixtureModel.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <memory>

const QString RowFixtureModel::MimeType = QStringLiteral("application/x-drovane-test-rows");

RowFixtureModel::RowFixtureModel(const QString& rows)
{
    addRows(rows);
}

void RowFixtureModel::addRows(const QString& rows, QStandardItem* under)
{
    QStandardItem* parent = under ? under : invisibleRootItem();
    QList<QStandardItem*> folders;
    // Padding makes each bracket a word of its own: "a [f c]" splits into a, [, f, c and ].
    const QStringList words = QString(rows).replace(QLatin1Char('['), QStringLiteral("[ "))
                                  .replace(QLatin1Char(']'), QStringLiteral(" ]"))
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool folderNext = false;
    for (const QString& word : words) {
        if (word == QLatin1String("[")) {
            folderNext = true;
            continue;
        }
        if (word == QLatin1String("]")) {
            // Brackets must balance, with a name after each opening one: takeLast() may not be
            // called on an empty list.
            parent = folders.takeLast();
            continue;
        }
        auto* item = new QStandardItem(word);
        if (word == QLatin1String("-"))
            item->setData(true, SeparatorRole);
        parent->appendRow(item);
        // The first word after an opening bracket is the folder's own row. The stack keeps the
        // level to go back to at the closing one.
        if (folderNext) {
            folders.append(parent);
            parent = item;
            folderNext = false;
        }
    }
}

QString RowFixtureModel::rows(const QModelIndex& parent) const
{
    QStringList words;
    for (int i = 0; i < rowCount(parent); ++i) {
        const QModelIndex idx = index(i, 0, parent);
        // A folder without children reads back as a plain word, so "[f]" returns as "f".
        if (hasChildren(idx))
            words << QStringLiteral("[%1 %2]").arg(idx.data().toString(), rows(idx));
        else
            words << idx.data().toString();
    }
    return words.join(QLatin1Char(' '));
}

QModelIndex RowFixtureModel::find(const QString& text) const
{
    const QModelIndexList found = match(index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

QStringList RowFixtureModel::mimeTypes() const
{
    return {MimeType};
}

QMimeData* RowFixtureModel::mimeData(const QModelIndexList& indexes) const
{
    // Each row as its text form, so a folder moves with its children.
    QStringList texts;
    for (const QModelIndex& idx : indexes) {
        if (hasChildren(idx))
            texts << QStringLiteral("[%1 %2]").arg(idx.data().toString(), rows(idx));
        else
            texts << idx.data().toString();
    }
    auto* data = new QMimeData;
    data->setData(MimeType, texts.join(QLatin1Char(' ')).toUtf8());
    return data;
}

bool RowFixtureModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent)
{
    Q_UNUSED(column);
    if (!data || !data->hasFormat(MimeType) || (action != Qt::MoveAction && action != Qt::CopyAction))
        return false;
    QStandardItem* under = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    RowFixtureModel decoded(QString::fromUtf8(data->data(MimeType)));
    // Qt passes row -1 for a drop onto the parent itself, which appends as well.
    const int at = (row < 0 || row > under->rowCount()) ? under->rowCount() : row;
    QList<QStandardItem*> taken;
    // takeRow() gives up ownership; rows still in the temporary model would be deleted with it on
    // return.
    while (decoded.rowCount() > 0)
        taken << decoded.takeRow(0);
    for (int i = 0; i < taken.size(); ++i)
        under->insertRow(at + i, taken.at(i));
    return true;
}

bool sendRowDrop(QWidget* widget, const QPoint& point, const QString& rows, Qt::DropAction action)
{
    RowFixtureModel source(rows);
    // The events only borrow the data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> data(source.mimeData({source.index(0, 0)}));
    QCursor::setPos(widget->mapToGlobal(point));
    QDragEnterEvent enter(point, action, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    // A widget that refuses the enter gets no drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(point, action, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return true;
}
