/*
 * Gives a widget a solid background through its palette, which can be changed later with
 * SetBackColor.
 */
#include "DVDynPage.h"

#include <QPalette>

#include "QuoteViewStyles.h"

DVDynPage::DVDynPage(QWidget* parent) : QWidget(parent)
{
    SetBackColor(ViewConstants::PageBackColour());
    setFocusPolicy(Qt::StrongFocus);
}

DVDynPage::~DVDynPage() = default;

void DVDynPage::SetBackColor(QColor colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    // Without this a child widget would not paint its own Window colour.
    setAutoFillBackground(true);
}
