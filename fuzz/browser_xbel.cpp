// XBEL from outside: the first byte picks a bookmarks file (0) or a dragged
// rows' payload (1), the rest is the document. A file never opens what an
// entity or DTD names; the tree keeps within the nesting cap and holds no
// more nodes than the document has elements; what the writer makes of the
// tree reads back equal, whole or a node at a time (how rows are dragged).

#include <algorithm>
#include <iostream>
#include <memory>

#include <QBuffer>
#include <QFile>

#include "BookmarkNode.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "XbelStream.h"
#include "XmlTraps.h"

namespace {

using DVFuzz::Check;

int countXbelNodes(const BookmarkNode* node, int depth)
{
    Check(depth <= XbelStreamReader::MAX_DEPTH);
    Check(!node->title.contains(QLatin1String(DVFuzz::LEAK_MARKER)));
    int count = 1;
    for (const BookmarkNode* child : node->children()) {
        Check(child->parent() == node && child->type() != BookmarkNode::Root);
        Check(node->type() != BookmarkNode::Bookmark && node->type() != BookmarkNode::Separator);
        count += countXbelNodes(child, depth + 1);
    }
    return count;
}

std::unique_ptr<BookmarkNode> xbelReadBack(const BookmarkNode* node)
{
    QBuffer written;
    written.open(QBuffer::WriteOnly);
    XbelStreamWriter writer;
    Check(writer.write(&written, node));
    written.close();
    written.open(QBuffer::ReadOnly);
    XbelStreamReader reader;
    std::unique_ptr<BookmarkNode> back(reader.read(&written));
    Check(reader.error() == QXmlStreamReader::NoError);
    return back;
}

// What the writer cannot keep: a folder's description; an empty bookmark
// title reads back as the reader's own.
void normaliseXbelTree(BookmarkNode* node)
{
    if (node->type() == BookmarkNode::Folder)
        node->desc.clear();
    if (node->type() == BookmarkNode::Bookmark && node->title.isEmpty())
        node->title = QObject::tr("Unknown title");
    for (BookmarkNode* child : node->children())
        normaliseXbelTree(child);
}

void checkXbelTree(const std::string& bytes, BookmarkNode* root)
{
    const int elements = static_cast<int>(std::count(bytes.begin(), bytes.end(), '<'));
    Check(countXbelNodes(root, 0) <= elements + 1);
    normaliseXbelTree(root);
    Check(*xbelReadBack(root) == *root);
}

} // namespace

DV_FUZZ_TARGET(browser_xbel)
{
    if (size == 0)
        return 0;
    const std::string rest = DVFuzz::Bytes(data + 1, size - 1);
    const DVFuzz::QuietStream quiet(std::cerr);
    XbelStreamReader reader;
    if (data[0] % 2 == 0) {
        DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
        scratch.Clear();
        const DVFuzz::XmlTraps traps(scratch);
        const std::unique_ptr<BookmarkNode> root(
            reader.read(QString::fromStdString(scratch.Write("bookmarks.xbel", rest))));
        Check(!traps.Opened());
        checkXbelTree(rest, root.get());
        return 0;
    }
    QBuffer payload;
    payload.setData(QByteArray::fromStdString(rest));
    payload.open(QBuffer::ReadOnly);
    const std::unique_ptr<BookmarkNode> root(reader.read(&payload));
    checkXbelTree(rest, root.get());
    for (const BookmarkNode* row : root->children()) {
        const std::unique_ptr<BookmarkNode> one = xbelReadBack(row);
        Check(one->children().size() == 1 && *one->children().first() == *row);
    }
    return 0;
}
