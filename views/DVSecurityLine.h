#pragma once
// A data row of the quote list: one security's values, coloured by the
// up/down rule, the selection, and changed cells lit for two seconds. The
// row reads its security's record once per paint, so one paint never mixes
// two updates.
// Threads: GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>

#include "DVLineBase.h"

class DVSecurity;
struct QuoteCellSource;

class DVSecurityLine final : public DVLineBase
{
public:
    // Whole seconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    explicit DVSecurityLine(QWidget* paintWidget);
    ~DVSecurityLine() override;

    void Paint() override;
    QString ColumnText(ShowItem_e kind) override;
    QColor UpDownColour(ShowItem_e kind);

    // Not owned (the pool keeps it); null empties the row.
    void SetSecurity(DVSecurity* security);
    DVSecurity* Security() const { return m_security; }
    void SetSelected(bool selected);
    bool Selected() const { return m_selected; }
    void SetSerial(int serial);
    int Serial() const { return m_serial; }
    void SetClock(Clock clock);

    // The translated unit of 10,000.
    static QString Wan();
    // The cells' texts as the last Paint drew them, left to right; empty
    // when it drew none (no security).
    const std::vector<QString>& PaintedTexts() const { return m_painted; }

private:
    QString textOf(const QuoteCellSource& source, ShowItem_e kind) const;

    bool m_selected = false;
    bool m_fresh = false;
    QColor m_selectionColour;
    QColor m_selectionLineColour;
    int m_serial = 0;
    QColor m_changeColour;
    std::map<ShowItem_e, QString> m_lastTexts;
    std::vector<QString> m_painted;
    int m_hold;
    std::map<ShowItem_e, int64_t> m_changeTimes;
    // The text each cell last showed and what was fitted of it: a text,
    // font, width and resolution seen before is not measured again.
    struct Fit
    {
        QString text;
        QFont font;
        double width = 0;
        int dpi = 0;  // 0: nothing fitted yet
        QString shown;
        bool cut = false;   // the cell's tool tip shows the whole text
        double side = 0;    // the gap kept on each side
    };
    std::map<ShowItem_e, Fit> m_fits;
    DVSecurity* m_security = nullptr;
    Clock m_clock;
};
