#pragma once
// The F10 page's row of item buttons, as the page sees it: the chart's item
// button group in the terminal, a row of plain buttons in tests.
// Threads: GUI thread only.

#include <functional>
#include <list>

#include <QString>

class QWidget;

class F10ItemButtonsAccess
{
public:
    virtual ~F10ItemButtonsAccess() = default;

    // The widget to place in the page; owned by the access object until the
    // page's splitter takes it as a child.
    virtual QWidget* Widget() = 0;
    // Removes every button, then adds one per title in list order.
    virtual void SetItems(const std::list<QString>& titles) = 0;
    virtual void Clear() = 0;
    // Called with the index of the button the user chooses (0 = first).
    virtual void SetChosenCallback(std::function<void(unsigned)> chosen) = 0;
};
