#pragma once
// One item of a chart pane's title line: a text in its own colour and font.
// A plain value: any thread, no sharing.

#include <QColor>
#include <QFont>
#include <QString>

struct PaneTitle
{
    PaneTitle() = default;
    ~PaneTitle() = default;
    PaneTitle(const PaneTitle&) = default;
    PaneTitle& operator=(const PaneTitle&) = default;

    QString text;
    QColor colour;  // invalid until the pane sets it
    QFont font;
};
