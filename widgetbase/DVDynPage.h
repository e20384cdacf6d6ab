#pragma once
// The plain widget every page and panel of the quote views and charts derives
// from: a black, auto-filled background and strong keyboard focus.
// Threads: GUI thread only.

#include <QColor>
#include <QWidget>

class DVDynPage : public QWidget
{
public:
    explicit DVDynPage(QWidget* parent);
    ~DVDynPage() override;

    // The Window role of the palette, filled automatically.
    void SetBackColor(QColor colour);
};
