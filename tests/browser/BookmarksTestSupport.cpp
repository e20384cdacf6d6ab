/*
 * Puts a bookmarks file in place for a test, builds and prints trees, and answers message boxes.
 * SetBookmarksFile removes the file and the copies found by DamagedCopies before it writes, so a
 * test starts without remains of an earlier one. Outline turns a tree into text by recursion,
 * children first. MessageBoxLog holds one ModalAnswer at a time and arms the next from inside its
 * callback, so boxes that open one after another are all logged.
 */
#include "BookmarksTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include "WidgetTestSupport.h"

namespace BookmarksTestSupport {

void SetBookmarksFile(const QByteArray& bytes)
{
    const QString fileName = BookmarksManager::bookmarksFileName();
    for (const QString& copy : DamagedCopies())
        QFile::remove(copy);
    QFile::remove(fileName);
    // Null and empty differ here: QByteArray() leaves no file, while an empty but not null array
    // writes a file of zero bytes.
    if (bytes.isNull())
        return;
    QFile file(fileName);
    if (file.open(QFile::WriteOnly))
        file.write(bytes);
}

QByteArray BookmarksFileBytes()
{
    QFile file(BookmarksManager::bookmarksFileName());
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList DamagedCopies()
{
    const QFileInfo info(BookmarksManager::bookmarksFileName());
    QStringList copies;
    for (const QString& name : info.dir().entryList({info.fileName() + QStringLiteral(".damaged*")}, QDir::Files))
        copies << info.dir().filePath(name);
    return copies;
}

QByteArray Xbel(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n<xbel version=\"1.0\">") + body +
           "</xbel>\n";
}

QString Outline(const BookmarkNode* node)
{
    QStringList parts;
    for (const BookmarkNode* child : node->children())
        parts << Outline(child);
    switch (node->type()) {
    case BookmarkNode::Root: return parts.join(QLatin1Char(' '));
    case BookmarkNode::Folder: return node->title + QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    case BookmarkNode::Separator: return QStringLiteral("---");
    case BookmarkNode::Bookmark: break;
    }
    return node->title;
}

BookmarkNode* Add(BookmarkNode* parent, BookmarkNode::Type type, const QString& title, const QString& url)
{
    auto* node = new BookmarkNode(type, parent);
    node->title = title;
    node->url = url;
    return node;
}

MessageBoxLog::MessageBoxLog()
{
    arm();
}

// Defined here and not in the header, where ModalAnswer is an incomplete type that unique_ptr
// could not delete.
MessageBoxLog::~MessageBoxLog() = default;

void MessageBoxLog::arm()
{
    m_next = std::make_unique<WidgetTestSupport::ModalAnswer>(
        [this](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            boxes << (box != nullptr ? box->windowTitle() + QLatin1Char('|') + box->text() : QStringLiteral("?"));
            if (box != nullptr)
                WidgetTestSupport::ClickMessageBoxButton(window, QMessageBox::Ok);
            else
                window->close();
            // Stays the last step: arm() replaces m_next, the object whose callback is running, so
            // nothing of the callback may be used afterwards.
            arm();
        },
        600000);
}

} // namespace BookmarksTestSupport
