/*
 * Builds one checkable row per plug-in entry and shows the details of the current row below the
 * list. Rows follow the order of the manager's plugins(), and the row number is the only link
 * between a box and its entry, both in showEntry() and for callers of isChecked(). Ticking a box
 * changes only the list; nothing here writes to an entry.
 */
#include "PluginOptionsWidget.h"

#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "PluginManager.h"

PluginOptionsWidget::PluginOptionsWidget(QWidget* parent, PluginManager* manager)
    : QWidget(parent), m_manager(manager != nullptr ? manager : PluginManager::instance()),
      m_list(new QListWidget(this)), m_name(new QLabel(this)), m_uuid(new QLabel(this)),
      m_summary(new QLabel(this)), m_author(new QLabel(this)), m_url(new QLabel(this))
{
    // The object names let the labels be found with findChild(), as they have no accessors.
    m_name->setObjectName(QStringLiteral("name"));
    m_uuid->setObjectName(QStringLiteral("uuid"));
    m_summary->setObjectName(QStringLiteral("summary"));
    m_author->setObjectName(QStringLiteral("author"));
    m_url->setObjectName(QStringLiteral("url"));
    m_summary->setWordWrap(true);
    // Shown, not followed: the page opens nothing.
    m_url->setTextFormat(Qt::PlainText);

    const QList<PluginEntry*> entries = m_manager->plugins();
    for (const PluginEntry* entry : entries) {
        // A plug-in without a name is listed by its UUID, so its row is never blank; the details
        // below still show the empty name.
        const QString name = entry->info.name.isEmpty() ? entry->uuid.toString() : entry->info.name;
        auto* item = new QListWidgetItem(entry->info.icon,
                                         entry->info.summary.isEmpty() ? name : name + QLatin1Char('\n') + entry->info.summary,
                                         m_list);
        // The flags are built from nothing rather than taken from the item's defaults, which
        // include the user-checkable one. A compiled-in entry thus keeps a visible box that a
        // click cannot change.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!entry->compiledIn)
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        // A compiled-in entry is shown checked even when its enabled flag is false, so isChecked()
        // returns true for it.
        item->setCheckState(entry->enabled || entry->compiledIn ? Qt::Checked : Qt::Unchecked);
    }

    auto* details = new QFormLayout;
    details->addRow(tr("Name:"), m_name);
    details->addRow(tr("UUID:"), m_uuid);
    details->addRow(tr("Summary:"), m_summary);
    details->addRow(tr("Author:"), m_author);
    details->addRow(tr("URL:"), m_url);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(details);

    // Connected before the first row is selected, so that this selection already fills the
    // details.
    connect(m_list, &QListWidget::currentRowChanged, this, &PluginOptionsWidget::showEntry);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

int PluginOptionsWidget::rowCount() const
{
    return m_list->count();
}

bool PluginOptionsWidget::isChecked(int row) const
{
    // item() gives null for a row outside the list, which counts as unchecked.
    const QListWidgetItem* item = m_list->item(row);
    return item != nullptr && item->checkState() == Qt::Checked;
}

void PluginOptionsWidget::showEntry(int row)
{
    // The entries are fetched anew, so the row fits only while the manager keeps the order it had
    // when the page was built. Row -1, sent when nothing is current, clears the labels.
    const QList<PluginEntry*> entries = m_manager->plugins();
    const PluginEntry* entry = row >= 0 && row < entries.size() ? entries.at(row) : nullptr;
    m_name->setText(entry != nullptr ? entry->info.name : QString());
    m_uuid->setText(entry != nullptr ? entry->uuid.toString() : QString());
    m_summary->setText(entry != nullptr ? entry->info.summary : QString());
    m_author->setText(entry != nullptr ? entry->info.author : QString());
    m_url->setText(entry != nullptr ? entry->info.url : QString());
}
