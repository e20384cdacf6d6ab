#pragma once
// A small tree model for the model menu, tool bar and view tests, standing in
// for the history and bookmarks models: folders, a separator role, its own
// mime type for moving rows (with their children) and row removal. Rows are
// made from a short text: "a b [f c d] e" is a, b, folder f holding c and
// d, then e; "-" is a row the separator role marks. GUI thread only.

#include <QStandardItemModel>
#include <QString>
#include <QStringList>

class QPoint;
class QWidget;

class RowFixtureModel final : public QStandardItemModel
{
public:
    static constexpr int SeparatorRole = Qt::UserRole + 5;
    static const QString MimeType;

    explicit RowFixtureModel(const QString& rows = QString());

    // Adds rows in the text form under the item (the top when none).
    void addRows(const QString& rows, QStandardItem* under = nullptr);
    // The rows under `parent` back in the text form.
    QString rows(const QModelIndex& parent = QModelIndex()) const;
    // The index of the first row with this text, searched depth first.
    QModelIndex find(const QString& text) const;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // A row beyond the end of `parent` appends.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
};

// Drops the first row of `rows` (text form) at the widget's point as the drag
// manager would: the cursor there, an enter, then the drop if the enter was
// accepted. Returns whether it was.
bool sendRowDrop(QWidget* widget, const QPoint& point, const QString& rows, Qt::DropAction action = Qt::MoveAction);
