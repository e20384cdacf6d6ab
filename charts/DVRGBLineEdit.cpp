/*
 * Lets the user pick a colour on focus and keeps it as three numbers and as text.
 */
#include "DVRGBLineEdit.h"

#include <QColorDialog>
#include <QFocusEvent>

#include "DVKBLineEdit.h"

DVRGBLineEdit::DVRGBLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

void DVRGBLineEdit::focusInEvent(QFocusEvent* event)
{
    if (!FocusFromUser(event))
        return;
    const QColor colour = QColorDialog::getColor(Qt::green, this);
    // A cancelled dialog returns an invalid colour: the earlier choice stays.
    if (!colour.isValid())
        return;
    m_red = colour.red();
    m_green = colour.green();
    m_blue = colour.blue();
    setText(QStringLiteral("RGB(%1, %2, %3)").arg(m_red).arg(m_green).arg(m_blue));
}
