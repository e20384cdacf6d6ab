#pragma once
// An empty coloured spacer of the page layouts.
// Threads: GUI thread only.

#include "DVDynPage.h"

class DVMargin final : public DVDynPage
{
public:
    explicit DVMargin(QWidget* parent);
    DVMargin(QColor colour, QWidget* parent);
    // A fixed size of width x height.
    DVMargin(int width, int height, QColor colour, QWidget* parent);
};
