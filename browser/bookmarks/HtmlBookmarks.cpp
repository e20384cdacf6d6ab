/*
 * Turns the bytes of an HTML bookmark file into a tree of nodes. After a size check the bytes are
 * decoded and the text is scanned once, with the runs between tags and the parsed tags handed to a
 * Builder. The Builder keeps a stack of levels for the open lists and a mode that says which text
 * is being collected; the tag that ends a text stores it in the last item. The scan is lenient:
 * unclosed tags, unknown tags and a stray "<" raise no error, and size is the one ground for
 * refusal.
 */
#include "HtmlBookmarks.h"

#include <vector>

#include <QHash>
#include <QObject>
#include <QTextCodec>

namespace HtmlBookmarks {
namespace {

const int DECLARATION_SCAN_BYTES = 8192;
const int MAX_REFERENCE_LENGTH = 12;

// Tries each "charset" in the head of the file until one is followed by "=" and a name Qt knows,
// else returns null. From charset="UTF-8" the quote is skipped and "utf-8" is looked up; the lower
// case does no harm, as Qt matches codec names without regard to case.
QTextCodec* declaredCodec(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(DECLARATION_SCAN_BYTES).toLower();
    for (int at = head.indexOf("charset"); at >= 0; at = head.indexOf("charset", at + 7)) {
        int i = at + 7;
        while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '\t'))
            ++i;
        if (i >= head.size() || head.at(i) != '=')
            continue;
        ++i;
        while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '"' || head.at(i) == '\''))
            ++i;
        const int start = i;
        while (i < head.size() && (isalnum(static_cast<unsigned char>(head.at(i))) || head.at(i) == '-'
                                   || head.at(i) == '_' || head.at(i) == '.' || head.at(i) == ':'))
            ++i;
        if (QTextCodec* codec = QTextCodec::codecForName(head.mid(start, i - start)))
            return codec;
    }
    return nullptr;
}

QString character(uint codePoint)
{
    // Zero, surrogates and values past Unicode's end are not characters, so they become U+FFFD. A
    // valid value above 0xFFFF, such as 0x1F600, comes out as two QChars.
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return QString(QChar(QChar::ReplacementCharacter));
    return QString::fromUcs4(&codePoint, 1);
}

QString reference(const QString& name, bool* known)
{
    *known = true;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        // "#x6587" is read from its third character in base 16, "#25991" from its second in base
        // 10, and both give 25991. A bare "#" or a number too large for uint fails, and the caller
        // then keeps the reference as written.
        const uint value = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'))
            ? name.mid(2).toUInt(&ok, 16)
            : name.mid(1).toUInt(&ok, 10);
        if (ok)
            return character(value);
        *known = false;
        return QString();
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("copy"), QStringLiteral("\u00A9")}, {QStringLiteral("reg"), QStringLiteral("\u00AE")},
    };
    // The lookup is case-sensitive: "amp" is found, "AMP" is not.
    const auto found = named.constFind(name);
    *known = found != named.constEnd();
    return *known ? found.value() : QString();
}

struct Tag
{
    QString name;   // lower case
    bool end = false;
    QHash<QString, QString> attributes;   // names lower case, values unescaped
};

// The tag whose "<" stands at text[at]; its end is past the ">", or the
// text's end when there is none.
Tag parseTag(const QString& text, int at, int* end)
{
    Tag tag;
    int i = at + 1;
    if (i < text.size() && text.at(i) == QLatin1Char('/')) {
        tag.end = true;
        ++i;
    }
    const int nameStart = i;
    while (i < text.size() && text.at(i).isLetterOrNumber())
        ++i;
    tag.name = text.mid(nameStart, i - nameStart).toLower();
    // Every pass moves i forward, whatever the input: a name can be empty only when the pass
    // starts at "=", and that character is then stepped over.
    while (i < text.size() && text.at(i) != QLatin1Char('>')) {
        if (text.at(i).isSpace() || text.at(i) == QLatin1Char('/')) {
            ++i;
            continue;
        }
        const int attributeStart = i;
        while (i < text.size() && !text.at(i).isSpace() && text.at(i) != QLatin1Char('=') && text.at(i) != QLatin1Char('>'))
            ++i;
        const QString name = text.mid(attributeStart, i - attributeStart).toLower();
        while (i < text.size() && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < text.size() && text.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < text.size() && text.at(i).isSpace())
                ++i;
            // Inside quotes a ">" or a space belongs to the value. Without a closing quote the
            // value runs to the end of the text.
            if (i < text.size() && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\''))) {
                const QChar quote = text.at(i++);
                const int valueStart = i;
                while (i < text.size() && text.at(i) != quote)
                    ++i;
                value = text.mid(valueStart, i - valueStart);
                if (i < text.size())
                    ++i;
            } else {
                const int valueStart = i;
                while (i < text.size() && !text.at(i).isSpace() && text.at(i) != QLatin1Char('>'))
                    ++i;
                value = text.mid(valueStart, i - valueStart);
            }
        }
        // The first of several attributes with the same name wins. One without a value, such as
        // FOLDED, is stored with an empty value, so callers test for it with contains.
        if (!name.isEmpty() && !tag.attributes.contains(name))
            tag.attributes.insert(name, unescape(value));
    }
    *end = i < text.size() ? i + 1 : i;
    return tag;
}

