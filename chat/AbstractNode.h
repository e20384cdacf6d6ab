#pragma once
// Every INode operation with its default, so node classes override only what
// they need. Deleted through release(). GUI thread only.

#include "INode.h"

class AbstractNode : public INode
{
public:
    AbstractNode() = default;
    Q_DISABLE_COPY_MOVE(AbstractNode)

    void* reserved0() override { return nullptr; }
    void release() override { delete this; }
    INodeDelegate* delegate() override { return m_delegate; }
    void setDelegate(INodeDelegate* delegate) override { m_delegate = delegate; }
    QString name() override { return QString(); }
    bool rename(const QString&) override { return false; }
    bool isEditable() override { return false; }
    bool isLeaf() override { return true; }
    void reserved8(void*) override {}
    int sortPriority() override { return 0; }
    const Jid* jid() override { return nullptr; }
    QVariant userData() override { return QVariant(); }
    // Priority first (higher first), then the names by character codes.
    int compare(INode* other) override;
    QString displayText() override { return name(); }
    QString toolTip() override { return QString(); }
    QIcon icon() override { return QIcon(); }
    QColor color() override { return QColor(); }
    bool isHeader() override { return false; }
    IDragAndDrop* dragAndDrop() override { return nullptr; }
    QList<QAction*> actions() override { return {}; }
    QAction* defaultAction() override { return nullptr; }
    void activate() override {}

    virtual ~AbstractNode() = default;

private:
    INodeDelegate* m_delegate = nullptr;
};
