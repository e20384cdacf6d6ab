#pragma once
// Colours, sizes and flags of the widgets of this library, in one place, so no
// paint or layout routine carries a literal of its own.

#include <QColor>
#include <QSize>
#include <Qt>

namespace ViewConstants {

// Log pages: the page behind the view, and the view's paper and ink.
inline QColor LogPageBackground() { return QColor(230, 230, 230); }
inline QColor LogViewBase() { return QColor(255, 255, 255); }
inline QColor LogViewText() { return QColor(0, 0, 0); }
constexpr int LOG_VIEW_POINT_SIZE = 11;

// Fixed sizes of the small windows (width x height).
constexpr QSize BUSY_BOX_SIZE(130, 40);
constexpr QSize DOWNLOAD_DIALOG_SIZE(210, 80);
constexpr QSize SMALL_INPUT_SIZE(160, 50);
constexpr QSize IP_INPUT_SIZE(180, 50);

// The progress windows: a drawer-style dialog without a close button, since
// this platform has no system menu whose Close item could be greyed.
constexpr Qt::WindowFlags PROGRESS_WINDOW_FLAGS =
    Qt::Drawer | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

} // namespace ViewConstants
