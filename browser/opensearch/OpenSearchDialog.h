#pragma once
// "OpenSearch Manager": the engines with their keywords, and buttons to add
// description files, delete engines and bring back the built-in ones.
// Modal. GUI thread only.

#include <QDialog>

class EditTableView;
class OpenSearchEngineModel;
class OpenSearchManager;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// The dialog's widgets, built on it by setupUi.
class Ui_OpenSearchDialog
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    EditTableView* m_tableView = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QSpacerItem* spacer = nullptr;
    QPushButton* m_closeButton = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class OpenSearchDialog final : public QDialog, public Ui_OpenSearchDialog
{
    Q_OBJECT

public:
    // Over the process's one manager (ToolbarSearch::openSearchManager).
    explicit OpenSearchDialog(QWidget* parent = nullptr);
    // Over the given manager, which must outlive the dialog.
    OpenSearchDialog(OpenSearchManager* manager, QWidget* parent);

    OpenSearchEngineModel* model() const { return m_model; }

protected slots:
    void addButtonClicked();
    void deleteButtonClicked();
    void restoreButtonClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    OpenSearchManager* m_manager;
    OpenSearchEngineModel* m_model;
};
