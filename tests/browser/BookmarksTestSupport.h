#pragma once
// Helpers of the bookmarks manager's and model's tests: the bookmarks file
// of the tests' data folder, a tree as one line of text, and message boxes
// answered and logged while a test runs. GUI thread only.

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "BookmarkNode.h"
#include "BookmarksManager.h"

class QWidget;
namespace WidgetTestSupport {
class ModalAnswer;
}

namespace BookmarksTestSupport {

// Replaces "bookmarks.xbel" and its damaged copies in the data folder: with
// null bytes there is no file.
void SetBookmarksFile(const QByteArray& bytes);
QByteArray BookmarksFileBytes();
// The copies of a damaged file beside it.
QStringList DamagedCopies();

// An XBEL 1.0 document around the given body.
QByteArray Xbel(const char* body);

// Folders as "title[child, child]", bookmarks as their title, separators as
// "---"; a Root as its children joined by spaces.
QString Outline(const BookmarkNode* node);

// A node of that kind under the parent (or none), with title and address.
BookmarkNode* Add(BookmarkNode* parent, BookmarkNode::Type type, const QString& title, const QString& url = {});

// Answers every message box that opens while it lives with OK, and keeps
// "title|text" of each.
class MessageBoxLog final
{
public:
    MessageBoxLog();
    ~MessageBoxLog();
    MessageBoxLog(const MessageBoxLog&) = delete;
    MessageBoxLog& operator=(const MessageBoxLog&) = delete;

    QStringList boxes;

private:
    void arm();
    std::unique_ptr<WidgetTestSupport::ModalAnswer> m_next;
};

} // namespace BookmarksTestSupport