// Where a list's items go, and how deep that is.
struct Level
{
    BookmarkNode* node;
    int depth;
};

// Builds the tree as tags arrive. The last level is where new items go, and the stack never
// becomes empty. For DL, H3 "F", DL, A the levels grow from {root, 0} to a second {root, 0}, then
// {F, 1}, so the link lands in F; each closing DL takes one level off again.
class Builder final
{
public:
    explicit Builder(BookmarkNode* root) { m_levels.push_back({root, 0}); }

    void text(const QString& text)
    {
        // Text outside a heading, link or description, such as the page title or the line breaks
        // between tags, is dropped here.
        if (m_mode != Mode::None)
            m_text += text;
    }

    void tag(const Tag& tag)
    {
        if (tag.end)
            endTag(tag.name);
        else
            startTag(tag);
    }

    void finish()
    {
        endText();
    }

private:
    enum class Mode { None, Heading, Link, Description };

    void startTag(const Tag& tag)
    {
        const QString& name = tag.name;
        if (name == QLatin1String("h3")) {
            // The pending text must be stored before m_item changes, or it would end up on the new
            // item. The other branches that replace m_item keep the same order.
            endText();
            const Level& level = m_levels.back();
            m_item = nullptr;
            m_pendingFolder = nullptr;
            // At the depth limit no folder is made: the heading's text is collected but dropped
            // for want of an item, and the list after it stays on the current level, so its links
            // are kept in the deepest folder.
            if (level.depth < MAX_DEPTH) {
                m_item = new BookmarkNode(BookmarkNode::Folder, level.node);
                m_item->expanded = !tag.attributes.contains(QStringLiteral("folded"));
                m_pendingFolder = m_item;
            }
            begin(Mode::Heading);
        } else if (name == QLatin1String("a")) {
            // A link inside a heading is passed over, so its text stays part of the folder's
            // title.
            if (m_mode == Mode::Heading)
                return;
            endText();
            m_item = new BookmarkNode(BookmarkNode::Bookmark, m_levels.back().node);
            m_item->url = tag.attributes.value(QStringLiteral("href")).trimmed();
            begin(Mode::Link);
        } else if (name == QLatin1String("hr")) {
            endText();
            new BookmarkNode(BookmarkNode::Separator, m_levels.back().node);
            // With no current item, a DD after a separator is ignored instead of changing the
            // bookmark before it.
            m_item = nullptr;
        } else if (name == QLatin1String("dd")) {
            endText();
            if (m_item != nullptr)
                begin(Mode::Description);
        } else if (name == QLatin1String("dl")) {
            endText();
            const Level level = m_levels.back();
            // The folder waits from its H3 to the next DL, so a DD in between can still describe
            // it. The level is pushed even when no folder waits, so that each closing DL has one
            // to take off.
            if (m_pendingFolder != nullptr && m_pendingFolder->parent() == level.node)
                m_levels.push_back({m_pendingFolder, level.depth + 1});
            else
                m_levels.push_back(level);   // a list without a heading: the same level
            m_pendingFolder = nullptr;
            m_item = nullptr;
        } else if (name == QLatin1String("dt") || name == QLatin1String("p")) {
            // Only a description ends here; a heading or link goes on collecting across these
            // tags.
            if (m_mode == Mode::Description)
                endText();
        }
    }

