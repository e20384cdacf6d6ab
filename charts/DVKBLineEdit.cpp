/*
 * Opens the quick search when the user enters the field, then keeps and shows the security chosen
 * there.
 */
#include "DVKBLineEdit.h"

#include <QFocusEvent>

#include "GUIFunction.h"
#include "KBQuickSearch.h"

bool FocusFromUser(const QFocusEvent* event)
{
    // Other reasons, such as the window becoming active again after the search closes, must not
    // open the search anew.
    const Qt::FocusReason reason = event->reason();
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

DVKBLineEdit::DVKBLineEdit(KBQuickSearch* ghost, QWidget* parent) : QLineEdit(parent), m_ghost(ghost)
{
    m_security.market = SH;
    setText(tr("Current stock"));
    setReadOnly(true);
}

void DVKBLineEdit::focusInEvent(QFocusEvent* event)
{
    if (!FocusFromUser(event) || !m_ghost)
        return;
    m_ghost->SetInputText(std::string());
    CenterWidget(this, m_ghost->Widget(), false);
    m_ghost->Exec();
    m_security = m_ghost->Selected();
    if (m_security.code.empty())
        return;
    QString prefix;
    if (m_security.market == SH)
        prefix = tr("SH ");
    else if (m_security.market == SZ)
        prefix = tr("SZ ");
    // Markets other than SH and SZ show the bare code.
    setText(prefix + StrToQStr(m_security.code));
}
