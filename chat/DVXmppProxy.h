#pragma once
// Wraps a command text in a chat message (type "chat", no id, the text as
// the body's character data) and writes it to the chat stream; without a
// stream nothing leaves. Does not own the stream. GUI thread only.

#include "IXmppProxy.h"

class XmppStream;

class DVXmppProxy final : public IXmppProxy
{
public:
    void SetStream(XmppStream* stream) { m_stream = stream; }
    XmppStream* Stream() const { return m_stream; }
    void send(const QString& to, const QString& text) override;

private:
    XmppStream* m_stream = nullptr;
};
