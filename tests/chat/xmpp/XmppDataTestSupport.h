#pragma once
// What the data-layer tests share: GoogleTest prints a QString as its text.

#include <ostream>

#include <QString>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
