/*
 * Looks up the link under the mouse to choose the cursor and, on release, the target to open.
 */
#include "HyperTextEdit.h"

#include <QMouseEvent>

#include "ChatSettings.h"

HyperTextEdit::HyperTextEdit(QWidget* parent) : QTextEdit(parent)
{
    // The viewport gets the mouse: moves without a button come only to it.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void HyperTextEdit::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    // Set after the base handler has run, so this choice is the one that stays; an empty anchor
    // means no link.
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void HyperTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QString anchor = anchorAt(event->pos());
    if (!anchor.isEmpty())
        openWithShell(anchor);
}
