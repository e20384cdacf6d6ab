#pragma once
// A colour swatch: shows its colour and the colour's name; a click opens the
// colour dialog. Each drawer library has its own copy (hidden visibility
// keeps the two apart when both are loaded). GUI thread only.

#include <QColor>
#include <QLabel>
#include <QPalette>

class ColorLabel final : public QLabel
{
public:
    explicit ColorLabel(QWidget* parent = nullptr);

    void SetColor(const QColor& color);
    QColor Color() const { return m_color; }
    // White, no text, the palette it was built with.
    void Reset();

protected:
    // Any button: the colour dialog from black; a cancelled one changes nothing.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor m_color;
    QPalette m_initialPalette;
};
