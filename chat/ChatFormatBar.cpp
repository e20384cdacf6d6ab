/*
 * Keeps a row of tool buttons in step with the widget's actions, driven by the action events Qt
 * sends. m_entries and the layout hold the buttons in the same order, but the layout has the
 * stretch as one extra item, so each insertion has to convert between the two indexes.
 */
#include "ChatFormatBar.h"

#include <QAction>
#include <QActionEvent>
#include <QHBoxLayout>
#include <QToolButton>

ChatFormatBar::ChatFormatBar(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int ChatFormatBar::indexOfAction(QAction* action) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].action == action)
            return i;
    return -1;
}

void ChatFormatBar::actionEvent(QActionEvent* event)
{
    QAction* action = event->action();
    switch (event->type()) {
    case QEvent::ActionAdded: {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setPopupMode(QToolButton::InstantPopup);
        // Read once, on arrival: changing the action's data later does not move its button. An
        // action without data counts as 0 and goes right of the stretch.
        const int order = action->data().toInt();
        int index = 0;
        while (index < m_entries.size() && m_entries[index].order >= order)
            ++index;
        // With 20, 10 and 0 present, another 10 passes both larger or equal entries and gets index
        // 2, the layout slot just before the stretch. A -5 gets index 3 and, counting the stretch,
        // slot 4.
        m_entries.insert(index, Entry{action, order, button});
        // The layout holds the buttons numbered 1 or more, the stretch, then
        // the rest: below 1 the stretch comes first.
        m_layout->insertWidget(order >= 1 ? index : index + 1, button);
        button->setVisible(action->isVisible());
        break;
    }
    case QEvent::ActionRemoved: {
        const int index = indexOfAction(action);
        if (index < 0)
            break;
        QToolButton* button = m_entries.takeAt(index).button;
        m_layout->removeWidget(button);
        // Later: the removal may come from inside the button's own click.
        button->hide();
        button->deleteLater();
        break;
    }
    case QEvent::ActionChanged: {
        const int index = indexOfAction(action);
        if (index >= 0)
            m_entries[index].button->setVisible(action->isVisible());
        break;
    }
    default:
        break;
    }
    QWidget::actionEvent(event);
}
