#pragma once
// DrawerKey names a drawer everywhere in the charts: (category, drawer name),
// ordered by category, then name, each by UTF-16 code units (QString's
// operator<). The empty key (two null strings) means no drawer.

#include <utility>

#include <QString>

using DrawerKey = std::pair<QString, QString>;
