/*
 * Acts on whatever modal dialog is on top at the moment of the call and keeps nothing between
 * calls. RunDialogVerb gets its target from ActiveDialog, then tries the verbs one after another.
 * Reading verbs print straight from the widgets, with printTexts walking nested containers. Acting
 * verbs go through fieldsOf and typeInto for typing, or through itemAt and sendMouse for the tree,
 * so that the dialog's own handlers react to ordinary Qt events. A verb with an unfitting number
 * of words passes its branch by and moves on towards the unknown-verb error.
 */
#include "SheetHostDialogs.h"

#include <ostream>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace sheethost {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str(), static_cast<int>(text.size())); }
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The four-field address control shows as one line; its parts are not listed.
bool isAddressControl(const QWidget* widget) { return qstrcmp(widget->metaObject()->className(), "IPAddressEdit") == 0; }

// Two spaces of indent stand for one level. printTexts starts at depth 1, so a top-level item is
// indented by two spaces and its child by four, below the unindented "tree:" line.
void printTreeItem(std::ostream& out, QTreeWidgetItem* item, int depth)
{
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << utf8(item->text(0))
        << (item->font(0).bold() ? " [bold]" : "") << "\n";
    for (int i = 0; i < item->childCount(); ++i)
        printTreeItem(out, item->child(i), depth + 1);
}

// Goes through Qt's child list and prints a recognised widget without looking inside it; any other
// widget counts as a container and is descended into. Visibility is not tested, so hidden widgets
// are printed as well.
void printTexts(std::ostream& out, QWidget* parent)
{
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Layouts and other non-widgets give null here. A child that is a window of its own is
        // skipped, since its texts do not belong to this dialog.
        if (widget == nullptr || widget->isWindow())
            continue;
        if (isAddressControl(widget)) {
            QStringList fields;
            for (auto* field : widget->findChildren<QLineEdit*>())
                fields << field->text();
            out << "address: " << utf8(fields.join(QLatin1Char('.'))) << "\n";
        } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
            out << "tree:\n";
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                printTreeItem(out, tree->topLevelItem(i), 1);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // Check boxes and radio buttons are abstract buttons too and print as "button:", but
            // only a push button can be the default, hence the second cast and its null test.
            auto* push = qobject_cast<QPushButton*>(button);
            out << "button: " << utf8(button->text()) << (push && push->isDefault() ? " [default]" : "")
                << (button->isEnabled() ? "" : " [disabled]") << "\n";
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            out << "label: " << utf8(label->text()) << "\n";
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            out << "field: " << utf8(field->text()) << "\n";
        } else {
            printTexts(out, widget);
        }
    }
}

// Every field that takes typing, in the order the dialog made them.
QList<QLineEdit*> fieldsOf(QWidget* dialog)
{
    QList<QLineEdit*> fields;
    // The search is recursive, so the parts of an address control count as separate fields.
    // Hidden, disabled and read-only ones take no place in the order that fill counts by.
    for (auto* field : dialog->findChildren<QLineEdit*>())
        if (field->isVisible() && field->isEnabled() && !field->isReadOnly())
            fields << field;
    return fields;
}

// Key by key, so the field's validator and length limit see what a user types.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    // The old text goes first, so an empty text leaves the field blank and any other text starts
    // from nothing.
    field->clear();
    for (const QChar c : text) {
        // The key code can be 0 because a line edit inserts the text the event carries.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    }
}

// Walks down one level for each part of the path, comparing the first column's text exactly. Among
// equal texts the first item wins. Null comes back for an empty path and as soon as one part has
// no match.
QTreeWidgetItem* itemAt(QTreeWidget* tree, const std::vector<std::string>& path)
{
    QTreeWidgetItem* found = nullptr;
    for (const std::string& part : path) {
        const QString text = fromUtf8(part);
        // While nothing has been found yet the search is at the top level, whose items belong to
        // the tree and not to a parent item.
        const int count = found ? found->childCount() : tree->topLevelItemCount();
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < count && next == nullptr; ++i) {
            QTreeWidgetItem* item = found ? found->child(i) : tree->topLevelItem(i);
            if (item->text(0) == text)
                next = item;
        }
        if (next == nullptr)
            return nullptr;
        found = next;
    }
    return found;
}

void sendMouse(QWidget* to, QEvent::Type type, const QPoint& at)
{
    // The last button argument is the state after the event: a release leaves no button held,
    // while a press or double click has the left one down.
    QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

} // namespace

// A message box on top gives null even when a dialog lies beneath it, so the verbs leave that
// dialog alone until the box is gone.
QWidget* ActiveDialog()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || qobject_cast<QMessageBox*>(modal) != nullptr)
        return nullptr;
    return modal;
}

