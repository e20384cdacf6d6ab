/*
 * Ties one window action to the same action of whichever page is current. Triggers go from the
 * root to the page's action, and state comes back through changed() of the actions given to
 * addChild(). updateCurrent() changes the page and copies the state at once, without waiting for a
 * signal.
 */
#include "WebActionMapper.h"

#include <QAction>

WebActionMapper::WebActionMapper(QAction* root, QWebPage::WebAction webAction, QObject* parent)
    : QObject(parent), m_root(root), m_webAction(webAction)
{
    if (m_root == nullptr)
        return;
    connect(m_root, &QAction::triggered, this, &WebActionMapper::rootTriggered);
    connect(m_root, &QObject::destroyed, this, &WebActionMapper::rootDestroyed);
    m_root->setEnabled(false);
}

void WebActionMapper::rootDestroyed()
{
    // The pointer is a plain one, so it is cleared here; the other methods test it before use.
    m_root = nullptr;
}

void WebActionMapper::currentDestroyed()
{
    updateCurrent(nullptr);
}

void WebActionMapper::addChild(QAction* action)
{
    if (action == nullptr)
        return;
    connect(action, &QAction::changed, this, &WebActionMapper::childChanged);
}

void WebActionMapper::childChanged()
{
    auto* source = qobject_cast<QAction*>(sender());
    if (source == nullptr || m_root == nullptr || m_currentParent.isNull())
        return;
    // Only the current page's action speaks for the root.
    if (source->parent() != m_currentParent.data())
        return;
    m_root->setChecked(source->isChecked());
    m_root->setEnabled(source->isEnabled());
}

void WebActionMapper::rootTriggered()
{
    if (m_currentParent.isNull())
        return;
    if (QAction* action = m_currentParent->action(m_webAction))
        action->trigger();
}

void WebActionMapper::updateCurrent(QWebPage* page)
{
    // Otherwise the old page, destroyed later, would clear the state shown for the new one, and
    // setting the same page twice would connect it twice.
    if (!m_currentParent.isNull())
        disconnect(m_currentParent.data(), &QObject::destroyed, this, &WebActionMapper::currentDestroyed);
    m_currentParent = page;
    if (m_root == nullptr)
        return;
    QAction* source = page != nullptr ? page->action(m_webAction) : nullptr;
    if (source == nullptr) {
        // A page without the action leaves nothing to trigger: no stale state.
        m_root->setEnabled(false);
        m_root->setChecked(false);
        return;
    }
    connect(page, &QObject::destroyed, this, &WebActionMapper::currentDestroyed);
    m_root->setChecked(source->isChecked());
    m_root->setEnabled(source->isEnabled());
}
