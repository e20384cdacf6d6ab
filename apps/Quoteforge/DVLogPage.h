#pragma once
// The simulator's log page: the translator's lines in a read-only view, each
// line headed by the simulated minute, and a label with the server time.
// Any thread writes through LogStream(); the text reaches the view on the GUI
// thread by a queued signal.
//
// Threads: Append, Flush, HasLinePrefix and LinePrefix from any thread; the
// rest on the GUI thread.

#include <atomic>
#include <string>

#include <QString>

#include "EWAbstractLogPage.h"

class QLabel;
class QSplitter;
class QTextEdit;

class DVLogPage final : public EWAbstractLogPage
{
    Q_OBJECT

public:
    DVLogPage(bool withTimeLabel, QWidget* parent);
    ~DVLogPage() override;

    void Append(const std::wstring& text) override;
    void Flush() override;
    bool HasLinePrefix() const override { return m_linePrefix.load(); }
    // The simulated minute as "9:30".
    std::wstring LinePrefix() const override;

    void SetLinePrefix(bool on) { m_linePrefix.store(on); }
    void SetServerTime(int minute);
    int ServerTime() const { return m_minute.load(); }

    QTextEdit* TextView() const { return m_textView; }
    // Null without the time label.
    QLabel* TimeLabel() const { return m_timeLabel; }

signals:
    void ContentChange_SIGNAL(QString text);
    void TimeChange_SIGNAL();
    void Escape_SIGNAL();

public slots:
    void TimeChange_SLOT();
    void ContentChange_SLOT(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString timeText() const;

    const QString m_labelPrefix;
    const bool m_withTimeLabel;
    std::atomic<bool> m_linePrefix{false};
    // Written on the GUI thread, read by the writers' line headers.
    std::atomic<int> m_minute{0};
    QSplitter* m_splitter = nullptr;
    QTextEdit* m_textView = nullptr;
    QLabel* m_timeLabel = nullptr;
};
