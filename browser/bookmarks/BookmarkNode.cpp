/*
 * Keeps both ends of the parent and child link in step: add and remove change the child's parent
 * pointer and the parent's list together, and the constructor and destructor go through them.
 */
#include "BookmarkNode.h"

#include <algorithm>

BookmarkNode::BookmarkNode(Type type, BookmarkNode* parent) : m_type(type)
{
    if (parent != nullptr)
        parent->add(this);
}

BookmarkNode::~BookmarkNode()
{
    if (m_parent != nullptr)
        m_parent->remove(this);
    // Each child leaves this list as it goes.
    while (!m_children.isEmpty())
        delete m_children.first();
}

bool BookmarkNode::operator==(const BookmarkNode& other) const
{
    if (url != other.url || title != other.title || desc != other.desc || expanded != other.expanded
        || m_type != other.m_type || m_children.size() != other.m_children.size())
        return false;
    for (int i = 0; i < m_children.size(); ++i)
        if (!(*m_children.at(i) == *other.m_children.at(i)))
            return false;
    return true;
}

void BookmarkNode::add(BookmarkNode* child, int offset)
{
    if (child == nullptr || child == this)
        return;
    // Done before the offset is clamped, so a move within one parent counts places without the
    // child: of 3 children, 2 remain, and offset 3 becomes 2, the end.
    if (child->m_parent != nullptr)
        child->m_parent->remove(child);
    child->m_parent = this;
    if (offset == -1)
        m_children.append(child);
    else
        m_children.insert(std::clamp(offset, 0, static_cast<int>(m_children.size())), child);
}

void BookmarkNode::remove(BookmarkNode* child)
{
    if (child == nullptr)
        return;
    child->m_parent = nullptr;
    m_children.removeAll(child);
}
