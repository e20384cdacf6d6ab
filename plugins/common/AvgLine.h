#pragma once
// One moving-average line of the chart plug-ins: its period, pen colour and
// legend name. Plain value; any thread.

#include <QColor>
#include <QString>

struct AvgLine
{
    int days = 0;       // the period: bars averaged
    QColor color;       // invalid until loaded or set
    QString name;       // by default "MA" and the period

    bool operator==(const AvgLine& other) const
    {
        return days == other.days && color == other.color && name == other.name;
    }
    bool operator!=(const AvgLine& other) const { return !(*this == other); }
};
