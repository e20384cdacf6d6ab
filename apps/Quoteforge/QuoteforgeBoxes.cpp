/*
 * Offers each box to the test log first; otherwise blocks in a modal box whose answer is dropped.
 */
#include "QuoteforgeBoxes.h"

#include "ProgramEntry.h"

namespace QuoteforgeBoxes {

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          QMessageBox::StandardButton button)
{
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox box(icon, title, text, button, parent);
    box.exec();
}

} // namespace QuoteforgeBoxes