bool RunDialogVerb(const std::vector<std::string>& w, std::ostream& out, std::ostream& err)
{
    if (w.size() < 2) {
        err << "sheethost: dialog needs a verb: caption, texts, geometry, fill, press, expand, dblclick, close\n";
        return false;
    }
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr) {
        err << "sheethost: no dialog is open\n";
        return false;
    }
    const std::string& verb = w[1];
    const std::vector<std::string> rest(w.begin() + 2, w.end());
    if (verb == "caption" && rest.empty()) {
        out << "caption: " << utf8(dialog->windowTitle()) << "\n";
        return true;
    }
    if (verb == "texts" && rest.empty()) {
        printTexts(out, dialog);
        return true;
    }
    if (verb == "geometry" && rest.empty()) {
        // The dialog's size, then each named control's place in it, in pixels.
        out << "size: " << dialog->width() << " " << dialog->height() << "\n";
        for (QObject* child : dialog->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget == nullptr || widget->isWindow() || widget->objectName().isEmpty())
                continue;
            const QRect at = widget->geometry();
            out << "control " << utf8(widget->objectName()) << ": " << at.x() << " " << at.y() << " " << at.width()
                << " " << at.height() << "\n";
        }
        out << "font: " << utf8(QFontInfo(dialog->font()).family()) << "\n";
        return true;
    }
    if (verb == "fill" && !rest.empty()) {
        const QList<QLineEdit*> fields = fieldsOf(dialog);
        // Counted before anything is typed, so too many texts leave the dialog untouched. With
        // fewer texts than fields, the later fields keep what they hold.
        if (static_cast<std::size_t>(fields.size()) < rest.size()) {
            err << "sheethost: the dialog has " << fields.size() << " fields, not " << rest.size() << "\n";
            return false;
        }
        for (std::size_t i = 0; i < rest.size(); ++i)
            typeInto(fields[static_cast<int>(i)], fromUtf8(rest[i]));
        return true;
    }
    if (verb == "press" && rest.size() == 1) {
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
            // The button's text is compared as it was set, including any & that marks its
            // shortcut.
            if (button->text() == fromUtf8(rest[0]) && button->isVisible() && button->isEnabled()) {
                // A click may close the dialog or run another one before it returns, so the search
                // ends here and touches neither the dialog nor the list again.
                button->click();
                return true;
            }
        }
        err << "sheethost: no button \"" << rest[0] << "\" to press\n";
        return false;
    }
    if (verb == "close" && rest.empty()) {
        if (auto* asDialog = qobject_cast<QDialog*>(dialog))
            asDialog->reject();
        else
            dialog->close();
        return true;
    }
    // Looked up once for both tree verbs; only the first tree found in the dialog is ever acted
    // on.
    auto* tree = dialog->findChild<QTreeWidget*>();
    if ((verb == "expand" || verb == "dblclick") && tree == nullptr) {
        err << "sheethost: the dialog has no tree\n";
        return false;
    }
    if (verb == "expand") {
        if (rest.empty()) {
            tree->expandAll();
            return true;
        }
        QTreeWidgetItem* item = itemAt(tree, rest);
        if (item == nullptr) {
            err << "sheethost: no tree item at that path\n";
            return false;
        }
        item->setExpanded(true);
        return true;
    }
    if (verb == "dblclick" && !rest.empty()) {
        QTreeWidgetItem* item = itemAt(tree, rest);
        if (item == nullptr) {
            err << "sheethost: no tree item at that path\n";
            return false;
        }
        // An item under a collapsed parent has no place on screen, so its ancestors are opened
        // first and the item scrolled into view before its rectangle is asked for.
        for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
            up->setExpanded(true);
        tree->scrollToItem(item);
        const QRect rect = tree->visualItemRect(item);
        if (rect.isEmpty()) {
            err << "sheethost: the tree item is not shown\n";
            return false;
        }
        // A press and release select it, then the double click, as the mouse sends them.
        QWidget* viewport = tree->viewport();
        // visualItemRect answers in the viewport's coordinates, and the viewport is also the
        // widget that receives a tree's mouse events.
        const QPoint at = rect.center();
        sendMouse(viewport, QEvent::MouseButtonPress, at);
        sendMouse(viewport, QEvent::MouseButtonRelease, at);
        sendMouse(viewport, QEvent::MouseButtonDblClick, at);
        sendMouse(viewport, QEvent::MouseButtonRelease, at);
        return true;
    }
    err << "sheethost: unknown dialog verb \"" << verb << "\"\n";
    return false;
}

} // namespace sheethost
