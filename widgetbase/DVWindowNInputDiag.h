#pragma once
// The outside messenger's window name question.
// Threads: GUI thread only.

#include <string>

#include "DVECDiag.h"

class QLineEdit;

class DVWindowNInputDiag final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVWindowNInputDiag(QWidget* parent);

    // Stores the name and shows it when it is not empty.
    void SetWindowName(const std::wstring& name);
    std::wstring WindowName() const { return m_windowName; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_field = nullptr;
    std::wstring m_windowName;
};
