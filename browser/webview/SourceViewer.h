#pragma once
// The window with the HTML source of a page: fetches the page again
// (preferring the cache) and shows the server's text, decoded by its
// charset, when it parses to the live page's document, else the live HTML
// it was given. Coloured, searchable with Ctrl+F; its size is kept for the
// next one. GUI thread only.

#include <QDialog>
#include <QString>

class PlainTextEditSearch;
class QMenu;
class QMenuBar;
class QNetworkReply;
class QPlainTextEdit;
class QTextCodec;
class QUrl;
class QVBoxLayout;
class SourceHighlighter;

class SourceViewer final : public QDialog
{
    Q_OBJECT

public:
    // Larger bodies are not compared; the live HTML shows.
    static constexpr qint64 MAX_COMPARED_BYTES = 32 * 1024 * 1024;

    // Sends the fetch at once, through the application's shared manager.
    SourceViewer(const QString& source, const QString& title, const QUrl& url, QWidget* parent = nullptr);
    ~SourceViewer() override;

    // The codec of a body: the reply's charset, else the page's own
    // declaration, else UTF-8.
    static QTextCodec* codecFor(const QByteArray& contentType, const QByteArray& body);

    QPlainTextEdit* textEdit() const { return m_edit; }
    PlainTextEditSearch* findBar() const { return m_findBar; }
    QAction* findAction() const { return m_findAction; }
    // Until the fetch finished.
    bool isLoading() const { return m_reply != nullptr; }

private slots:
    void loadingFinished();

private:
    QPlainTextEdit* m_edit;
    SourceHighlighter* m_highlighter;
    PlainTextEditSearch* m_findBar;
    QVBoxLayout* m_layout;
    QMenuBar* m_menuBar;
    QMenu* m_editMenu;
    QAction* m_findAction;
    QNetworkReply* m_reply;
    QString m_source;
};
