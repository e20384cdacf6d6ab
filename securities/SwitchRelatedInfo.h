#pragma once
// The fixed entry that stands in the security lists like a security and means
// "switch to the related instrument": market 2, code "30". The stock
// general-information holder enters it into its identity map and its tables 1
// and 2. An inline constant, built before any static object of a unit that
// includes it; read only.

#include "GeneralInfo.h"

inline const GeneralInfo SwitchRelatedInfo("30", L"切换关联品种");
// The name the reference-data holders know it by.
inline const GeneralInfo& DVMenuItemDef = SwitchRelatedInfo;
