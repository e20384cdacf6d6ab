#include "ChatSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

#include "INode.h"
#include "ProgramEntry.h"

QRect clampToDesktop(const QRect& rect, const QRect& available)
{
    QRect r = rect;
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.top() < available.top())
        r.moveTop(available.top());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    return r;
}

QRect clampToDesktop(const QRect& rect)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen == nullptr ? rect : clampToDesktop(rect, screen->availableGeometry());
}

void fillNodeMenu(QMenu* menu, INode* node)
{
    if (menu == nullptr || node == nullptr)
        return;
    fillNodeMenu(menu, node->actions(), node->defaultAction());
}

void fillNodeMenu(QMenu* menu, const QList<QAction*>& actions, QAction* defaultAction)
{
    if (menu == nullptr)
        return;
    for (QAction* action : actions) {
        if (action == nullptr)
            menu->addSeparator();
        else
            menu->addAction(action);
    }
    if (defaultAction != nullptr)
        menu->setDefaultAction(defaultAction);
}

QList<int> toIntList(const QStringList& texts)
{
    QList<int> numbers;
    numbers.reserve(texts.size());
    for (const QString& text : texts)
        numbers << text.toInt(nullptr, 10);
    return numbers;
}

QStringList toStringList(const QList<int>& numbers)
{
    QStringList texts;
    texts.reserve(numbers.size());
    for (int number : numbers)
        texts << QString::number(number);
    return texts;
}

void showChatBox(QWidget* parent, bool critical, const QString& text)
{
    if (ProgramEntry::LogTestBox(QString(), text))
        return;
    // Plain text: the texts quote addresses, which may come from a peer.
    QMessageBox box(critical ? QMessageBox::Critical : QMessageBox::Information, QString(), text, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
