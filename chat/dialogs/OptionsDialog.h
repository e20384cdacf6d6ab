#pragma once
// The chat client's modal "Options" dialog: a tree of pages on the left, the
// page shown on the right. Every page comes from an IConfigWidget provider
// (the chat main window's "Application" page, one per plug-in that offers
// one, then the plug-in manager's "Plug-ins"), is built when it is first
// selected and handed back to its provider on OK; pages never shown are not
// applied. GUI thread only.

#include <QDialog>
#include <QHash>

class IConfigWidget;
class PluginManager;
class QGroupBox;
class QIcon;
class QPushButton;
class QStackedLayout;
class QString;
class QTreeWidget;
class QTreeWidgetItem;

// One page of the dialog; the widget is null until the page is first shown.
struct OptionsPage
{
    IConfigWidget* provider = nullptr;  // not owned
    QWidget* widget = nullptr;          // a child of the page area
    bool asked = false;                 // the provider was asked once
};

class OptionsDialog final : public QDialog
{
    Q_OBJECT

public:
    // The pages of IUser::instance's window and of manager's plug-ins
    // (null: PluginManager::instance()); the manager must outlive the dialog.
    explicit OptionsDialog(QWidget* parent, PluginManager* manager = nullptr);
    ~OptionsDialog() override;
    Q_DISABLE_COPY_MOVE(OptionsDialog)

    // Names the item and records a page without widget for provider.
    void addPage(QTreeWidgetItem* item, IConfigWidget* provider, const QString& title, const QIcon& icon);

    // The built page of item, null while it was never selected.
    QWidget* pageWidget(QTreeWidgetItem* item) const;
    QTreeWidget* treeWidget() const { return m_tree; }

    // Applies every built page, in no set order, then closes with Accepted.
    void accept() override;

public slots:
    void selectionChanged(QTreeWidgetItem* current);

private:
    QTreeWidget* m_tree;
    QGroupBox* m_groupBox;
    QStackedLayout* m_pages;
    QWidget* m_blank = nullptr;  // shown for a provider that built no page
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QHash<QTreeWidgetItem*, OptionsPage*> m_items;  // owned records
};
