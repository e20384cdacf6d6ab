#pragma once
// XBEL 1.0, the bookmarks file and the exchange format: the reader that
// turns a document into a tree of BookmarkNodes and the writer that turns a
// node into a document. One reader or writer per thread.
//
//   XbelStreamReader reader;
//   std::unique_ptr<BookmarkNode> root(reader.read(fileName));
//   if (reader.error() != QXmlStreamReader::NoError) ... reader.lineNumber() ...

#include <memory>

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

class BookmarkNode;
class QIODevice;

// Reads the undeclared entity "nbsp" (documents made from HTML use it) as a
// space; every other undeclared entity stays an error.
class XmlEntityResolver final : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString& name) override;
};

class XbelStreamReader final : public QXmlStreamReader
{
public:
    // Folders and bookmarks nested deeper are an error: the tree, its
    // views and its writer walk it recursively.
    static constexpr int MAX_DEPTH = 256;

    XbelStreamReader();
    ~XbelStreamReader();
    XbelStreamReader(const XbelStreamReader&) = delete;
    XbelStreamReader& operator=(const XbelStreamReader&) = delete;

    // A new Root holding what was read, never null, also after an error
    // (the caller owns it and asks error() and its place). A missing file
    // gives an empty Root and no error.
    BookmarkNode* read(const QString& fileName);
    BookmarkNode* read(QIODevice* device);

private:
    enum class Element { Xbel, Folder, Bookmark };
    void readContent(BookmarkNode* node, Element element, int depth);
    void skipElement();

    std::unique_ptr<XmlEntityResolver> m_resolver;
};

class XbelStreamWriter final : public QXmlStreamWriter
{
public:
    XbelStreamWriter();
    XbelStreamWriter(const XbelStreamWriter&) = delete;
    XbelStreamWriter& operator=(const XbelStreamWriter&) = delete;

    // False when the node is null or the file does not open for writing
    // (it is truncated, not replaced: callers that keep a file safe write
    // to a device of their own).
    bool write(const QString& fileName, const BookmarkNode* node);
    // A whole document: a Root's children, any other node as the one item.
    bool write(QIODevice* device, const BookmarkNode* node);

private:
    void writeItem(const BookmarkNode* node);
};
