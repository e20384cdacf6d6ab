/*
 * The other two constructors delegate to the colour one, which sets the background; the sized one
 * then fixes its size.
 */
#include "DVMargin.h"

#include "QuoteViewStyles.h"

DVMargin::DVMargin(QWidget* parent) : DVMargin(ViewConstants::MarginBackColour(), parent) {}

DVMargin::DVMargin(QColor colour, QWidget* parent) : DVDynPage(parent)
{
    SetBackColor(colour);
}

DVMargin::DVMargin(int width, int height, QColor colour, QWidget* parent) : DVMargin(colour, parent)
{
    setFixedSize(width, height);
}
