#pragma once
// "Check advice": the date range of a history query, or every advice with
// "check all" (then both dates are empty texts). Dates before 2009-01-01 are
// refused; a begin after the end is the server's business. ExitCode() 0
// after an accepted Sure. GUI thread only.

#include "DVECDiag.h"

class QCheckBox;
class QDateEdit;

class DVAdviceSelDia final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVAdviceSelDia(QWidget* parent);

    // "yyyy-MM-dd", or empty with "check all".
    QString BeginDate() const;
    QString EndDate() const;

    QDateEdit* BeginField() const { return m_begin; }
    QDateEdit* EndField() const { return m_end; }
    QCheckBox* CheckAllBox() const { return m_checkAll; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();
    void CheckBChanged_SLOT(int state);

private:
    QDateEdit* m_begin;
    QDateEdit* m_end;
    QCheckBox* m_checkAll;
};
