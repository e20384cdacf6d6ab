/*
 * Collects the configuration pages of several providers in one tree and builds each page only when
 * it is needed. The constructor records a provider for each tree item through addPage, then
 * selects the first item; selectionChanged asks the provider for its widget and shows it. m_items
 * links the three stages: accept walks the same records and returns the built widgets to their
 * providers. Cancel goes straight to QDialog::reject, so no provider is asked to apply anything.
 */
#include "OptionsDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ChatImages.h"
#include "IConfigWidget.h"
#include "IUser.h"
#include "PluginManager.h"

// The stacked layout is installed on the group box by its constructor, so m_groupBox must stay
// declared before m_pages.
OptionsDialog::OptionsDialog(QWidget* parent, PluginManager* manager)
    : QDialog(parent),
      m_tree(new QTreeWidget(this)),
      m_groupBox(new QGroupBox(this)),
      m_pages(new QStackedLayout(m_groupBox)),
      m_okButton(new QPushButton(tr("OK"), this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    initChatImages();
    setObjectName(QStringLiteral("OptionsDialog"));
    resize(621, 487);
    setWindowIcon(QIcon(QStringLiteral(":/images/options.png")));
    setWindowTitle(tr("Options"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(9, 9, 9, 9);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    QSizePolicy treePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    treePolicy.setHorizontalStretch(1);
    m_tree->setSizePolicy(treePolicy);
    m_tree->setAlternatingRowColors(false);
    m_tree->setIndentation(10);
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setItemsExpandable(false);
    m_tree->header()->hide();
    m_groupBox->setObjectName(QStringLiteral("groupBox"));
    QSizePolicy pagePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 3 against the tree's 1 shares the row one to three. At the initial width of 621,
    // margins of 18 and a gap of 6 leave 597: about 149 for the tree and 448 for the page, as far
    // as minimum sizes allow.
    pagePolicy.setHorizontalStretch(3);
    m_groupBox->setSizePolicy(pagePolicy);
    row->addWidget(m_tree);
    row->addWidget(m_groupBox);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &OptionsDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &OptionsDialog::reject);
    // Connected before the first item is selected below, since that selection builds the opening
    // page through this signal.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &OptionsDialog::selectionChanged);

    if (IUser::instance != nullptr) {
        QWidget* window = IUser::instance->widget();
        auto* general = qobject_cast<IConfigWidget*>(window);
        if (general != nullptr)
            addPage(new QTreeWidgetItem(m_tree), general, tr("Application"), QIcon(QStringLiteral(":images/parlo_16.png")));
    }
    PluginManager* plugins = manager != nullptr ? manager : PluginManager::instance();
    const QList<PluginEntry*> entries = plugins->plugins();
    for (const PluginEntry* entry : entries) {
        // An entry without an instance, or whose instance does not offer IConfigWidget, gets no
        // page and no tree item.
        auto* provider = entry->instance != nullptr ? qobject_cast<IConfigWidget*>(entry->instance) : nullptr;
        if (provider != nullptr)
            addPage(new QTreeWidgetItem(m_tree), provider, entry->info.name, entry->info.icon);
    }
    // The manager is no plug-in of its own list; its page comes last.
    addPage(new QTreeWidgetItem(m_tree), plugins, tr("Plug-ins"), QIcon(QStringLiteral(":images/plugins.png")));

    // The "Plug-ins" item was added in any case, so there is a first item even without a user
    // window or plug-in pages.
    QTreeWidgetItem* first = m_tree->topLevelItem(0);
    // The signal runs selectionChanged before this call returns, so pageWidget can already find
    // the built page. It is still null if the provider made none.
    m_tree->setCurrentItem(first);
    if (QWidget* page = pageWidget(first))
        page->setFocus();
}

OptionsDialog::~OptionsDialog()
{
    // Only the records are freed here; page widgets and tree items go with their Qt parents.
    qDeleteAll(m_items);
}

void OptionsDialog::addPage(QTreeWidgetItem* item, IConfigWidget* provider, const QString& title, const QIcon& icon)
{
    if (item == nullptr || provider == nullptr)
        return;
    item->setText(0, title);
    item->setIcon(0, icon);
    // Adding the same item again replaces its record, so the old one is freed first; for a new
    // item this deletes null, which does nothing.
    delete m_items.value(item);
    auto* page = new OptionsPage;
    page->provider = provider;
    m_items.insert(item, page);
}

QWidget* OptionsDialog::pageWidget(QTreeWidgetItem* item) const
{
    const OptionsPage* page = m_items.value(item);
    return page != nullptr ? page->widget : nullptr;
}

void OptionsDialog::selectionChanged(QTreeWidgetItem* current)
{
    // No current item, or an item without a record, gives null and leaves the shown page as it is.
    OptionsPage* page = m_items.value(current);
    if (page == nullptr)
        return;
    m_groupBox->setTitle(current->text(0));
    if (!page->asked) {
        // Remembers the request separately from the widget, so a provider that returned null is
        // not asked again on each later selection.
        page->asked = true;
        page->widget = page->provider->createConfigWidget(m_groupBox);
        if (page->widget != nullptr)
            m_pages->addWidget(page->widget);
    }
    if (page->widget == nullptr) {
        // Not the page selected before under this page's title.
        if (m_blank == nullptr) {
            m_blank = new QWidget(m_groupBox);
            m_pages->addWidget(m_blank);
        }
        m_pages->setCurrentWidget(m_blank);
        return;
    }
    m_pages->setCurrentWidget(page->widget);
}

void OptionsDialog::accept()
{
    // The widget test skips pages never selected and providers that built nothing: with three
    // pages and only the first one opened, one provider is called.
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        if (it.value()->widget != nullptr)
            it.value()->provider->applyConfigWidget(it.value()->widget);
    QDialog::accept();
}
