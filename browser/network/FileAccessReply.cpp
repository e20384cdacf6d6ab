/*
 * Builds a folder's HTML listing and serves it through the QNetworkReply interface. The
 * constructor just prepares the reply and queues listDirectory, so the caller can connect to the
 * signals before they are emitted. listDirectory checks the folder, collects style rules and table
 * rows, fills the template with them and writes the page to m_buffer, from which readData and
 * bytesAvailable serve the reader. Errors found on the way leave through fail, before anything is
 * written.
 */
#include "FileAccessReply.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QWebSettings>

namespace {

const char* const LINK_TEMPLATE = "<a class=\"%1\" href=\"%2\">%3</a>";
const char* const ROW_TEMPLATE =
    "<tr%1> <td class=\"name\">%2</td> <td class=\"size\">%3</td> <td class=\"modified\">%4</td> </tr>\n";
const char* const LINK_CLASS_TEMPLATE =
    "a.%3 {\n  padding-left: %1px;\n  background: transparent url(data:image/png;base64,%2) no-repeat center "
    "left;\n  font-weight: bold;\n}\n";

// The link class rule of an icon, its class name (%3) still open.
QString linkClassText(const QIcon& icon, int size)
{
    QByteArray png;
    {
        // The inner block destroys the buffer, and so ends its writing, before png is read below.
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        const QPixmap pixmap = icon.pixmap(QSize(size, size), QIcon::Normal, QIcon::Off);
        if (pixmap.isNull() || !pixmap.save(&out, "PNG")) {
            // A failed save may have left bytes behind, so both the data and the write position go
            // back to the start before the blank picture is written.
            png.clear();
            out.seek(0);
            QPixmap blank(size, size);
            blank.fill(Qt::transparent);
            blank.save(&out, "PNG");
        }
    }
    // A size of 16 gives a padding of 20px, leaving 4 pixels between icon and text. Neither value
    // contains a percent sign, so %3 is the one place left for the caller's arg.
    return QString::fromLatin1(LINK_CLASS_TEMPLATE)
        .arg(QString::number(size + 4), QString::fromLatin1(png.toBase64()));
}

// Icons that look the same share one class, and one rule in the page.
QString linkClass(const QIcon& icon, int size, QSet<QString>& known, QString& styles)
{
    const QString rule = linkClassText(icon, size);
    // The rule is hashed while its class name is still open, so equal pictures of equal size give
    // equal names. The prefix makes the name start with a letter, as a CSS class must, even when
    // the hash starts with a digit.
    const QString name = QStringLiteral("link_") +
        QString::fromLatin1(QCryptographicHash::hash(rule.toLatin1(), QCryptographicHash::Md4).toHex());
    if (!known.contains(name)) {
        known.insert(name);
        styles += rule.arg(name);
    }
    return name;
}

// A local path as the page's href: percent-encoded, then escaped for the
// attribute.
QString addressOf(const QString& path)
{
    // Encoding leaves "&" alone, so both steps are needed: "a b&c" becomes "a%20b&c" and then
    // "a%20b&amp;c".
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()).toHtmlEscaped();
}

} // namespace

FileAccessReply::FileAccessReply(const QNetworkRequest& request, QObject* parent) : QNetworkReply(parent)
{
    setOperation(QNetworkAccessManager::GetOperation);
    setRequest(request);
    setUrl(request.url());
    m_buffer.open(QIODevice::ReadWrite);
    setError(NoError, tr("No Error"));
    // A zero timer fires once control is back in the event loop, after the caller has received the
    // reply.
    QTimer::singleShot(0, this, &FileAccessReply::listDirectory);
    open(QIODevice::ReadOnly);
}

FileAccessReply::~FileAccessReply() = default;

void FileAccessReply::close()
{
    m_buffer.close();
    QNetworkReply::close();
}

qint64 FileAccessReply::bytesAvailable() const
{
    // QIODevice reads ahead into a buffer of its own; the base class counts those bytes, which
    // have left m_buffer but not yet reached the reader.
    return m_buffer.bytesAvailable() + QNetworkReply::bytesAvailable();
}

qint64 FileAccessReply::readData(char* data, qint64 maxSize)
{
    return m_buffer.read(data, maxSize);
}

