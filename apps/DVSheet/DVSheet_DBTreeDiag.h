#pragma once
// The tree of form-service servers, their databases (remote workbooks) and
// sheets (template 204) as the client-database tree held them when the
// dialog opened. A double click on a sheet fetches it, has the local copy
// made and written, and puts it under the periodic refresh; the dialog stays
// open for more. Talks to the master loop only by message codes.
// GUI (application) thread only.

#include <QDialog>

#include "ClientDBTree.h"

class ClientDBSheet;
class ELThread;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class DVSheet_DBTreeDiag final : public QDialog
{
    Q_OBJECT

public:
    // Keeps the three pointers, none owned; they outlive the dialog.
    DVSheet_DBTreeDiag(ELThread* master, ClientDBTree* tree, ClientDBSheet* sheet, QWidget* parent);

    // One root item per entry of the tree, in the tree's order. Run each time
    // the dialog opens (shown or exec).
    void FillTree();
    void AddServer(const ClientDBKey& key, int keyMode, const ClientDBEntry& entry);

    // What a double click does with the selected item: only a sheet (an item
    // without children that has a grandparent) acts.
    void OnDoubleClick();

    QTreeWidget* Tree() const { return m_tree; }

    void setVisible(bool visible) override;

private:
    // Fetch, then make, write and watch the copy; false after the failed fetch's box.
    void synchronise(const std::wstring& database, const std::wstring& sheet, const std::string& address);

    ELThread* const m_master;
    ClientDBTree* const m_dbTree;
    ClientDBSheet* const m_dbSheet;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_close = nullptr;
};
