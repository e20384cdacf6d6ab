/*
 * Measures a font once and keeps the two base sizes that the conversions multiply by.
 */
#include "DialogUnits.h"

#include <QFontMetrics>
#include <QString>

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width, so adding 1 before halving rounds it: 390 gives 15,
    // then 8.
    m_baseWidth = (letters / 26 + 1) / 2;
    m_baseHeight = metrics.height();
}
