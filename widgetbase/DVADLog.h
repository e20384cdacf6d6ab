#pragma once
// The log page the main window keeps for each name that other programs log
// under, and the page of the relay and the simulator windows.
//
// Threads: as EWNormalLogPage.

#include "EWNormalLogPage.h"

class DVADLog final : public EWNormalLogPage
{
    Q_OBJECT

public:
    explicit DVADLog(QWidget* parent);
    ~DVADLog() override;
};
