#pragma once
// A log page with a read-only text view: each flush becomes one paragraph.
// A flush on a worker thread reaches the view as a queued call, so the view
// is only touched on the GUI thread.
//
// Threads: Append and Flush from any thread; the rest on the GUI thread.

#include <string>

#include <QString>

#include "EWAbstractLogPage.h"

class QSplitter;
class QTextEdit;

class EWNormalLogPage : public EWAbstractLogPage
{
    Q_OBJECT

public:
    explicit EWNormalLogPage(QWidget* parent);
    ~EWNormalLogPage() override;

    void Append(const std::wstring& text) override;
    void Flush() override;

    // Asks for a file (the default name proposed) and saves the view's text
    // there through SaveLogTo. GUI thread.
    void SaveLog(const std::wstring& defaultName);
    // Saves the view's text to the file as UTF-8, asking first when it exists
    // (Cancel writes nothing) and showing "Cannot write file ..." when it
    // cannot be opened. True when written. GUI thread.
    bool SaveLogTo(const QString& path);
    // Empties the view. GUI thread.
    void Clear();

    QTextEdit* TextView() const { return m_textView; }

signals:
    void ContentChange_SIGNAL(QString text);

public slots:
    void ContentChange_SLOT(QString text);

private:
    QTextEdit* m_textView = nullptr;  // child of the splitter
    QSplitter* m_splitter = nullptr;  // child of the page
};
