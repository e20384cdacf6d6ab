/*
 * Shows one label in a box of fixed size. The user's ways to dismiss it, Esc and a close from the
 * window system, are stopped in the two event handlers, so it stays up until the program closes,
 * hides or deletes it.
 */
#include "BusyBoxDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "ViewConstants.h"

BusyBoxDialog::BusyBoxDialog(QWidget* parent) : QDialog(parent, ViewConstants::PROGRESS_WINDOW_FLAGS)
{
    setFixedSize(ViewConstants::BUSY_BOX_SIZE);
    m_label = new QLabel(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
}

BusyBoxDialog::~BusyBoxDialog() = default;

void BusyBoxDialog::SetText(const QString& title, const QString& text)
{
    setWindowTitle(title);
    m_label->setText(text);
}

QString BusyBoxDialog::Text() const
{
    return m_label->text();
}

void BusyBoxDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject the box on Esc, so the key ends here.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BusyBoxDialog::closeEvent(QCloseEvent* event)
{
    // The window system's close (a window manager's button or key); the
    // program's own close() still closes.
    if (event->spontaneous()) {
        // An ignored close event leaves the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
