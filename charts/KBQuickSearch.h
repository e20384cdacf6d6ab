#pragma once
// What the security fields need of the keyboard quick search: set the typed
// text, run it modally, read the choice (market 0 and an empty code when
// nothing was chosen), and the window to place over the field.
// Threads: GUI thread only.

#include <string>

#include "SecurityID_t.h"

class QWidget;

class KBQuickSearch
{
public:
    virtual ~KBQuickSearch() = default;
    virtual void SetInputText(const std::string& text) = 0;
    // Runs modally; clears the previous choice first.
    virtual int Exec() = 0;
    virtual SecurityID_t Selected() const = 0;
    virtual QWidget* Widget() = 0;
};
