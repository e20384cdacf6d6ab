#pragma once
// The message box an action shows, answered with OK from the event loop:
// its text, title and whether it was critical or informational. Found among
// the top-level windows, so it works while another dialog runs modally.
// With waitMs the box may come later (a server's answer): events run until
// it came or the time is up. GUI thread only.

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "WidgetTestSupport.h"

namespace DialogBoxes {

struct SeenBox
{
    bool shown = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
};

inline SeenBox BoxOf(const std::function<void()>& action, int waitMs = 0)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&seen, &poll] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            poll.stop();
            seen.shown = true;
            seen.text = box->text();
            seen.icon = box->icon();
            seen.title = box->windowTitle();
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
            return;
        }
    });
    poll.start();
    action();
    if (waitMs > 0)
        WidgetTestSupport::WaitUntil([&seen] { return seen.shown; }, waitMs);
    return seen;
}

} // namespace DialogBoxes
