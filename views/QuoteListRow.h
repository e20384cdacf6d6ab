#pragma once
// One entry of a shown quote list window, and the name under which a
// security identifier travels in signals and slots. Plain values; any thread.

#include <QMetaType>

#include "SecurityID_t.h"

using SecurityID_s = SecurityID_t;
Q_DECLARE_METATYPE(SecurityID_s)

struct QuoteListRow
{
    int serial = 0;  // 1-based place in the whole sorted block
    SecurityID_t id;
};
