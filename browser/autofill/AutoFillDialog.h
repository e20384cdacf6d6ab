#pragma once
// "Form Passwords": the saved logins by site and user name, searchable by
// site, with Remove and Remove All. The form is Ui_AutoFillDialog. GUI
// thread only.

#include <QDialog>

class AutoFillManager;
class AutoFillModel;
class EditTableView;
class QDialogButtonBox;
class QGridLayout;
class QPushButton;
class QSortFilterProxyModel;
class QSpacerItem;
class SearchLineEdit;

class Ui_AutoFillDialog
{
public:
    QGridLayout* gridLayout = nullptr;
    QSpacerItem* spacerItem = nullptr;
    SearchLineEdit* search = nullptr;
    EditTableView* tableView = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* removeAllButton = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class AutoFillDialog final : public QDialog, public Ui_AutoFillDialog
{
    Q_OBJECT

public:
    // A null manager: the shared one, which must outlive the dialog.
    explicit AutoFillDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                            AutoFillManager* manager = nullptr);

    AutoFillModel* model() const { return m_model; }
    QSortFilterProxyModel* proxyModel() const { return m_proxyModel; }

    // The sample host name column 0 is sized for (22 characters).
    static QString sampleHost();

private:
    AutoFillModel* m_model;
    QSortFilterProxyModel* m_proxyModel;
};
