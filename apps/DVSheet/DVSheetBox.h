#pragma once
// The add-in's message boxes: no owner window, one OK button, modal, on the
// application thread. Tests and a host without a user replace what a box
// does through the hook.
//
//   DVSheetBox::Show(QStringLiteral("出错"), QStringLiteral("连接数据库失败！"));
//   DVSheetBox::Scope boxes([&](const QString& title, const QString& text) { seen.push_back(text); });
//
// Threads: the application thread only.

#include <functional>

class QString;

namespace DVSheetBox {

using Hook = std::function<void(const QString& title, const QString& text)>;

// Through the hook set; else, with DV_TEST_BOX_LOG naming a file, a line
// "<title>\t<text>" appended to it; else a QMessageBox with the OK button.
void Show(const QString& title, const QString& text);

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

} // namespace DVSheetBox
