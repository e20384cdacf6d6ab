/*
 * Lets the user pick one name from a list. The choice starts as the first name and changes only in
 * Sure_SLOT, which a double click also reaches; Cancel_SLOT keeps the name, so a caller must look
 * at ExitCode() and not at the name alone.
 */
#include "DVDomainSelDia.h"

#include <QGridLayout>
#include <QListView>
#include <QSpacerItem>
#include <QStringListModel>

DVDomainSelDia::DVDomainSelDia(const QStringList& domains, QWidget* parent)
    : DVECDiag(parent), m_selectedDomain(domains.isEmpty() ? QString() : domains.constFirst())
{
    // Checked in debug builds only; the initializer above copes with an empty list by itself.
    Q_ASSERT(!domains.isEmpty());
    m_model = new QStringListModel(domains, this);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    // Makes the first row current, so that Sure pressed at once agrees with the initial
    // m_selectedDomain.
    m_view->setCurrentIndex(m_model->index(0, 0));
    // Otherwise a double click could open an editor on the row as well as confirm it.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);

    const SureCancel buttons = AddSureCancel(&DVDomainSelDia::Sure_SLOT, &DVDomainSelDia::Cancel_SLOT);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_view, 0, 0, 1, 3);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    layout->addWidget(buttons.sure, 1, 1);
    layout->addWidget(buttons.cancel, 1, 2);
    setWindowTitle(tr("Domain Select"));

    connect(m_view, &QListView::doubleClicked, this, &DVDomainSelDia::ItemSure_SLOT);
}

void DVDomainSelDia::Sure_SLOT()
{
    // No current row (an empty list) keeps the name there is.
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid())
        m_selectedDomain = m_model->data(current, Qt::EditRole).toString();
    Confirm();
}

void DVDomainSelDia::Cancel_SLOT()
{
    Dismiss();
}

void DVDomainSelDia::ItemSure_SLOT(const QModelIndex& /*index*/)
{
    // The double-clicked row is the current one by now.
    Sure_SLOT();
}
