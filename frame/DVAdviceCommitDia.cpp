/*
 * Builds a small form for a title and a text and lets the user confirm it only when both are
 * filled in. The base class supplies the two buttons, wired to the slots here, and the closing
 * through Confirm or Dismiss. The caller reads the texts from the dialog afterwards, so it must
 * still exist then.
 */
#include "DVAdviceCommitDia.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTextEdit>

DVAdviceCommitDia::DVAdviceCommitDia(QWidget* parent)
    : DVECDiag(parent), m_title(new QLineEdit(this)), m_content(new QTextEdit(this))
{
    auto* titleLabel = new QLabel(tr("Title:"), this);
    titleLabel->setBuddy(m_title);
    auto* contentLabel = new QLabel(tr("Content:"), this);
    contentLabel->setBuddy(m_content);
    // Pasted text loses its formatting, so what the user sees matches what toPlainText returns.
    m_content->setAcceptRichText(false);
    const SureCancel buttons = AddSureCancel(&DVAdviceCommitDia::Sure_SLOT, &DVAdviceCommitDia::Cancel_SLOT);

    auto* layout = new QGridLayout(this);
    layout->addWidget(titleLabel, 0, 0, 1, 3);
    layout->addWidget(m_title, 1, 0, 1, 3);
    layout->addWidget(contentLabel, 2, 0, 1, 3);
    layout->addWidget(m_content, 3, 0, 1, 3);
    // The stretching spacer in column 0 takes the spare width and pushes both buttons to the
    // right.
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 0);
    layout->addWidget(buttons.sure, 4, 1);
    layout->addWidget(buttons.cancel, 4, 2);
    setWindowTitle(tr("Publish advice"));
}

QString DVAdviceCommitDia::Title() const
{
    return m_title->text();
}

QString DVAdviceCommitDia::Content() const
{
    return m_content->toPlainText();
}

void DVAdviceCommitDia::Sure_SLOT()
{
    if (m_title->text().isEmpty() || m_content->toPlainText().isEmpty()) {
        QMessageBox::critical(this, tr("error"), tr("Please input both title and content!"), QMessageBox::Ok,
                              QMessageBox::NoButton);
        // Returns without Confirm, so both fields keep their text for the user to complete.
        return;
    }
    Confirm();
}

void DVAdviceCommitDia::Cancel_SLOT()
{
    Dismiss();
}
