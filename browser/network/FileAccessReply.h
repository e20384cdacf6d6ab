#pragma once
// The reply to a GET of a local folder: an HTML page listing it (folders
// first, then files, each in name order; hidden entries in rows of class
// "hidden"), built whole in memory from ":/dirlist.html" in the event loop
// after the reply was handed out. Every name and path is HTML-escaped and
// every address percent-encoded, so an entry's name is only ever text.
// A missing folder ends with ContentNotFoundError, an unreadable one with
// ContentAccessDenied. GUI thread only.

#include <QBuffer>
#include <QNetworkReply>

class QNetworkRequest;

class FileAccessReply final : public QNetworkReply
{
    Q_OBJECT

public:
    FileAccessReply(const QNetworkRequest& request, QObject* parent);
    ~FileAccessReply() override;

    void close() override;
    qint64 bytesAvailable() const override;
    void abort() override {}

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private slots:
    void listDirectory();

private:
    // Ends the reply with the error, its text, and no data.
    void fail(NetworkError code, const QString& text);
    void emitError(NetworkError code);

    QBuffer m_buffer;
};
