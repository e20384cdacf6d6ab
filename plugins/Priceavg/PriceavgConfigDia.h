#pragma once
// The price drawer's settings dialog: ten rows. GUI thread only.

#include "AvgConfigDia.h"

class PriceavgInputLine final : public AvgInputLine
{
    Q_OBJECT

public:
    using AvgInputLine::AvgInputLine;
};

class PriceavgConfigDia final : public AvgConfigDia
{
    Q_OBJECT

public:
    static constexpr int ROWS = 10;
    PriceavgConfigDia();
};
