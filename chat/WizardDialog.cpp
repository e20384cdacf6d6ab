/*
 * Drives a stack of pages with four buttons and a history of page indexes. A forward move pushes
 * the index of the page being left; Back pops it and shows that page again. Both ways the stack's
 * currentChanged signal brings control to currentPageChanged, which sets the buttons from the new
 * index and the history, so the history must be changed before the page is. setPages has to come
 * first: without a stack the moves do nothing.
 */
#include "WizardDialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>

WizardDialog::WizardDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_nextButton(new QPushButton(tr("Next >"), this)),
      m_backButton(new QPushButton(tr("< &Back"), this)),
      m_finishButton(new QPushButton(tr("&Finish"), this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this))
{
    connect(m_backButton, &QPushButton::clicked, this, &WizardDialog::slotBackClicked);
    connect(m_nextButton, &QPushButton::clicked, this, &WizardDialog::slotNextClicked);
    connect(m_finishButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

WizardDialog::~WizardDialog() = default;

void WizardDialog::setPages(QStackedWidget* stack)
{
    m_stack = stack;
    connect(m_stack, &QStackedWidget::currentChanged, this, &WizardDialog::currentPageChanged);
    auto* box = qobject_cast<QBoxLayout*>(layout());
    Q_ASSERT(box != nullptr);
    if (box != nullptr) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        box->addWidget(line);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_backButton);
        row->addWidget(m_nextButton);
        row->addWidget(m_finishButton);
        row->addWidget(m_cancelButton);
        box->addLayout(row);
    }
    // No signal comes for a page that is already current, so both steps of showing the first page
    // are run by hand.
    currentPageChanged(m_stack->currentIndex());
    pageEntered(m_stack->currentWidget());
}

QWidget* WizardDialog::currentPage() const
{
    return m_stack != nullptr ? m_stack->currentWidget() : nullptr;
}

void WizardDialog::goToPage(QWidget* page)
{
    if (m_stack == nullptr || page == nullptr || page == currentPage() || m_stack->indexOf(page) < 0)
        return;
    // Onto the history first: the page change sets Back from it.
    m_history.push(m_stack->currentIndex());
    m_stack->setCurrentWidget(page);
    pageEntered(page);
}

QWidget* WizardDialog::nextPage(QWidget*)
{
    return nullptr;
}

void WizardDialog::pageEntered(QWidget*) {}

void WizardDialog::slotNextClicked()
{
    if (m_stack == nullptr)
        return;
    QWidget* target = nextPage(currentPage());
    if (target == nullptr)
        target = m_stack->widget(m_stack->currentIndex() + 1);
    // On the stack's last page the index is past the end, widget gives null and goToPage ignores
    // it.
    goToPage(target);
}

void WizardDialog::slotBackClicked()
{
    if (m_stack == nullptr || m_history.isEmpty())
        return;
    // The pop runs before the page change, so Back's state is set from the shortened history.
    // After a move from page 0 to page 2 the history holds 0; Back shows page 0 and is then
    // disabled.
    m_stack->setCurrentIndex(m_history.pop());
}

void WizardDialog::currentPageChanged(int index)
{
    if (m_stack == nullptr)
        return;
    // Finish depends on the place in the stack, not on nextPage: of three pages only index 2
    // offers it.
    const bool last = index == m_stack->count() - 1;
    m_nextButton->setEnabled(!last);
    m_nextButton->setVisible(!last);
    m_finishButton->setEnabled(last);
    m_finishButton->setVisible(last);
    m_backButton->setEnabled(!m_history.isEmpty());
    m_cancelButton->setEnabled(!last);
    // Only one default: a second one would take Return as well.
    m_finishButton->setDefault(last);
    m_nextButton->setDefault(!last);
    if (QWidget* page = m_stack->widget(index))
        page->setFocus();
}
