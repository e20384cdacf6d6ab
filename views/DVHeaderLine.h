#pragma once
// The header row of the quote list: the translated column titles, the sort
// marker, and a click on a sortable title turned into ItemPressed_SIGNAL.
// Threads: GUI thread only.

#include "DVLineBase.h"

class QMouseEvent;

class DVHeaderLine final : public DVLineBase
{
    Q_OBJECT

public:
    static constexpr int NO_SORT = 0xFFFF;

    explicit DVHeaderLine(QWidget* paintWidget);
    ~DVHeaderLine() override;

    void Paint() override;
    // The kind's translated title; empty for an unknown kind.
    QString ColumnText(ShowItem_e kind) override;
    // The untranslated key; null for an unknown kind.
    static const char* TitleKey(ShowItem_e kind);

    void ResetSortMark();
    // True when the press lies in the header (consumed, even off a column);
    // a press outside is ignored.
    bool MousePress(QMouseEvent* event);

    int SortKind() const { return m_sortKind; }
    // True: the marker points down.
    bool SortMarkDown() const { return m_sortMark; }

signals:
    void ItemPressed_SIGNAL(DVLineBase::ShowItem_e kind);

private:
    int m_sortKind = NO_SORT;
    bool m_sortMark = true;
};
