/*
 * Shows an information box, or hands its texts to a hook kept in one static.
 */
#include "ViewInfoBox.h"

#include <QMessageBox>

namespace ViewInfoBox {
namespace {

Hook& current()
{
    // Built on first use, so a hook can be set even during static initialisation.
    static Hook hook;
    return hook;
}

} // namespace

void Show(QWidget* parent, const QString& title, const QString& text)
{
    if (current()) {
        current()(parent, title, text);
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Yes);
}

Hook SetHook(Hook hook)
{
    Hook old = std::move(current());
    current() = std::move(hook);
    return old;
}

} // namespace ViewInfoBox
