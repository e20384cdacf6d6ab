#pragma once
// "Cookie Exceptions": the jar's blocked, allowed and allowed-for-session
// domains in one table, a domain field (completing the websites of stored
// cookies) with a button per rule. Edits stay in the dialog until OK, which
// hands the three lists to the jar; closed any other way it drops them. The
// form is Ui_CookiesExceptionsDialog. GUI thread only.

#include <QDialog>

class CookieExceptionsModel;
class CookieJar;
class EditTableView;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpacerItem;
class QVBoxLayout;
class SearchLineEdit;

class Ui_CookiesExceptionsDialog
{
public:
    QVBoxLayout* vboxLayout = nullptr;
    QGroupBox* newExceptionGroupBox = nullptr;
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* domainLineEdit = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QSpacerItem* spacerItem = nullptr;
    QPushButton* blockButton = nullptr;
    QPushButton* allowForSessionButton = nullptr;
    QPushButton* allowButton = nullptr;
    QGroupBox* ExceptionsGroupBox = nullptr;
    QGridLayout* gridLayout1 = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    SearchLineEdit* search = nullptr;
    EditTableView* exceptionTable = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* removeAllButton = nullptr;
    QSpacerItem* spacerItem2 = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class CookieExceptionsDialog final : public QDialog, public Ui_CookiesExceptionsDialog
{
    Q_OBJECT

public:
    // The jar is not owned and must outlive the dialog.
    explicit CookieExceptionsDialog(CookieJar* cookieJar, QWidget* parent = nullptr);

    void presetDomain(const QString& domain);

public slots:
    // Hands the edited lists to the jar (blocked, allowed, allowed for the
    // session), which drops the stored cookies of blocked domains.
    void accept() override;

private slots:
    void block();
    void allow();
    void allowForSession();
    // The rule buttons work only with a domain to add.
    void textChanged(const QString& text);

private:
    CookieExceptionsModel* m_exceptionsModel;
    QSortFilterProxyModel* m_proxyModel;
    CookieJar* m_cookieJar;
};
