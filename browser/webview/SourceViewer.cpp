/*
 * Shows a page's source in a read-only editor with a find bar. The constructor fetches the address
 * again while the editor says it is loading, and loadingFinished then chooses between two texts.
 * The fetched body is shown as served if parsing it gives exactly the source passed in; otherwise
 * that passed source is shown. Failed, aborted and oversized fetches take the second path too.
 */
#include "SourceViewer.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextCodec>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "NetworkAccessManager.h"
#include "PlainTextEditSearch.h"
#include "SourceHighlighter.h"

namespace {

const char SETTINGS_GROUP[] = "SourceViewer";
const char SIZE_KEY[] = "size";

// Every request of the comparison page fails at once: it fetches nothing.
class OfflineNetworkAccessManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest&, QIODevice*) override
    {
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), nullptr);
    }
};

// What the body parses to with nothing run and nothing loaded.
QString ParsedHtml(const QString& text, const QUrl& baseUrl)
{
    QWebPage page;
    // Must be set before setHtml, which may already request style sheets and the like. The page
    // owns the manager, so both go when the function returns.
    page.setNetworkAccessManager(new OfflineNetworkAccessManager(&page));
    QWebSettings* settings = page.settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::AutoLoadImages, false);
    page.mainFrame()->setHtml(text, baseUrl);
    // Serialised by the engine, so the result can differ from the text in quoting or added
    // elements; it serves for the comparison, not for display.
    return page.mainFrame()->toHtml();
}

} // namespace

SourceViewer::SourceViewer(const QString& source, const QString& title, const QUrl& url, QWidget* parent)
    : QDialog(parent),
      m_edit(new QPlainTextEdit(tr("Loading..."), this)),
      m_highlighter(new SourceHighlighter(m_edit->document())),
      m_findBar(new PlainTextEditSearch(m_edit, this)),
      m_layout(new QVBoxLayout),
      m_menuBar(new QMenuBar(this)),
      m_editMenu(new QMenu(tr("&Edit"), m_menuBar)),
      m_findAction(new QAction(tr("&Find"), m_editMenu)),
      m_reply(nullptr),
      m_source(source)
{
    setWindowTitle(tr("Source of Page %1").arg(title));
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_GROUP));
    resize(settings.value(QLatin1String(SIZE_KEY), QSize(640, 480)).toSize());

    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setReadOnly(true);
    QFont font = m_edit->font();
    font.setFamily(QStringLiteral("Monospace"));
    m_edit->setFont(font);
    m_edit->setLineWidth(0);
    m_edit->setFrameShape(QFrame::NoFrame);

    m_menuBar->addMenu(m_editMenu);
    m_editMenu->addAction(m_findAction);
    m_findAction->setShortcuts(QKeySequence::Find);
    connect(m_findAction, &QAction::triggered, m_findBar, &SearchBar::showFind);

    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_menuBar);
    m_layout->addWidget(m_findBar);
    m_layout->addWidget(m_edit);
    setLayout(m_layout);

    QNetworkRequest request(url);
    // A cached copy is taken even if stale, which avoids a second trip to the server where
    // possible.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkAccessManager* manager = BrowserApplication::sharedNetworkAccessManager();
    m_reply = manager->get(request);
    // Makes the dialog the owner, so a reply still running is deleted with it rather than staying
    // with the shared manager.
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::finished, this, &SourceViewer::loadingFinished);
    // A body too large to compare is not kept either.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // abort() emits finished at once, so loadingFinished runs inside this call and clears
        // m_reply; the null test covers progress reported after that.
        if (received > MAX_COMPARED_BYTES && m_reply != nullptr)
            m_reply->abort();
    });
}

SourceViewer::~SourceViewer()
{
    // All source windows share one stored size, so the one destroyed last decides how the next
    // opens.
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_GROUP));
    settings.setValue(QLatin1String(SIZE_KEY), size());
}

QTextCodec* SourceViewer::codecFor(const QByteArray& contentType, const QByteArray& body)
{
    // For text/html; charset="utf-8" the second part yields utf-8 without its quotes. An unknown
    // name does not end the search: later parts are tried, then the body's byte order mark or meta
    // tag, and finally UTF-8.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray parameter = part.trimmed();
        if (!parameter.toLower().startsWith("charset="))
            continue;
        QByteArray name = parameter.mid(8).trimmed();
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
            name = name.mid(1, name.size() - 2);
        if (QTextCodec* codec = QTextCodec::codecForName(name))
            return codec;
    }
    return QTextCodec::codecForHtml(body, QTextCodec::codecForName("UTF-8"));
}

void SourceViewer::loadingFinished()
{
    QNetworkReply* reply = m_reply;
    if (reply == nullptr)
        return;
    // Cleared before any work, so a second call returns early and the progress handler no longer
    // touches the reply.
    m_reply = nullptr;
    const QByteArray body = reply->readAll();
    const bool fetched = reply->error() == QNetworkReply::NoError && body.size() <= MAX_COMPARED_BYTES;
    QString text;
    if (fetched) {
        QTextCodec* codec = codecFor(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), body);
        text = codec->toUnicode(body);
        // Everything from the first NUL on is dropped before both the comparison and the display:
        // "ab", NUL, "cd" becomes "ab".
        const int nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
    }
    // Exact comparison: a page whose scripts have changed its elements usually differs from its
    // parsed body, and then the passed source is shown. A failed fetch skips the parsing.
    if (!fetched || ParsedHtml(text, reply->request().url()) != m_source)
        text = m_source;
    m_edit->setPlainText(text);
    reply->close();
    // Deferred, because this slot runs inside a signal of the reply, possibly within its abort().
    reply->deleteLater();
}
