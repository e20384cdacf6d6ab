#pragma once
// The row of tool buttons above a conversation's input: one button per
// action added to the widget (QWidget::addAction), ordered by the action's
// data as an int, highest first, equal numbers in arrival order. Numbers of
// 1 and more stand left of a stretch, 0 and less right of it. A removed
// action's button goes; a hidden action's button hides. GUI thread only.
//
//   bar->addAction(boldAction);  // boldAction->setData(20): left of the stretch

#include <QList>
#include <QWidget>

class QAction;
class QActionEvent;
class QHBoxLayout;
class QToolButton;

class ChatFormatBar final : public QWidget
{
    Q_OBJECT

public:
    explicit ChatFormatBar(QWidget* parent = nullptr);

    // The index of the button of that action in the bar's order; -1 when none.
    int indexOfAction(QAction* action) const;

protected:
    void actionEvent(QActionEvent* event) override;

private:
    struct Entry
    {
        // Kept apart from the button's default action: the button drops it
        // when it hears of a removal, which may be before the bar does.
        QAction* action;
        int order;
        QToolButton* button;  // a child of the bar
    };

    QList<Entry> m_entries;  // highest number first
    QHBoxLayout* m_layout;
};
