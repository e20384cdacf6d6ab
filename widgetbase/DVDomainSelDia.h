#pragma once
// The choice of the chat domain at start-up, when the configuration lists
// several: a read-only list with Sure and Cancel. A double click confirms the
// row. Exit code 1 (Cancel, Esc, close) ends the program.
// Threads: GUI thread only.

#include <QModelIndex>
#include <QString>
#include <QStringList>

#include "DVECDiag.h"

class QListView;
class QStringListModel;

class DVDomainSelDia final : public DVECDiag
{
    Q_OBJECT

public:
    // REQUIRES: domains is not empty (an empty list selects an empty name).
    DVDomainSelDia(const QStringList& domains, QWidget* parent);

    // The first name until Sure or a double click.
    QString SelectedDomain() const { return m_selectedDomain; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();
    void ItemSure_SLOT(const QModelIndex& index);

private:
    QString m_selectedDomain;
    QListView* m_view = nullptr;
    QStringListModel* m_model = nullptr;
};
