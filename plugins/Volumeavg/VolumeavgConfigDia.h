#pragma once
// The volume drawer's settings dialog: five rows. GUI thread only.

#include "AvgConfigDia.h"

class VolumeavgInputLine final : public AvgInputLine
{
    Q_OBJECT

public:
    using AvgInputLine::AvgInputLine;
};

class VolumeavgConfigDia final : public AvgConfigDia
{
    Q_OBJECT

public:
    static constexpr int ROWS = 5;
    VolumeavgConfigDia();
};
