#pragma once
// A plug-in that renders a message's rich form into a text document. The
// conversation window asks IUser::plugin for XHTML_PLUGIN_UUID once, when it
// is built; without such a plug-in messages show as plain text. The client
// ships none. GUI thread only.

#include <QtPlugin>

class QTextCursor;
class XmlStanza;

inline constexpr char XHTML_PLUGIN_UUID[] = "{32cd8dfd-6c2b-4712-bdae-756e49432b97}";

class IXHtml
{
public:
    virtual ~IXHtml() = default;
    // Inserts the message at the cursor, which it leaves after the insertion.
    virtual void render(QTextCursor& cursor, const XmlStanza& stanza) = 0;
};

#define IXHtml_iid "com.parlonet.IXHtml/0.1"
Q_DECLARE_INTERFACE(IXHtml, IXHtml_iid)
