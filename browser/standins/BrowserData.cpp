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

BookmarkNode::BookmarkNode(Type type, BookmarkNode* parent) : m_type(type)
{
    if (parent != nullptr)
        parent->add(this);
}

BookmarkNode::~BookmarkNode()
{
    for (BookmarkNode* child : m_children)
        delete child;
}

void BookmarkNode::add(BookmarkNode* child, int row)
{
    child->m_parent = this;
    if (row < 0 || row > static_cast<int>(m_children.size()))
        m_children.push_back(child);
    else
        m_children.insert(m_children.begin() + row, child);
}

BookmarksModel::BookmarksModel(BookmarksManager* manager, QObject* parent)
    : QAbstractItemModel(parent), m_manager(manager)
{
}

QModelIndex BookmarksModel::index(BookmarkNode* node) const
{
    BookmarkNode* parent = node != nullptr ? node->parent() : nullptr;
    if (parent == nullptr)
        return QModelIndex();
    const auto& siblings = parent->children();
    const auto at = std::find(siblings.begin(), siblings.end(), node);
    return createIndex(static_cast<int>(at - siblings.begin()), 0, node);
}

BookmarkNode* BookmarksModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<BookmarkNode*>(index.internalPointer()) : m_manager->bookmarks();
}

QModelIndex BookmarksModel::index(int row, int column, const QModelIndex& parent) const
{
    BookmarkNode* owner = node(parent);
    if (row < 0 || column != 0 || row >= static_cast<int>(owner->children().size()))
        return QModelIndex();
    return createIndex(row, column, owner->children()[static_cast<std::size_t>(row)]);
}

QModelIndex BookmarksModel::parent(const QModelIndex& index) const
{
    return index.isValid() ? this->index(node(index)->parent()) : QModelIndex();
}

int BookmarksModel::rowCount(const QModelIndex& parent) const
{
    return static_cast<int>(node(parent)->children().size());
}

int BookmarksModel::columnCount(const QModelIndex&) const { return 1; }

QVariant BookmarksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return node(index)->title;
}

BookmarksManager::BookmarksManager(QObject* parent) : QObject(parent) {}

BookmarksManager::~BookmarksManager() = default;

BookmarkNode* BookmarksManager::bookmarks()
{
    if (!m_root) {
        m_root = std::make_unique<BookmarkNode>(BookmarkNode::Root);
        m_menu = new BookmarkNode(BookmarkNode::Folder, m_root.get());
        m_toolbar = new BookmarkNode(BookmarkNode::Folder, m_root.get());
        retranslate();
    }
    return m_root.get();
}

BookmarkNode* BookmarksManager::menu()
{
    bookmarks();
    return m_menu;
}

BookmarkNode* BookmarksManager::toolbar()
{
    bookmarks();
    return m_toolbar;
}

BookmarksModel* BookmarksManager::bookmarksModel()
{
    if (m_model == nullptr)
        m_model = new BookmarksModel(this, this);
    return m_model;
}

void BookmarksManager::retranslate()
{
    if (!m_root)
        return;
    m_menu->title = tr("Bookmarks Menu");
    m_toolbar->title = tr("Bookmarks Bar");
}

void BookmarksManager::addBookmark(BookmarkNode* parent, BookmarkNode* node, int row)
{
    if (!m_root || parent == nullptr || node == nullptr)
        return;
    parent->add(node, row);
}

void BookmarksManager::importBookmarks()
{
    ELLOG_WARN("Bookmarks import is not available yet");
}

void BookmarksManager::exportBookmarks()
{
    ELLOG_WARN("Bookmarks export is not available yet");
}

BookmarksToolBar::BookmarksToolBar(BookmarksModel*, QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("BookmarksToolBar"));
}

void BookmarksMenuBarMenu::setInitialActions(const QList<QAction*>& actions)
{
    addActions(actions);
}

BookmarksDialog::BookmarksDialog(QWidget* parent, BookmarksManager*) : QDialog(parent)
{
    setWindowTitle(tr("Bookmarks"));
}

AddBookmarkDialog::AddBookmarkDialog(QWidget* parent, BookmarksManager* manager)
    : QDialog(parent), m_manager(manager != nullptr ? manager : BrowserApplication::sharedBookmarksManager())
{
}

void AddBookmarkDialog::accept()
{
    if (m_manager != nullptr) {
        BookmarkNode* folder = m_manager->bookmarksModel()->node(m_index);
        auto* node = new BookmarkNode(m_folder ? BookmarkNode::Folder : BookmarkNode::Bookmark);
        node->url = m_url;
        node->title = m_title;
        m_manager->addBookmark(folder, node);
        m_added = node;
    }
    QDialog::accept();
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
