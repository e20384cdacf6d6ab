#pragma once
// The chart's painted F10 item bar behind the F10 page's button access: what
// the terminal gives the page (tests give plain buttons).
// Threads: GUI thread only.

#include <functional>
#include <list>

#include <QMetaObject>
#include <QString>

#include "F10ItemButtonsAccess.h"

class DVF10ItemButtonGroup;

class DVF10ItemButtons final : public F10ItemButtonsAccess
{
public:
    DVF10ItemButtons();
    // The bar is deleted here only while no page has taken it as a child.
    ~DVF10ItemButtons() override;

    QWidget* Widget() override;
    void SetItems(const std::list<QString>& titles) override;
    void Clear() override;
    void SetChosenCallback(std::function<void(unsigned)> chosen) override;

    DVF10ItemButtonGroup* Group() const { return m_group; }

private:
    DVF10ItemButtonGroup* m_group;
    std::function<void(unsigned)> m_chosen;
    QMetaObject::Connection m_changed;
};
