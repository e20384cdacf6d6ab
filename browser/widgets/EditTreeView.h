#pragma once
// A tree whose Delete key and Remove buttons remove the selected rows, each under its own parent (a folder goes with its children).
// GUI thread only.

#include <QTreeView>

class EditTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit EditTreeView(QWidget* parent = nullptr);

public slots:
    void removeSelected();
    void removeAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
