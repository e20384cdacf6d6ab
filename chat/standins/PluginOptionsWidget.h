#pragma once
// Stands in for the plug-in page of the options dialog until the issue
// "Chat dialogs: ..." replaces it: a plain list of the manager's entries in
// its order, a check box each (checked when enabled; a compiled-in plug-in's
// cannot be unchecked), and the selected entry's name, UUID, summary, author
// and URL. The manager reads the boxes back by row. GUI thread only.

#include <QWidget>

class PluginManager;
class QLabel;
class QListWidget;

class PluginOptionsWidget final : public QWidget
{
    Q_OBJECT

public:
    // manager null: PluginManager::instance(). The manager must outlive the page.
    explicit PluginOptionsWidget(QWidget* parent, PluginManager* manager = nullptr);

    int rowCount() const;
    bool isChecked(int row) const;
    QListWidget* list() const { return m_list; }

private:
    void showEntry(int row);

    PluginManager* m_manager;
    QListWidget* m_list;
    QLabel* m_name;
    QLabel* m_uuid;
    QLabel* m_summary;
    QLabel* m_author;
    QLabel* m_url;
};
