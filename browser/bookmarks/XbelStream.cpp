/*
 * Reads XBEL into a tree of nodes and writes such a tree, or a single item of it, back out. The
 * reader descends recursively with one readContent call per folder or bookmark, each consuming its
 * element up to the end tag; errors are raised on the stream itself, which makes atEnd true and so
 * unwinds every loop. The writer mirrors this with writeItem and cleans each text of characters
 * XML cannot hold.
 */
#include "XbelStream.h"

#include <QCoreApplication>
#include <QFile>

#include "BookmarkNode.h"

QString XmlEntityResolver::resolveUndeclaredEntity(const QString& name)
{
    // XML itself does not define nbsp, so a file using it undeclared would otherwise stop the
    // reader with an error.
    return name == QLatin1String("nbsp") ? QStringLiteral(" ") : QString();
}

XbelStreamReader::XbelStreamReader() : m_resolver(std::make_unique<XmlEntityResolver>())
{
    setEntityResolver(m_resolver.get());
}

XbelStreamReader::~XbelStreamReader()
{
    // The stream does not own its resolver, and m_resolver is destroyed before the base class, so
    // the pointer is taken back first.
    setEntityResolver(nullptr);
}

BookmarkNode* XbelStreamReader::read(const QString& fileName)
{
    if (!QFile::exists(fileName)) {
        // A missing file counts as an empty tree, and clearing removes any error left by an
        // earlier read.
        clear();
        return new BookmarkNode(BookmarkNode::Root);
    }
    QFile file(fileName);
    file.open(QFile::ReadOnly);
    return read(&file);
}

BookmarkNode* XbelStreamReader::read(QIODevice* device)
{
    // The caller receives the root even after an error, holding whatever was read up to that
    // point, so the stream's error has to be checked as well.
    auto* root = new BookmarkNode(BookmarkNode::Root);
    // Has to come before setDevice, because clear also drops the device.
    clear();
    setDevice(device);
    while (!atEnd()) {
        readNext();
        if (!isStartElement())
            continue;
        const QStringRef version = attributes().value(QLatin1String("version"));
        if (name() == QLatin1String("xbel") && (version.isEmpty() || version == QLatin1String("1.0")))
            readContent(root, Element::Xbel, 1);
        else
            raiseError(QObject::tr("The file is not an XBEL version 1.0 file."));
    }
    return root;
}

// Starts just after the node's start tag and returns once its end tag is consumed. Every branch
// for a child reads that child to its own end, so the first end tag seen here is the node's own.
void XbelStreamReader::readContent(BookmarkNode* node, Element element, int depth)
{
    while (!atEnd()) {
        readNext();
        if (isEndElement())
            return;
        if (!isStartElement())
            continue;
        const QStringRef tag = name();
        const bool holdsItems = element != Element::Bookmark;
        if (holdsItems && (tag == QLatin1String("folder") || tag == QLatin1String("bookmark"))) {
            // Bounds the recursion, and with it the stack. The content of xbel is depth 1, that of
            // its items depth 2; bookmarks count as well as folders.
            if (depth >= MAX_DEPTH) {
                raiseError(QObject::tr("The bookmarks are nested more than %1 deep.").arg(MAX_DEPTH));
                return;
            }
            if (tag == QLatin1String("folder")) {
                auto* folder = new BookmarkNode(BookmarkNode::Folder, node);
                // Only an explicit "no" expands the folder; a missing attribute leaves it
                // collapsed.
                folder->expanded = attributes().value(QLatin1String("folded")) == QLatin1String("no");
                readContent(folder, Element::Folder, depth + 1);
            } else {
                auto* bookmark = new BookmarkNode(BookmarkNode::Bookmark, node);
                bookmark->url = attributes().value(QLatin1String("href")).toString();
                readContent(bookmark, Element::Bookmark, depth + 1);
                if (bookmark->title.isEmpty())
                    bookmark->title = QObject::tr("Unknown title");
            }
        } else if (holdsItems && tag == QLatin1String("separator")) {
            new BookmarkNode(BookmarkNode::Separator, node);
            // Up to its end, so content in it never ends the folder early.
            skipElement();
        } else if (element != Element::Xbel && tag == QLatin1String("title")) {
            node->title = readElementText();
        } else if (element != Element::Xbel && tag == QLatin1String("desc")) {
            node->desc = readElementText();
        } else {
            skipElement();
        }
    }
}

