#pragma once
// Small helpers the chat windows share: keeping a restored window on the
// desktop, a context menu from a node, and integer lists (splitter sizes)
// as text lists for the settings. No state; GUI thread.

#include <QList>
#include <QRect>
#include <QStringList>

class INode;
class QMenu;
class QString;
class QWidget;

// Moves rect, keeping its size, into available: left, then right, then top,
// then bottom, so a rectangle larger than the area ends on its right or
// bottom edge.
QRect clampToDesktop(const QRect& rect, const QRect& available);
// The same against the primary screen's available geometry (the desktop
// without panels); unchanged without a screen.
QRect clampToDesktop(const QRect& rect);

// Appends the node's actions in order, a null one as a separator, and makes
// its default action the menu's default. Null arguments add nothing.
void fillNodeMenu(QMenu* menu, INode* node);

// The dialogs' result and check boxes: empty title, one OK button,
// critical or informational; through the test box log first.
void showChatBox(QWidget* parent, bool critical, const QString& text);

// Each text read as a decimal integer, 0 for one that is not.
QList<int> toIntList(const QStringList& texts);
QStringList toStringList(const QList<int>& numbers);
