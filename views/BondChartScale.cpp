#include "BondChartScale.h"

#include <cmath>
#include <limits>

#include "BondPageConstants.h"

namespace {

constexpr double MIN_GRID_SPACING = 20;
constexpr int STEP_PASSES = 20;

} // namespace

void BondYieldScale::Compute(double largestYield, int height)
{
    using namespace BondPageConstants;
    const double avail = height - TOP_FREE - BOTTOM_MARGIN;
    if (!(largestYield > 0) || !std::isfinite(largestYield))
        return;
    pixelsPerUnit = largestYield > 0.001 ? avail / largestYield : 1000;
    double candidates[] = {0.001, 0.002, 0.0025, 0.005};
    for (int pass = 0; pass < STEP_PASSES; ++pass) {
        for (double s : candidates) {
            const int n = static_cast<int>(largestYield / s);
            const double spacing = n == 0 ? std::numeric_limits<double>::infinity() : avail / n;
            if (spacing >= MIN_GRID_SPACING) {
                step = s;
                gridCount = static_cast<int>(largestYield / s + 1);
                return;
            }
        }
        for (double& s : candidates)
            s *= 10;
    }
}

double BondTermFraction(double d)
{
    if (d > 10950)
        return 0.9 + (d - 10950) / (1000.0 * 365);
    if (d > 7300)
        return 0.8 + (d - 7300) / 36500;
    if (d > 5475)
        return 0.7 + (d - 5475) / 18250;
    if (d > 3650)
        return 0.6 + (d - 3650) / 18250;
    if (d > 2555)
        return 0.5 + (d - 2555) / 10950;
    if (d > 1825)
        return 0.4 + (d - 1825) / 7300;
    if (d > 1095)
        return 0.3 + (d - 1095) / 7300;
    if (d > 365)
        return 0.2 + (d - 365) / 7300;
    if (d > 182)
        return 0.1 + (d - 182) / 1820;
    return d / 1820;
}
