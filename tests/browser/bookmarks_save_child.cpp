// The bookmarks manager saving in a loop, for the test that kills it with
// SIGKILL: it loads the bookmarks file of its data folder (XDG_DATA_HOME),
// prints the file's name, then adds one bookmark to the bar and saves, and
// prints "saved <n>" after each save, until it is killed.

#include <cstdio>

#include <QApplication>
#include <QMetaObject>

#include "BookmarkNode.h"
#include "BookmarksManager.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bookmarks_save_child"));
    BookmarksManager manager;
    BookmarkNode* bar = manager.toolbar();
    std::printf("%s\n", qPrintable(BookmarksManager::bookmarksFileName()));
    std::fflush(stdout);
    for (int n = 0;; ++n) {
        auto* node = new BookmarkNode(BookmarkNode::Bookmark);
        node->title = QStringLiteral("n%1").arg(bar->children().size());
        node->url = QStringLiteral("http://127.0.0.1/%1.html").arg(n);
        manager.addBookmark(bar, node);
        QMetaObject::invokeMethod(&manager, "save", Qt::DirectConnection);
        std::printf("saved %d\n", n);
        std::fflush(stdout);
    }
}
