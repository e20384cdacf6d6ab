#pragma once
// The message box an action shows, answered with OK from the event loop:
// its text and whether it was critical or informational. GUI thread only.

#include <functional>

#include <QMessageBox>
#include <QString>

#include "WidgetTestSupport.h"

namespace DialogBoxes {

struct SeenBox
{
    bool shown = false;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
};

inline SeenBox BoxOf(const std::function<void()>& action)
{
    SeenBox seen;
    WidgetTestSupport::ModalAnswer answer([&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return;
        seen.shown = true;
        seen.text = box->text();
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
    });
    action();
    return seen;
}

} // namespace DialogBoxes
