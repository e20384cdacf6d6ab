#pragma once
// The loaded drawers of one interface grouped by category: category names in
// UTF-16 order, each list in the host's key order. It owns none of the
// objects (their plug-in loaders do) and is valid only until the next load or
// unload. GUI thread only.

#include <map>

#include <QList>
#include <QString>

class QObject;

using DrawerTree = std::map<QString, QList<QObject*>>;
