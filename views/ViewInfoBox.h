#pragma once
// The one way the quote views tell the user something in a box: an
// information box with a single Yes button, through a hook that tests (and a
// host without a screen) replace.
//
//   ViewInfoBox::Show(this, tr("Info"), tr("Bond not found!"));
//
//   ViewInfoBox::Scope scope([&](QWidget*, const QString&, const QString& text) { seen = text; });
//
// Threads: GUI thread only.

#include <functional>

class QString;
class QWidget;

namespace ViewInfoBox {

using Hook = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Through the hook set, else QMessageBox::information with the Yes button.
void Show(QWidget* parent, const QString& title, const QString& text);

// Replaces the hook (an empty one restores the box); returns the old one.
Hook SetHook(Hook hook);

// A hook for the life of the object, the old one restored after it.
class Scope final
{
public:
    explicit Scope(Hook hook) : m_old(SetHook(std::move(hook))) {}
    ~Scope() { SetHook(std::move(m_old)); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Hook m_old;
};

} // namespace ViewInfoBox
