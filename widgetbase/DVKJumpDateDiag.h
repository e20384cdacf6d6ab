#pragma once
// The K-line jump date question (yyyymmdd); the caller checks the date.
// Threads: GUI thread only.

#include "DVECDiag.h"

class QLineEdit;

class DVKJumpDateDiag final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVKJumpDateDiag(QWidget* parent);

    // The confirmed number, 0 until then and when the field held none.
    int Date() const { return m_date; }
    void ClearDate() { m_date = 0; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_field = nullptr;
    int m_date = 0;
};
