#pragma once
// Base of the log pages: a tab-sized widget that collects text from any thread
// and shows it on the GUI thread. Writers call Append and Flush, or write
// statements into LogStream(), which puts a time stamp in front of each line.
//
// Threads: the page is built, shown and destroyed on the GUI thread; Append,
// Flush and LogStream from any thread while it lives.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QWidget>

#include "EWLPStream.h"

class EWAbstractLogPage : public QWidget
{
    Q_OBJECT

public:
    explicit EWAbstractLogPage(QWidget* parent);
    ~EWAbstractLogPage() override;

    EWLPStream& LogStream() { return *m_stream; }

    // Adds text to the pending line. Any thread.
    virtual void Append(const std::wstring& text) = 0;
    // Moves the pending line to the view as one paragraph. Any thread.
    virtual void Flush() = 0;
    // A page with a prefix writes "[prefix]: " after each line's time stamp.
    virtual bool HasLinePrefix() const { return false; }
    virtual std::wstring LinePrefix() const { return std::wstring(); }

protected:
    // The usual bodies of Append and Flush: the text joins the pending line;
    // the pending line is handed to `deliver` under the lock (so two flushes
    // reach the view in their order), then emptied. Any thread.
    void AppendPending(const std::wstring& text);
    void FlushPending(const std::function<void(const QString&)>& deliver);

    // Destroyed in reverse: the lock first, then the stream, then the text.
    std::wstring m_pending;                // guarded by m_pageMutex
    std::unique_ptr<EWLPStream> m_stream;  // constant after construction
    std::mutex m_pageMutex;
};
