#pragma once
// The simulator's start-time question: "hh-mm" into minutes of the day.
// Threads: GUI thread only.

#include <optional>
#include <string>

#include "DVECDiag.h"

class QLineEdit;

class VSStartTimeInputDiag final : public DVECDiag
{
    Q_OBJECT

public:
    explicit VSStartTimeInputDiag(QWidget* parent);

    // Minutes of the day; 0 until confirmed, and for a time outside 9:00 to
    // 15:60 or one that does not read.
    int StartTime() const { return m_startTime; }

    // The rule of Sure for an "hh-mm" text; empty without a "-".
    static std::optional<int> StartTimeOf(const std::string& text);

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_field = nullptr;
    int m_startTime = 0;
};
