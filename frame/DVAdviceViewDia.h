#pragma once
// Shows an advice history: a sortable table of publish time and title, and
// below it the content of the advice clicked, as plain text (the content
// comes from other users). Each SetAdviceList replaces the table's model and
// the history. GUI thread only.

#include <list>

#include <QDialog>
#include <QModelIndex>

#include "AdviceItem.h"

class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTextEdit;

class DVAdviceViewDia final : public QDialog
{
    Q_OBJECT

public:
    explicit DVAdviceViewDia(QWidget* parent);

    QSize sizeHint() const override;
    // Shows the items (the first one selected and its content shown).
    void SetAdviceList(const QString& windowTitle, const std::list<AdviceItem>& items);

    QTableView* Table() const { return m_table; }
    QTextEdit* ContentView() const { return m_content; }

public slots:
    void ItemActived_SLOT(const QModelIndex& index);

private:
    QStandardItemModel* newModel();

    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QTableView* m_table;
    QTextEdit* m_content;
    std::list<AdviceItem> m_history;
};
