#pragma once
// Dialog units of a font as a dialog template means them: a horizontal unit
// is a quarter of the font's average character width, a vertical one an
// eighth of its height, so a template keeps its proportions in any font.
// Any thread (pure arithmetic over the metrics).
//
//   const DialogUnits du(dialog.font());
//   button->setGeometry(du.Rect(215, 163, 50, 14));

#include <QRect>
#include <QSize>

class QFont;

class DialogUnits final
{
public:
    // The average width is that of the 52 Latin letters, rounded.
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseWidth, int baseHeight) : m_baseWidth(baseWidth), m_baseHeight(baseHeight) {}

    int BaseWidth() const { return m_baseWidth; }
    int BaseHeight() const { return m_baseHeight; }
    // Rounded to the nearest pixel.
    int X(int units) const { return roundedRatio(units * m_baseWidth, 4); }
    int Y(int units) const { return roundedRatio(units * m_baseHeight, 8); }
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    QRect Rect(int x, int y, int width, int height) const { return {X(x), Y(y), X(width), Y(height)}; }

private:
    static int roundedRatio(int value, int divisor)
    {
        return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
    }

    int m_baseWidth = 0;
    int m_baseHeight = 0;
};
