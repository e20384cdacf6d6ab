#pragma once
// Objects of subsystems still to come that the entry creates, registers and
// deletes; each named as the class that replaces it, each doing nothing yet.
// GUI thread.

#include <string>

#include "BrowserApplication.h"

// Stands in for the maintenance services' update checker: no update.
class DVUpdateChecker final
{
public:
    explicit DVUpdateChecker(const std::wstring&) {}
    bool HasNewerUpdater() const { return false; }
    void RunUpdater() {}
};

// Stand in for the trading connectors' cryptographic library loader.
inline bool LoadSealkit() { return true; }
inline void UnloadSealkit() {}
