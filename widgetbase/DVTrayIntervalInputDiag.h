#pragma once
// The tray interval question, a whole number. An empty field keeps the dialog
// open: there is no number to confirm.
// Threads: GUI thread only.

#include "DVECDiag.h"

class QLineEdit;

class DVTrayIntervalInputDiag final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVTrayIntervalInputDiag(QWidget* parent);

    // Stores the interval and shows it.
    void SetInterval(int interval);
    int Interval() const { return m_interval; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_field = nullptr;
    int m_interval = 0;
};
