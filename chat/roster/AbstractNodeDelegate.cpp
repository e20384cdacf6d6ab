/*
 * Releases the owned node when its delegate is destroyed.
 */
#include "AbstractNodeDelegate.h"

AbstractNodeDelegate::~AbstractNodeDelegate()
{
    if (m_node != nullptr)
        m_node->release();
}
