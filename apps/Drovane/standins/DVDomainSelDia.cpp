/*
 * Shows the domains in a list with OK and Cancel, the first row preselected so that OK at once
 * yields a choice. OK stores exit code 0 before accept() ends the modal run, so the caller finds
 * it set on return.
 */
#include "DVDomainSelDia.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

DVDomainSelDia::DVDomainSelDia(const QStringList& domains, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("Domain Select"));
    m_list->addItems(domains);
    m_list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        m_exitCode = 0;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString DVDomainSelDia::SelectedDomain() const
{
    // An empty domain list has no current item; the answer is then an empty string.
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->text() : QString();
}
