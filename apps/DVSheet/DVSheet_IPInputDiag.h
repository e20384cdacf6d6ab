#pragma once
// Asks for the form service's IPv4 address (template 207): the four-field
// address control, OK and Cancel. The address stays empty until OK confirms
// at least one non-blank field. GUI (application) thread only.

#include <string>

#include <QDialog>

class IPAddressEdit;
class QPushButton;

class DVSheet_IPInputDiag final : public QDialog
{
    Q_OBJECT

public:
    explicit DVSheet_IPInputDiag(QWidget* parent);

    // The confirmed address, dotted decimal in 8-bit text; empty after Cancel
    // or an all-blank OK.
    std::string Address() const { return m_address; }

    IPAddressEdit* AddressControl() const { return m_addressControl; }

private:
    void onOK();

    IPAddressEdit* m_addressControl = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::string m_address;
};
