#pragma once
// The dialogs the bond pages open: the code search, the bond's record shown
// read-only, and the yield calculator. BondDialogsImpl runs the real ones;
// the frame hands it to the pages, tests give a scripted double.
// Threads: GUI thread only; each call runs its dialog modally, centred over
// the parent.

#include <string>

#include "DVBondInfo.h"

class DVBond;
class QWidget;

class BondDialogs
{
public:
    virtual ~BondDialogs() = default;

    // The code the user entered (code page 936); false when cancelled.
    virtual bool AskCode(QWidget* parent, std::string& code) = 0;
    // The bond's record in the editor, read-only; nothing is read back.
    virtual void ShowRecord(QWidget* parent, const BondInfo_t& record) = 0;
    // The calculator for the bond; null is accepted (no bond yet).
    virtual void RunCalculator(QWidget* parent, DVBond* bond) = 0;
};
