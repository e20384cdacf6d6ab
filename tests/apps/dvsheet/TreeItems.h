#pragma once
// Reading the tree dialog's items in the tests: an item by its path of
// texts, and the whole tree as indented lines. GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QTreeWidget>

namespace TreeItems {

// The item at the path of texts from a root; null when there is none.
inline QTreeWidgetItem* At(QTreeWidget* tree, const std::vector<QString>& path)
{
    QTreeWidgetItem* found = nullptr;
    for (const QString& text : path) {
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

// Two spaces per level, "[bold]" after a bold item.
inline std::vector<std::string> Lines(QTreeWidget* tree)
{
    std::vector<std::string> lines;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + item->text(0).toStdString()
                        + (item->font(0).bold() ? " [bold]" : ""));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return lines;
}

} // namespace TreeItems