// From the current start element to its end, however deep (no recursion).
void XbelStreamReader::skipElement()
{
    for (int open = 1; open > 0 && !atEnd();) {
        readNext();
        if (isStartElement())
            ++open;
        else if (isEndElement())
            --open;
    }
}

namespace {

// Characters XML 1.0 cannot hold (controls, U+FFFE, U+FFFF, lone
// surrogates) become U+FFFD: written raw they would leave a file that no
// reader takes, the user's whole bookmarks with it.
QString xmlSafe(const QString& text)
{
    QString safe = text;
    for (int i = 0; i < safe.size(); ++i) {
        const ushort c = safe.at(i).unicode();
        bool allowed = c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
        if (c == 0xFFFE || c == 0xFFFF)
            allowed = false;
        // A high surrogate followed by a low one is a single valid character, such as D83D DE00,
        // and both halves are stepped over. A half on its own is replaced one for one, so the
        // length and the index stay right.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < safe.size() && safe.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            allowed = false;
        } else if (QChar::isLowSurrogate(c)) {
            allowed = false;
        }
        if (!allowed)
            safe[i] = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

} // namespace

XbelStreamWriter::XbelStreamWriter()
{
    setAutoFormatting(true);
}

bool XbelStreamWriter::write(const QString& fileName, const BookmarkNode* node)
{
    // Tested before the file is opened, since opening for writing empties an existing file.
    if (node == nullptr)
        return false;
    QFile file(fileName);
    if (!file.open(QFile::WriteOnly))
        return false;
    return write(&file, node);
}

bool XbelStreamWriter::write(QIODevice* device, const BookmarkNode* node)
{
    if (node == nullptr)
        return false;
    setDevice(device);
    writeStartDocument();
    writeDTD(QStringLiteral("<!DOCTYPE xbel>"));
    writeStartElement(QStringLiteral("xbel"));
    writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // The root has no element of its own: its children go directly under xbel. Any other node
    // becomes the document's single item, along with all it contains.
    if (node->type() == BookmarkNode::Root) {
        for (const BookmarkNode* child : node->children())
            writeItem(child);
    } else {
        writeItem(node);
    }
    // Also closes the xbel element, which is still open here.
    writeEndDocument();
    return true;
}

void XbelStreamWriter::writeItem(const BookmarkNode* node)
{
    switch (node->type()) {
    case BookmarkNode::Folder:
        writeStartElement(QStringLiteral("folder"));
        writeAttribute(QStringLiteral("folded"), node->expanded ? QStringLiteral("no") : QStringLiteral("yes"));
        writeTextElement(QStringLiteral("title"), xmlSafe(node->title));
        for (const BookmarkNode* child : node->children())
            writeItem(child);
        writeEndElement();
        break;
    case BookmarkNode::Bookmark:
        writeStartElement(QStringLiteral("bookmark"));
        // An absent href or desc reads back as empty, so leaving it out loses nothing.
        if (!node->url.isEmpty())
            writeAttribute(QStringLiteral("href"), xmlSafe(node->url));
        writeTextElement(QStringLiteral("title"), xmlSafe(node->title));
        if (!node->desc.isEmpty())
            writeTextElement(QStringLiteral("desc"), xmlSafe(node->desc));
        writeEndElement();
        break;
    case BookmarkNode::Separator:
        writeEmptyElement(QStringLiteral("separator"));
        break;
    case BookmarkNode::Root:
        break;
    }
}
