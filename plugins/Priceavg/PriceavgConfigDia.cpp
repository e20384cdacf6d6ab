/*
 * Fits the shared settings dialog to the price drawer: ten rows, each a PriceavgInputLine.
 */
#include "PriceavgConfigDia.h"

namespace {

AvgInputLine* makePriceRow(QWidget* parent)
{
    return new PriceavgInputLine(parent);
}

} // namespace

PriceavgConfigDia::PriceavgConfigDia() : AvgConfigDia(ROWS, QStringLiteral("均线条数(1-10):"), &makePriceRow) {}
