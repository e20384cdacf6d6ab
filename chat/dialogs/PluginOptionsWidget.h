#pragma once
// The options dialog's plug-in page: every plug-in the manager knows, in
// its order, with a box that enables or disables it from the next start on
// (a built-in plug-in's box shows its state and cannot be changed), and the
// details of the current row. Rows and entries are matched by position, so
// the manager's list must not change while the page lives. GUI thread only.

#include <QWidget>

class PluginManager;
class QLabel;
class QShowEvent;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class PluginOptionsWidget final : public QWidget
{
    Q_OBJECT

public:
    // manager null: PluginManager::instance(); it must outlive the page.
    explicit PluginOptionsWidget(QWidget* parent, PluginManager* manager = nullptr);

    // Each row's box becomes its entry's enabled flag for the next start.
    void apply();

    QTreeWidget* pluginsTree() const { return m_pluginsTree; }
    QTextEdit* detailsEdit() const { return m_detailsEdit; }

public slots:
    void currentChanged(QTreeWidgetItem* current);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void appendDetail(const QString& label, const QString& value);

    PluginManager* m_manager;
    QTreeWidget* m_pluginsTree;
    QTextEdit* m_detailsEdit;
};
