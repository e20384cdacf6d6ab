#pragma once
// A list whose Delete key and Remove buttons remove the selected rows.
// GUI thread only.

#include <QListView>

class EditListView : public QListView
{
    Q_OBJECT

public:
    explicit EditListView(QWidget* parent = nullptr);

public slots:
    void removeSelected();
    void removeAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
