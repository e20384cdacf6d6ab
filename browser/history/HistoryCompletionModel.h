#pragma once
// The location bars' completion rows: the history's addresses (one row each,
// HistoryFilterModel) whose address or title holds the typed text, case
// ignored, best first: frecency, doubled when a word of the host, else of
// the title, starts with the text. Rows the completer may show answer "a"
// in CompletionMatchRole, all others "b" (HistoryCompleter completes on it).
// GUI thread only.

#include <QSortFilterProxyModel>
#include <QString>
#include <QVector>

class HistoryCompletionModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString)

public:
    enum Roles { CompletionMatchRole = Qt::UserRole + 7 };

    explicit HistoryCompletionModel(QObject* parent = nullptr);

    QString searchString() const { return m_searchString; }
    // The same text again does nothing; another one filters again.
    void setSearchString(const QString& text);
    // Emits dataChanged over column 0 when it changes, so the completer reads
    // CompletionMatchRole again.
    void setMatchesCurrent(bool current);
    bool matchesCurrent() const { return m_matchesCurrent; }

    // The ordering score of an address row of the source: its frecency,
    // doubled on a word start in the host or the title.
    int score(int sourceRow) const;
    // Whether `text` holds `word` at the start of a word (a word boundary
    // right before it, as "\b" would find it), case ignored.
    static bool hasWordStart(const QString& text, const QString& word);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void forgetScores() { m_scores.clear(); }

    QString m_searchString;
    bool m_matchesCurrent = false;
    // Scores by source row for the current text, -1 not yet computed; dropped
    // before the source's rows or data change, so a sort never reads a stale one.
    mutable QVector<int> m_scores;
    QList<QMetaObject::Connection> m_sourceConnections;
};
