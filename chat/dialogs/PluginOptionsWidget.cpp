/*
 * Fills a tree with one row per plug-in entry and carries the check boxes back into the entries.
 * The constructor adds the rows in the order of plugins(); currentChanged() and apply() fetch that
 * list again and use the row number as the index into it. Sorting the tree or moving rows would
 * therefore attach boxes and details to the wrong plug-in. A changed box stays in the tree alone
 * until apply() runs.
 */
#include "PluginOptionsWidget.h"

#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "PluginManager.h"

PluginOptionsWidget::PluginOptionsWidget(QWidget* parent, PluginManager* manager)
    : QWidget(parent),
      m_manager(manager != nullptr ? manager : PluginManager::instance()),
      m_pluginsTree(new QTreeWidget(this)),
      m_detailsEdit(new QTextEdit(this))
{
    setObjectName(QStringLiteral("PluginOptionsWidget"));
    resize(475, 449);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("vboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* label = new QLabel(tr("The following lists all of the available Parlo plugins on your computer. Click on the "
                                "check box of each item to enable/disable a plugin.\n\nNote that it does not take "
                                "effect until Parlo is restarted."),
                             this);
    label->setObjectName(QStringLiteral("label"));
    label->setTextFormat(Qt::AutoText);
    label->setWordWrap(true);
    layout->addWidget(label);

    m_pluginsTree->setObjectName(QStringLiteral("pluginsTree"));
    QSizePolicy treePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 2 here against 1 for the details pane: of 300 spare pixels in height the tree gets
    // about 200, the pane about 100.
    treePolicy.setVerticalStretch(2);
    m_pluginsTree->setSizePolicy(treePolicy);
    m_pluginsTree->setAlternatingRowColors(true);
    m_pluginsTree->setRootIsDecorated(false);
    m_pluginsTree->setUniformRowHeights(true);
    m_pluginsTree->setHeaderLabels({tr("Name"), tr("Summary")});
    layout->addWidget(m_pluginsTree);

    auto* detailsLabel = new QLabel(tr("Details:"), this);
    detailsLabel->setObjectName(QStringLiteral("label_2"));
    layout->addWidget(detailsLabel);
    m_detailsEdit->setObjectName(QStringLiteral("detailsEdit"));
    m_detailsEdit->setReadOnly(true);
    QSizePolicy detailsPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detailsPolicy.setVerticalStretch(1);
    m_detailsEdit->setSizePolicy(detailsPolicy);
    layout->addWidget(m_detailsEdit);

    // Connected before the rows exist, so that selecting the first row at the end of the
    // constructor already fills the details pane.
    connect(m_pluginsTree, &QTreeWidget::currentItemChanged, this, &PluginOptionsWidget::currentChanged);

    const QList<PluginEntry*> entries = m_manager->plugins();
    for (const PluginEntry* entry : entries) {
        // The tree as parent appends the item as the last top-level row, which keeps row n on
        // entry n.
        auto* item = new QTreeWidgetItem(m_pluginsTree);
        item->setCheckState(0, entry->enabled ? Qt::Checked : Qt::Unchecked);
        item->setIcon(0, entry->info.icon);
        item->setText(0, entry->info.name);
        item->setText(1, entry->info.summary);
        // Built into the program: shown, not switchable.
        if (entry->instance != nullptr && entry->loader == nullptr)
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    // With no plug-ins topLevelItem(0) is null, no row becomes current and the details stay empty.
    m_pluginsTree->setCurrentItem(m_pluginsTree->topLevelItem(0));
}

void PluginOptionsWidget::apply()
{
    const QList<PluginEntry*> entries = m_manager->plugins();
    // Stops at the shorter of the two: with 5 rows and 4 entries, rows 0 to 3 are written. A row
    // the user cannot switch still answers the state the constructor gave it.
    const int rows = qMin(m_pluginsTree->topLevelItemCount(), entries.size());
    for (int row = 0; row < rows; ++row) {
        PluginEntry* entry = entries.at(row);
        // The compiled-in roster runs whatever a box says.
        entry->enabled = entry->compiledIn || m_pluginsTree->topLevelItem(row)->checkState(0) == Qt::Checked;
    }
}

void PluginOptionsWidget::showEvent(QShowEvent* event)
{
    m_pluginsTree->resizeColumnToContents(0);
    QWidget::showEvent(event);
}

void PluginOptionsWidget::currentChanged(QTreeWidgetItem* current)
{
    // Cleared first, so that a null current item or a row without an entry leaves an empty pane
    // and not the previous plug-in's details.
    m_detailsEdit->clear();
    if (current == nullptr)
        return;
    const QList<PluginEntry*> entries = m_manager->plugins();
    const int row = m_pluginsTree->indexOfTopLevelItem(current);
    if (row < 0 || row >= entries.size())
        return;
    const PluginEntry* entry = entries.at(row);
    appendDetail(tr("Name:"), entry->info.name);
    appendDetail(QStringLiteral("UUID:"), entry->uuid.toString());
    appendDetail(tr("Summary:"), entry->info.summary);
    appendDetail(tr("Author:"), entry->info.author);
    appendDetail(tr("URL:"), entry->info.url);
}

void PluginOptionsWidget::appendDetail(const QString& label, const QString& value)
{
    if (value.isEmpty())
        return;
    // A cursor of its own on the document writes the text; the read-only flag stops only the
    // user's edits.
    QTextCursor cursor(m_detailsEdit->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block. Starting a new one there would leave a blank line
    // above the first detail.
    if (!m_detailsEdit->document()->isEmpty())
        cursor.insertBlock();
    // Kept before the label is written: the value passes it explicitly, or it would take over the
    // label's bold.
    const QTextCharFormat plain = cursor.charFormat();
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(label, bold);
    // Plain text: a plug-in's texts are never markup.
    cursor.insertText(QStringLiteral(" ") + value, plain);
}
