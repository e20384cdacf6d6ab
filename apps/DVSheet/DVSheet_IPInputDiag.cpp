/*
 * Lays out a small modal form in dialog units and turns the typed fields into an address text. The
 * caller reads the address after the dialog closes, and an empty one means there is nothing to do.
 */
#include "DVSheet_IPInputDiag.h"

#include <QPushButton>

#include "DialogUnits.h"
#include "IPAddressEdit.h"

DVSheet_IPInputDiag::DVSheet_IPInputDiag(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("IP地址输入"));
    const DialogUnits du(font());
    setFixedSize(du.Size(120, 52));
    m_addressControl = new IPAddressEdit(this);
    m_addressControl->setObjectName(QStringLiteral("202"));
    m_addressControl->setGeometry(du.Rect(10, 9, 100, 15));
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(du.Rect(4, 32, 50, 14));
    // Makes Enter confirm the address while the focus is in the address control.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setGeometry(du.Rect(65, 32, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &DVSheet_IPInputDiag::onOK);
    // Goes straight to reject, past onOK, so typed fields never reach m_address.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_addressControl->setFocus();
}

void DVSheet_IPInputDiag::onOK()
{
    // All fields blank: the address stays as it was, and the caller does nothing.
    if (m_addressControl->FilledCount() > 0)
        m_address = AddressOfFields(m_addressControl->Fields());
    // Closes the dialog, so the address has to be stored before this call.
    accept();
}
