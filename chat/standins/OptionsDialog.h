#pragma once
// Stands in for the chat options dialog until the chat dialogs exist (they
// replace it): a tab per options page, one from each provider (the chat main
// window, the plug-in manager, the roster plug-in when it offers one), each
// provider applying its own page when the dialog is accepted. GUI thread only.

#include <QDialog>
#include <QList>
#include <QPair>

class IConfigWidget;
class QTabWidget;

class OptionsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent);

    QTabWidget* pages() const { return m_tabs; }

public slots:
    void accept() override;

private:
    void addPage(IConfigWidget* provider);

    QTabWidget* m_tabs;
    QList<QPair<IConfigWidget*, QWidget*>> m_pages;
};