    void endTag(const QString& name)
    {
        if ((name == QLatin1String("h3") && m_mode == Mode::Heading)
            || (name == QLatin1String("a") && m_mode == Mode::Link)) {
            endText();
        } else if (name == QLatin1String("dl")) {
            endText();
            // A surplus closing DL leaves the root level in place, which the other branches rely
            // on when they call back().
            if (m_levels.size() > 1)
                m_levels.pop_back();
            m_pendingFolder = nullptr;
            m_item = nullptr;
        }
    }

    void begin(Mode mode)
    {
        m_mode = mode;
        m_text.clear();
    }

    void endText()
    {
        if (m_mode == Mode::None)
            return;
        // References are replaced on the joined text, once, and before simplified(), so white
        // space written as a reference is folded too.
        const QString text = unescape(m_text).simplified();
        if (m_item != nullptr) {
            if (m_mode == Mode::Description)
                m_item->desc = text;
            else
                m_item->title = text;
        }
        m_mode = Mode::None;
        m_text.clear();
    }

    std::vector<Level> m_levels;
    BookmarkNode* m_item = nullptr;            // the last folder or bookmark, for its text
    BookmarkNode* m_pendingFolder = nullptr;   // a heading whose list has not begun
    Mode m_mode = Mode::None;
    QString m_text;
};

} // namespace

QString decode(const QByteArray& bytes)
{
    QTextCodec* declared = declaredCodec(bytes);
    // A byte-order mark outranks the declared charset, which in turn outranks UTF-8.
    QTextCodec* codec = QTextCodec::codecForUtfText(
        bytes, declared != nullptr ? declared : QTextCodec::codecForName("UTF-8"));
    return codec->toUnicode(bytes);
}

QString unescape(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            // Looked for only as far as a reference can reach, so a text of
            // many "&" stays linear.
            const int semicolon = text.midRef(i + 1, MAX_REFERENCE_LENGTH + 1).indexOf(QLatin1Char(';')) + i + 1;
            // With no ";" in reach the sum equals i, and for "&;" it equals i + 1; both leave the
            // "&" as plain text. For "&amp;" at 0 it is 4, so the name is the three characters
            // from 1.
            if (semicolon > i + 1) {
                bool known = false;
                const QString value = reference(text.mid(i + 1, semicolon - i - 1), &known);
                if (known) {
                    out += value;
                    // Goes on after the ";", so the replacement is not scanned again: "&amp;lt;"
                    // becomes "&lt;", not "<".
                    i = semicolon;
                    continue;
                }
            }
        }
        out += text.at(i);
    }
    return out;
}

Result read(const QByteArray& bytes)
{
    Result result;
    result.root = std::make_unique<BookmarkNode>(BookmarkNode::Root);
    // Checked before decoding, so an oversized input costs no further memory; the result still
    // holds an empty Root.
    if (bytes.size() > MAX_INPUT_BYTES) {
        result.error = QObject::tr("The file is larger than %1 MiB.").arg(MAX_INPUT_BYTES / (1024 * 1024));
        return result;
    }
    const QString text = decode(bytes);
    Builder builder(result.root.get());
    int i = 0;
    while (i < text.size()) {
        const int open = text.indexOf(QLatin1Char('<'), i);
        if (open < 0) {
            builder.text(text.mid(i));
            break;
        }
        if (open > i)
            builder.text(text.mid(i, open - i));
        // Skipped as a whole, since tags inside a comment must not create items. An unclosed
        // comment takes the rest of the text.
        if (text.midRef(open, 4) == QLatin1String("<!--")) {
            const int close = text.indexOf(QLatin1String("-->"), open + 4);
            i = close < 0 ? text.size() : close + 3;
            continue;
        }
        const QChar next = open + 1 < text.size() ? text.at(open + 1) : QChar();
        // A "<" that cannot begin a tag, as in "a < b" or at the very end, is kept as text.
        if (!next.isLetter() && next != QLatin1Char('/') && next != QLatin1Char('!') && next != QLatin1Char('?')) {
            builder.text(QStringLiteral("<"));
            i = open + 1;
            continue;
        }
        int end = open;
        const Tag tag = parseTag(text, open, &end);
        // Declarations such as "<!DOCTYPE ...>" parse to an empty name, because "!" is not a
        // letter, and are dropped.
        if (!tag.name.isEmpty())
            builder.tag(tag);
        i = end;
    }
    // Stores a text that was still open when the input ended.
    builder.finish();
    return result;
}

} // namespace HtmlBookmarks
