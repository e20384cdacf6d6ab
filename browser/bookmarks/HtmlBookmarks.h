#pragma once
// The reader of HTML bookmark files (the "NETSCAPE-Bookmark-file-1" layout
// browsers export): folders as H3 headings over DL lists, bookmarks as A
// links, separators as HR, descriptions as DD text. The converter htmlToXBel
// writes what it reads as XBEL. Any thread.
//
//   HtmlBookmarks::Result result = HtmlBookmarks::read(bytes);
//   if (!result.error.isEmpty()) ...; else write result.root

#include <memory>

#include <QByteArray>
#include <QString>

#include "BookmarkNode.h"

namespace HtmlBookmarks {

// A file larger than this is refused.
inline constexpr qint64 MAX_INPUT_BYTES = 64 * 1024 * 1024;
// Lists nested deeper stay at this depth, so the tree reads back as XBEL.
inline constexpr int MAX_DEPTH = 200;

struct Result
{
    std::unique_ptr<BookmarkNode> root;   // a Root, also after an error
    QString error;                        // empty: read
};

// The bytes in the charset the file declares (a byte-order mark first,
// then a meta charset; UTF-8 when none or unknown).
Result read(const QByteArray& bytes);
// The bytes as text in that charset.
QString decode(const QByteArray& bytes);
// The text with its character references ("&amp;", "&#25991;", "&#x6587;")
// replaced; an unknown name stays as it is.
QString unescape(const QString& text);

} // namespace HtmlBookmarks
