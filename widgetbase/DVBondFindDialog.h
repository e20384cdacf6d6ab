#pragma once
// The bond page's code search. The field is emptied after Sure and Cancel,
// and the kept code at every show.
// Threads: GUI thread only.

#include <string>

#include "DVECDiag.h"

class QLineEdit;

class DVBondFindDialog final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVBondFindDialog(QWidget* parent);

    // The confirmed code in code page 936; empty until then.
    std::string Code() const { return m_code; }

public slots:
    void Confirm();
    void Cancel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_field = nullptr;
    std::string m_code;
};
