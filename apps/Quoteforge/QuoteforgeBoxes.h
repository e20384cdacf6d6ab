#pragma once
// The simulator's message boxes. With DV_TEST_BOX_LOG set to a file, a box
// is not shown: "title<TAB>text" is appended to the file as one UTF-8 line
// and the box counts as answered with its button, so tests run without a
// person. GUI thread.

#include <QMessageBox>
#include <QString>

namespace QuoteforgeBoxes {

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          QMessageBox::StandardButton button);
inline void Critical(QWidget* parent, const QString& title, const QString& text,
                     QMessageBox::StandardButton button = QMessageBox::Yes)
{
    Show(parent, QMessageBox::Critical, title, text, button);
}

} // namespace QuoteforgeBoxes
