// HTML bookmark files from outside, as the converter htmlToXBel reads them:
// the tree holds no more nodes than the file has tags, stays within the
// nesting limit, and the XBEL the converter writes of it reads back whole.

#include <iostream>
#include <memory>

#include <QBuffer>

#include "BookmarkNode.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "HtmlBookmarks.h"
#include "XbelStream.h"

namespace {

using DVFuzz::Check;

int countHtmlNodes(const BookmarkNode* node, int depth)
{
    Check(depth <= HtmlBookmarks::MAX_DEPTH + 1);
    int count = 1;
    for (const BookmarkNode* child : node->children()) {
        Check(child->parent() == node);
        count += countHtmlNodes(child, depth + 1);
    }
    return count;
}

} // namespace

DV_FUZZ_TARGET(browser_html_bookmarks)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const DVFuzz::QuietStream quiet(std::cerr);
    const HtmlBookmarks::Result result = HtmlBookmarks::read(bytes);
    Check(result.root != nullptr && result.error.isEmpty());
    const int nodes = countHtmlNodes(result.root.get(), 0);
    Check(nodes <= bytes.count('<') + 1);

    QBuffer written;
    written.open(QBuffer::WriteOnly);
    XbelStreamWriter writer;
    Check(writer.write(&written, result.root.get()));
    written.close();
    written.open(QBuffer::ReadOnly);
    XbelStreamReader reader;
    const std::unique_ptr<BookmarkNode> back(reader.read(&written));
    Check(reader.error() == QXmlStreamReader::NoError);
    Check(countHtmlNodes(back.get(), 0) == nodes);
    return 0;
}
