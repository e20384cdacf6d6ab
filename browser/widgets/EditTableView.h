#pragma once
// A table whose Delete key and Remove buttons remove the selected rows; afterwards the row that took the place of the first removed one is selected, so deleting can go on from the keyboard.
// GUI thread only.

#include <QTableView>

class EditTableView : public QTableView
{
    Q_OBJECT

public:
    explicit EditTableView(QWidget* parent = nullptr);

public slots:
    void removeSelected();
    void removeAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
