#pragma once
// The arithmetic of the bond chart, apart from the widget: the yield scale
// and its grid, and the term scale that puts the remaining days of a bond on
// the horizontal axis. Pure functions; any thread.
//
//   BondYieldScale scale;                    // the page's, kept between paints
//   scale.Compute(largestYield, height);     // <= 0 keeps the previous scale
//   double y = (height - 20) - yield * scale.pixelsPerUnit;

struct BondYieldScale
{
    double pixelsPerUnit = 0;
    double step = 0;
    int gridCount = 0;

    // From the largest yield of the last paint and the page height. A largest
    // yield not above 0 or not finite keeps everything; a grid is kept when no
    // step of the 20 passes spaces its values at least 20 pixels apart.
    void Compute(double largestYield, int height);
};

// The fraction of the plot width for a bond this many days from maturity:
// 182 days at 0.1, a year at 0.2, then 3, 5, 7, 10, 15, 20 and 30 years at
// 0.3 to 0.9. Matured bonds (negative days) fall left of the yield axis.
double BondTermFraction(double days);
