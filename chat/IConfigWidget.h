#pragma once
// An object that contributes a page to the chat options dialog. GUI thread.

#include <QtPlugin>

class QWidget;

class IConfigWidget
{
public:
    virtual ~IConfigWidget() = default;
    // A new page, owned by the caller through its parent.
    virtual QWidget* createConfigWidget(QWidget* parent) = 0;
    // Takes over the values of a page this object created; on acceptance.
    virtual void applyConfigWidget(QWidget* page) = 0;
};

#define IConfigWidget_iid "com.parlonet.IConfigWidget/0.1"
Q_DECLARE_INTERFACE(IConfigWidget, IConfigWidget_iid)
