#pragma once
// A dialog that steps through the pages of a QStackedWidget with Back,
// Next, Finish and Cancel, remembering the pages it left forward so Back
// retraces them. A derived wizard lays its contents (the stack among them)
// out in a box layout set on the dialog, calls setPages, and may override
// nextPage to validate (return the current page to stay) or to branch.
// GUI thread only.
//
//   auto* layout = new QVBoxLayout(this);
//   layout->addWidget(m_pages);
//   setPages(m_pages);

#include <QDialog>
#include <QStack>

class QPushButton;
class QStackedWidget;

class WizardDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WizardDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WizardDialog() override;
    Q_DISABLE_COPY_MOVE(WizardDialog)

    // Keeps the stack (not owned) and appends a line and the button row to
    // the dialog's layout. REQUIRES: the dialog has a box layout.
    void setPages(QStackedWidget* stack);
    // Null before setPages.
    QWidget* currentPage() const;
    // A forward move: the current page goes onto the history and page's
    // pageEntered runs. Nothing for the current page or one not in the stack.
    void goToPage(QWidget* page);

    QPushButton* nextButton() const { return m_nextButton; }
    QPushButton* backButton() const { return m_backButton; }
    QPushButton* finishButton() const { return m_finishButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    int historySize() const { return m_history.size(); }

protected:
    // The page that follows current; null: the stack's next page.
    virtual QWidget* nextPage(QWidget* current);
    // After a forward move to page, and once for the first page; never on
    // the way back.
    virtual void pageEntered(QWidget* page);

protected slots:
    virtual void slotNextClicked();
    virtual void slotBackClicked();
    // The buttons' states and the default button for the page at index.
    virtual void currentPageChanged(int index);

private:
    QPushButton* m_nextButton;
    QPushButton* m_backButton;
    QPushButton* m_finishButton;
    QPushButton* m_cancelButton;
    QStackedWidget* m_stack = nullptr;
    QStack<int> m_history;  // indexes of the pages left forward
};
