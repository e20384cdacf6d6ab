#include "BrowserData.h"

#include <string_view>

#include <algorithm>

#include <QCoreApplication>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QWebPage>

#include "BrowserApplication.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "BrowserData";
}

HistoryManager::HistoryManager(QObject* parent) : QObject(parent), m_completion(new QStringListModel(this)) {}

void HistoryManager::removeHistoryEntry(const QUrl& url, const QString& title)
{
    m_removed.append(RemovedEntry{url, title});
}

void HistoryMenu::setInitialActions(const QList<QAction*>& actions)
{
    addActions(actions);
}

DownloadManager::DownloadManager(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(tr("Downloads"));
}

bool DownloadManager::allowQuit()
{
    if (m_inProgress <= 0)
        return true;
    const int answer = QMessageBox::warning(
        this, QString(), tr("There are %1 downloads in progress\nDo you want to quit anyway?").arg(m_inProgress),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::No) {
        show();
        return false;
    }
    return true;
}

void DownloadManager::download(const QUrl& url, bool)
{
    ELLOG_WARN("Download refused, downloads are not available yet: " << url.toString(QUrl::RemoveUserInfo).toStdString());
}

void DownloadManager::handleUnsupportedContent(QNetworkReply* reply, bool)
{
    if (reply == nullptr)
        return;
    ELLOG_WARN("Download refused, downloads are not available yet: " << reply->url().toString(QUrl::RemoveUserInfo).toStdString());
    // Whatever the page handed over is ours now: stop its transfer and free it.
    reply->abort();
    reply->deleteLater();
}

NetworkAccessManager::NetworkAccessManager(QObject* parent) : NetworkAccessManagerProxy(parent)
{
    setCookieJar(new CookieJar(this));
}

CookieJar* NetworkAccessManager::cookieJar() const
{
    return qobject_cast<CookieJar*>(QNetworkAccessManager::cookieJar());
}

AdBlockPage* AdBlockManager::page()
{
    if (m_page == nullptr)
        m_page = new AdBlockPage(this);
    return m_page;
}

AdBlockDialog* AdBlockManager::showDialog()
{
    if (m_dialog.isNull()) {
        m_dialog = new AdBlockDialog;
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    ++m_dialogsShown;
    return m_dialog.data();
}

AdBlockManager* AdBlockManager::instance()
{
    static QPointer<AdBlockManager> manager;
    if (manager.isNull())
        manager = new AdBlockManager(QCoreApplication::instance());
    return manager.data();
}
