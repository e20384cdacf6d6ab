#pragma once
// One node of the bookmark tree: the root, a folder, a bookmark or a
// separator. A node owns its children; a node stands in at most one child
// list. GUI thread (or one thread at a time).

#include <QList>
#include <QString>

class BookmarkNode final
{
public:
    // The numbers are the model's type role; keep them.
    enum Type { Root = 0, Folder = 1, Bookmark = 2, Separator = 3 };

    // Appended to the parent's children when a parent is given.
    explicit BookmarkNode(Type type = Root, BookmarkNode* parent = nullptr);
    // Leaves its parent's list first, then deletes the whole subtree.
    ~BookmarkNode();
    BookmarkNode(const BookmarkNode&) = delete;
    BookmarkNode& operator=(const BookmarkNode&) = delete;

    // Same texts, flag, type and equal children in order; parents not compared.
    bool operator==(const BookmarkNode& other) const;
    bool operator!=(const BookmarkNode& other) const { return !(*this == other); }

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    BookmarkNode* parent() const { return m_parent; }
    // The list by value; the nodes in it are shared.
    QList<BookmarkNode*> children() const { return m_children; }

    // Takes the child out of its former parent first. Offset -1 appends;
    // another offset inserts there, clamped to the list.
    void add(BookmarkNode* child, int offset = -1);
    // The child's parent becomes null; it is not deleted.
    void remove(BookmarkNode* child);

    QString url;
    QString title;
    QString desc;
    bool expanded = false;

private:
    Type m_type;
    BookmarkNode* m_parent = nullptr;
    QList<BookmarkNode*> m_children;
};
