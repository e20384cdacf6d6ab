#pragma once
// The bond pages' dialogs as the terminal shows them: the code search, the
// bond editor in view mode and the yield calculator, each created with the
// page as parent, centred over it, run modally and destroyed.
// GUI thread only.

#include "BondDialogs.h"

class BondDialogsImpl final : public BondDialogs
{
public:
    bool AskCode(QWidget* parent, std::string& code) override;
    void ShowRecord(QWidget* parent, const BondInfo_t& record) override;
    void RunCalculator(QWidget* parent, DVBond* bond) override;
};