void FileAccessReply::emitError(NetworkError code)
{
    emit errorOccurred(code);
#if QT_DEPRECATED_SINCE(5, 15)
    // Code connected to the older error signal is told as well.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit error(code);
    QT_WARNING_POP
#endif
}

void FileAccessReply::fail(NetworkError code, const QString& text)
{
    // Error and finished state are set before the matching signals, so slots that ask the reply
    // see its final state.
    setError(code, text);
    emitError(code);
    setFinished(true);
    emit finished();
}

void FileAccessReply::listDirectory()
{
    const QDir dir(url().toLocalFile());
    const QString path = dir.absolutePath();
    // The handler saw a folder, but it can vanish before the timer fires.
    if (!dir.exists()) {
        fail(ContentNotFoundError, tr("Error opening: %1: No such file or directory").arg(path));
        return;
    }
    if (!dir.isReadable()) {
        fail(ContentAccessDenied, tr("Unable to read %1").arg(path));
        return;
    }
    QFile templateFile(QStringLiteral(":/dirlist.html"));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        fail(UnknownContentError, tr("Unable to read the folder listing's template"));
        return;
    }
    const QString page = QString::fromUtf8(templateFile.readAll());

    const int iconSize = QWebSettings::globalSettings()->fontSize(QWebSettings::DefaultFontSize);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden, QDir::Name | QDir::DirsFirst);
    QFileIconProvider icons;
    QSet<QString> known;
    QString styles;
    QString rows;
    const QString link = QString::fromLatin1(LINK_TEMPLATE);
    const QString row = QString::fromLatin1(ROW_TEMPLATE);

    if (!dir.isRoot()) {
        const QIcon parentIcon = QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent);
        // Its own class name, whatever its icon looks like.
        styles += linkClassText(parentIcon, iconSize).arg(QStringLiteral("link_parent"));
        // The ".." is resolved here, so the link carries the parent's real path.
        const QString parent = QFileInfo(dir, QStringLiteral("..")).canonicalFilePath();
        rows += row.arg(QString(), link.arg(QStringLiteral("link_parent"), addressOf(parent), QStringLiteral("..")),
                        QString(), QString());
    }
    const QLocale locale = QLocale::system();
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // QDir::AllEntries includes these two; the way up already has its own row.
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString className = linkClass(icons.icon(entry), iconSize, known, styles);
        // Whole kilobytes, rounded down: 1536 bytes show as "1 KB" and 1023 bytes as "0 KB".
        const QString size = entry.isDir() ? QString() : tr("%1 KB").arg(entry.size() / 1024);
        const QString modified = locale.toString(entry.lastModified(), QLocale::ShortFormat);
        const QString attribute = entry.isHidden() ? QStringLiteral(" class=\"hidden\"") : QString();
        // A dangling link has no canonical path; it is listed where it is.
        const QString target = entry.canonicalFilePath();
        const QString address = addressOf(target.isEmpty() ? entry.absoluteFilePath() : target);
        // Each arg call fills its places in one pass. Chained calls would take the "%20" of an
        // encoded address for another place.
        rows += row.arg(attribute, link.arg(className, address, name.toHtmlEscaped()), size,
                        modified.toHtmlEscaped());
    }

    // One call: a "%3" in a path or name stays as it is.
    const QString escapedPath = path.toHtmlEscaped();
    const QString html =
        page.arg(escapedPath, tr("Contents of %1").arg(escapedPath), styles, rows, tr("Show Hidden Files"));
    m_buffer.write(html.toUtf8());
    // Writing leaves the position at the end; without the seek the reader would get nothing and
    // the length header below would say 0.
    m_buffer.seek(0);

    setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html; charset=UTF-8"));
    setHeader(QNetworkRequest::ContentLengthHeader, m_buffer.bytesAvailable());
    // No server is involved, so the status is set by hand for code that looks for an HTTP result.
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArrayLiteral("Ok"));
    emit metaDataChanged();
    emit downloadProgress(m_buffer.size(), m_buffer.size());
    if (error() != NoError)
        emitError(error());
    else if (m_buffer.bytesAvailable() > 0)
        emit readyRead();
    setFinished(true);
    emit finished();
}
