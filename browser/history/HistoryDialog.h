#pragma once
// "History": every visited address grouped by day, searchable, opened with
// a double click or Return, copied and deleted through the context menu.
// Deleting a page removes every visit of its address; a day, every visit of
// its pages' addresses. The form is Ui_HistoryDialog. GUI thread only.

#include <QDialog>
#include <QUrl>

#include "SearchViewForm.h"

class EditTreeView;
class HistoryManager;
class QDialogButtonBox;
class QPushButton;
class SearchLineEdit;
class TreeSortFilterProxyModel;

class Ui_HistoryDialog
{
public:
    SearchViewForm form{};
    SearchLineEdit* search = nullptr;
    EditTreeView* tree = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* removeAllButton = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class HistoryDialog : public QDialog, public Ui_HistoryDialog
{
    Q_OBJECT

public:
    // A null manager: the shared one. The manager must outlive the dialog.
    explicit HistoryDialog(QWidget* parent = nullptr, HistoryManager* history = nullptr);

    TreeSortFilterProxyModel* proxyModel() const { return m_proxyModel; }

signals:
    void openUrl(const QUrl& url, const QString& title);

public slots:
    // The selected pages' addresses, and those of the selected days' pages,
    // lose every visit; all at once, so one reset of the models leaves none
    // of the selection behind.
    void removeSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void customContextMenuRequested(const QPoint& pos);
    // Opens the current entry. It takes the place of QDialog::open, which
    // nothing calls on this dialog: it is shown with show().
    void open() override;
    void copy();

private:
    HistoryManager* m_history;
    TreeSortFilterProxyModel* m_proxyModel;
};
