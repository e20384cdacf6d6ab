#pragma once
// "Cookies": every cookie of the jar in a sortable table searched by its
// website; Remove and Remove All take the selected or the shown cookies out
// of the jar at once, and Add Rule opens the exceptions dialog for the first
// selected cookie's domain. The form is Ui_CookiesDialog. GUI thread only.

#include <QDialog>

#include "SearchViewForm.h"

class CookieJar;
class EditTableView;
class QDialogButtonBox;
class QPushButton;
class QSortFilterProxyModel;
class SearchLineEdit;

class Ui_CookiesDialog
{
public:
    SearchViewForm form{};
    SearchLineEdit* search = nullptr;
    EditTableView* cookiesTable = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* removeAllButton = nullptr;
    QPushButton* addRuleButton = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class CookieDialog final : public QDialog, public Ui_CookiesDialog
{
    Q_OBJECT

public:
    // The jar is not owned and must outlive the dialog.
    explicit CookieDialog(CookieJar* cookieJar, QWidget* parent = nullptr);

private slots:
    // Runs the exceptions dialog, modal, preset with the domain of the
    // first selected row; nothing without a selection.
    void addRule();

private:
    QSortFilterProxyModel* m_proxyModel;
    CookieJar* m_cookieJar;
};
