/*
 * Draws one left-aligned line of text and asks for a repaint whenever the text or its colour
 * changes. The security is read only while it is being set, so a later change of its name needs
 * another SetSecurity.
 */
#include "DVTitle.h"

#include <QPainter>

#include "DVSecurity.h"
#include "GUIFunction.h"
#include "QuoteViewStyles.h"

namespace {

constexpr int MIN_WIDTH = 10;
constexpr int MIN_HEIGHT = 12;
constexpr int TEXT_INDENT = 10;

} // namespace

DVTitle::DVTitle(QWidget* parent) : DVDynPage(parent), m_colour(ViewConstants::TitleStripColour()) {}

DVTitle::DVTitle(DVSecurity* security, QWidget* parent) : DVTitle(parent)
{
    if (security)
        SetSecurity(security);
}

void DVTitle::SetSecurity(DVSecurity* security)
{
    m_text = security ? StrToQStr(security->GetCode()) + QLatin1Char(' ') + WStrToQStr(security->GetName())
                      : QString();
    update();
}

void DVTitle::SetTextColor(QColor colour)
{
    m_colour = colour;
    update();
}

void DVTitle::paintEvent(QPaintEvent*)
{
    // A strip up to 10 pixels wide or 12 high stays blank; 11 by 13 is the smallest that draws.
    if (frameGeometry().width() <= MIN_WIDTH || height() <= MIN_HEIGHT)
        return;
    QPainter painter(this);
    painter.setFont(ViewConstants::TitleStripFont());
    painter.setPen(m_colour);
    painter.drawText(QRect(TEXT_INDENT, 0, width() - TEXT_INDENT, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_text);
}
