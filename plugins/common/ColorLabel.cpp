/*
 * Keeps a colour and shows it as the label's own background, with the colour's name as text, and
 * lets a click replace it.
 */
#include "ColorLabel.h"

#include <QColorDialog>

ColorLabel::ColorLabel(QWidget* parent) : QLabel(parent), m_color(Qt::white)
{
    setText(QStringLiteral("选择颜色"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Must be saved before the first SetColor, which replaces the palette that Reset brings back.
    m_initialPalette = palette();
}

void ColorLabel::SetColor(const QColor& color)
{
    m_color = color;
    setText(color.name());
    setPalette(QPalette(color));
    setAutoFillBackground(true);
}

void ColorLabel::Reset()
{
    m_color = Qt::white;
    setText(QString());
    setPalette(m_initialPalette);
    setAutoFillBackground(true);
}

void ColorLabel::mousePressEvent(QMouseEvent*)
{
    const QColor chosen = QColorDialog::getColor(Qt::black, this);
    if (chosen.isValid())
        SetColor(chosen);
}
