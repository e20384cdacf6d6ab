#pragma once
// The location bars' completer over a HistoryCompletionModel: the model is
// filtered 150 ms after the last keystroke (the old rows stay while the text
// only grows, none shows once it shrinks), its rows are taken as they are
// (every current row answers "a"), and Tab / Shift+Tab move through the open
// popup. The popup is a HistoryCompletionView. GUI thread only.

#include <QCompleter>
#include <QTableView>

class QTimer;

class HistoryCompletionModel;

// The popup: address and title side by side, one line each.
class HistoryCompletionView : public QTableView
{
    Q_OBJECT

public:
    explicit HistoryCompletionView(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    int sizeHintForRow(int row) const override;

private:
    // One line of the font per row.
    void fitRowsToFont();
};

class HistoryCompleter : public QCompleter
{
    Q_OBJECT

public:
    static constexpr int FILTER_DELAY_MS = 150;

    explicit HistoryCompleter(QObject* parent = nullptr);
    // The model should be a HistoryCompletionModel; it is not owned.
    HistoryCompleter(QAbstractItemModel* model, QObject* parent = nullptr);

    QString pathFromIndex(const QModelIndex& index) const override;
    QStringList splitPath(const QString& path) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void updateFilter();

private:
    void init();
    HistoryCompletionModel* completionModel() const;

    // splitPath is const in QCompleter, and it is where typing arrives.
    mutable QString m_typedText;
    // A child named "filterDelayTimer".
    QTimer* m_filterDelayTimer;
};
