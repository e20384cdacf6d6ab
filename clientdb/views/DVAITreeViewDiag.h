#pragma once
// A client-database tree view with a Sure button, for the relay's window.
// GUI thread.

#include <QDialog>
#include <QString>

class ClientDBTree;
class DVAITreeView;
class QPushButton;

class DVAITreeViewDiag final : public QDialog
{
    Q_OBJECT

public:
    // The tree must outlive the dialog.
    DVAITreeViewDiag(ClientDBTree* tree, bool mode, QWidget* parent = nullptr);

    DVAITreeView* View() const { return m_view; }

public slots:
    void SheetSelectedIP_SLOT(QString server, QString database, QString sheet);
    void Sure_SLOT();

private:
    DVAITreeView* m_view;
    QPushButton* m_sure;
};
