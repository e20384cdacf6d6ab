/*
 * Gathers stateless helpers for the chat windows: fitting a rectangle to the screen, filling a
 * menu from a node, converting integer lists and showing a message box. Each works only on its
 * arguments and what Qt or the node reports.
 */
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
    // Each move keeps the size, so a later one can undo an earlier one. In an area from 0 to 999,
    // a rectangle 1200 wide at -50 first goes to left 0, then its right edge goes from 1199 to
    // 999, leaving left at -200.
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
    const QList<QAction*> actions = node->actions();
    for (QAction* action : actions) {
        if (action == nullptr)
            menu->addSeparator();
        else
            menu->addAction(action);
    }
    if (QAction* defaultAction = node->defaultAction())
        menu->setDefaultAction(defaultAction);
}

QList<int> toIntList(const QStringList& texts)
{
    QList<int> numbers;
    numbers.reserve(texts.size());
    // A text that is no number still adds a 0, so the positions of the others do not shift.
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
    // When the log takes the text, no box opens; otherwise the call blocks until the user closes
    // it.
    if (ProgramEntry::LogTestBox(QString(), text))
        return;
    if (critical)
        QMessageBox::critical(parent, QString(), text, QMessageBox::Ok);
    else
        QMessageBox::information(parent, QString(), text, QMessageBox::Ok);
}
