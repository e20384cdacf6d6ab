/*
 * Checks an XML reader and writer built on Xerces by loading fixture files and writing documents
 * into temporary folders. Two small subclasses expose the parser's root element: one loads a path,
 * the other starts a new document with a named root. Load failures are judged by the captured
 * stderr text and a null root, write results by the bytes on disk. The writer test and the
 * rewriting test share one expected layout, so a tree built by hand and one read from a file must
 * come out alike. The last tests cover child lookup, number parsing and text conversion.
 */
#include "MetaXMLParser.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include "CodePage.h"
#include "TestSupport.h"

namespace MetaXMLParser_test {

XERCES_CPP_NAMESPACE_USE

namespace {

using TestSupport::FixturePath;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Xerces has to be initialised before its strings or DOM objects are used. As a namespace-scope
// object this one is built before main runs the tests and outlives them.
const XMLLibraryScope g_xmlLibrary;

// Opens the protected members to the tests.
class Reader final : public MetaXMLParser
{
public:
    explicit Reader(const std::string& path) : MetaXMLParser(CodePage::UTF8ToWide(path), true) {}
    DOMElement* root() const { return m_rootElement; }
    DOMDocument* document() const { return m_document; }
};

// The false flag makes the base start a new document with the given root name instead of loading a
// file, so root() can take children at once.
class Writer final : public MetaXMLParser
{
public:
    explicit Writer(const std::wstring& rootName) : MetaXMLParser(rootName, false) {}
    DOMElement* root() const { return m_rootElement; }
    // The nodes are created by m_document and belong to it, so the returned pointer is borrowed
    // and ends with the writer. Without text the element stays childless, which the layout below
    // shows as a self-closed tag.
    DOMElement* add(DOMElement* parent, const char* name, const char* text = nullptr)
    {
        DOMElement* e = m_document->createElement(XMLChText(name));
        if (text != nullptr)
            e->appendChild(m_document->createTextNode(XMLChText(text)));
        parent->appendChild(e);
        return e;
    }
};

constexpr char DECLARATION[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>)";
// Compared byte for byte: no line break between the declaration and the root, none after the
// closing tag, and an element holding only text stays on one line. Element e lies three levels
// down, so it is indented by 3 * 3 = 9 spaces.
const std::string NESTED_LAYOUT = std::string(DECLARATION) +
                                  "<R>\n"
                                  "   <a>1</a>\n"
                                  "   <b>\n"
                                  "      <c/>\n"
                                  "      <d>\n"
                                  "         <e>t</e>\n"
                                  "      </d>\n"
                                  "   </b>\n"
                                  "</R>";

TEST(MetaXMLParser, ReaderOnAMissingFileStaysEmptyAndSilent)
{
    testing::internal::CaptureStderr();
    const Reader reader("/nonexistent/folder/file.xml");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reader.root(), nullptr);
    EXPECT_EQ(reader.document(), nullptr);
}

TEST(MetaXMLParser, MalformedFileIsReportedAndGivesNoRoot)
{
    const std::string path = FixturePath("xml/malformed.xml");
    testing::internal::CaptureStderr();
    const Reader reader(path);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reader.root(), nullptr);
    const std::string head = "Fatal Error at file \"" + path + "\", line 3, column ";
    EXPECT_EQ(report.compare(0, head.size(), head), 0) << report;
    EXPECT_NE(report.find("\n   Message: "), std::string::npos) << report;
    EXPECT_EQ(report.back(), '\n');
}

// The promise: a document that declares an external entity and an external
// DTD still parses, and neither file is read; the reference reads as empty.
TEST(MetaXMLParser, ExternalEntitiesAndDTDsAreNeverReadAndTheDocumentParses)
{
    const std::string target = FixturePath("xml/entity_target.txt");
    // Non-blocking, so a read with no event pending fails at once instead of hanging the test. The
    // watch has to be in place before the parser runs, or an early open would go unseen.
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, target.c_str(), IN_OPEN | IN_ACCESS), 0);
    // True if events were waiting; the read also takes them off the queue.
    auto opened = [fd] {
        char buffer[4096];
        return read(fd, buffer, sizeof(buffer)) > 0;
    };

    testing::internal::CaptureStderr();
    {
        const Reader reader(FixturePath("xml/external_entity.xml"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(reader.root(), nullptr);
        EXPECT_EQ(CharText(reader.root()->getTagName()).str(), std::string("root"));
        const DOMElement* value = MetaXMLParser::GetChildElement(reader.root(), "value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(CharText(value->getTextContent()).str(), std::string(""));
    }
    EXPECT_FALSE(opened()) << "the parser opened " << target;

    // The watch does see a read, so the silence above means something.
    std::ifstream probe(target);
    std::string content;
    std::getline(probe, content);
    EXPECT_EQ(content, "SECRET-FROM-ENTITY-TARGET");
    EXPECT_TRUE(opened());
    close(fd);
}

TEST(MetaXMLParser, EntityExpansionIsBounded)
{
    testing::internal::CaptureStderr();
    const Reader reader(FixturePath("xml/entity_expansion.xml"));
    const std::string report = testing::internal::GetCapturedStderr();
    // Passing the expansion limit counts as a failed parse: the root is null, not a partly
    // expanded tree.
    EXPECT_EQ(reader.root(), nullptr);
    EXPECT_NE(report.find("entity expansions"), std::string::npos) << report;
}

TEST(MetaXMLParser, WriterPutsEachElementOnItsOwnLineThreeSpacesPerLevel)
{
    TempDir dir;
    Writer writer(L"R");
    ASSERT_NE(writer.root(), nullptr);
    writer.add(writer.root(), "a", "1");
    DOMElement* b = writer.add(writer.root(), "b");
    writer.add(b, "c");
    // The inner call returns d, which becomes the parent of e.
    writer.add(writer.add(b, "d"), "e", "t");
    ASSERT_TRUE(writer.WriteFile(CodePage::UTF8ToWide(dir.file("out.xml"))));
    EXPECT_EQ(ReadFile(dir.file("out.xml")), NESTED_LAYOUT);
}

TEST(MetaXMLParser, RewritingATabIndentedFileGivesTheSameLayout)
{
    TempDir dir;
    Reader reader(FixturePath("xml/tab_indented.xml"));
    ASSERT_NE(reader.root(), nullptr);
    ASSERT_TRUE(reader.WriteFile(CodePage::UTF8ToWide(dir.file("out.xml"))));
    // The fixture's own tabs must be gone here: this is the same constant that the tree built
    // without any whitespace nodes has to match.
    EXPECT_EQ(ReadFile(dir.file("out.xml")), NESTED_LAYOUT);
    // Writing twice is stable: the second indentation starts from the first.
    ASSERT_TRUE(reader.WriteFile(CodePage::UTF8ToWide(dir.file("again.xml"))));
    EXPECT_EQ(ReadFile(dir.file("again.xml")), NESTED_LAYOUT);
}

TEST(MetaXMLParser, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.xml");
    WriteFile(path, "old");

    Writer writer(L"R");
    // Character 0x01 is not allowed in XML 1.0, so this tree cannot be written. The hex escape
    // ends before the t, which is no hex digit.
    writer.add(writer.root(), "a", "bad\x01text");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.WriteFile(CodePage::UTF8ToWide(path)));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(path), "old");

    Writer elsewhere(L"R");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(elsewhere.WriteFile(CodePage::UTF8ToWide(dir.file("no/such/folder/x.xml"))));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // Counts the direct entries of the folder: keep.xml alone gives 1, a leftover would give 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "temporary file left";
}

TEST(MetaXMLParser, ChildSelectors)
{
    Reader reader(FixturePath("xml/selectors.xml"));
    DOMElement* root = reader.root();
    ASSERT_NE(root, nullptr);
    auto ids = [](const MetaXMLParser::ElementList& list) {
        std::string out;
        for (const DOMElement* e : list)
            out += "[" + CharText(e->getAttribute(XMLChText("id"))).str() + "]";
        return out;
    };

    // Starts with one null entry that must not survive the first call: the root has two children
    // with an id and four without, which already makes the six. GetChildElements therefore
    // replaces the contents, while the calls by name below append.
    MetaXMLParser::ElementList list{nullptr};
    MetaXMLParser::GetChildElements(root, list);
    EXPECT_EQ(list.size(), 6u);
    MetaXMLParser::GetChildElements(nullptr, list);
    EXPECT_EQ(list.size(), 6u) << "a null node leaves the list alone";

    list.clear();
    MetaXMLParser::GetChildElementsByName(root, std::string("item"), list);
    MetaXMLParser::GetChildElementsByName(root, std::wstring(L"single"), list);
    EXPECT_EQ(ids(list), "[1][2][][]") << "appends, direct children only";

    list.clear();
    MetaXMLParser::GetChildElementsByAttribute(root, "id", "", list);
    EXPECT_EQ(list.size(), 4u) << "a missing attribute reads as empty";

    // The narrow overloads take names in GBK, so the name is converted first; the wide overload
    // must then find the very same element.
    const std::string blockName = CodePage::WideToGBK(L"板块定义");
    DOMElement* block = MetaXMLParser::GetChildElement(root, blockName);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CharText(block->getTextContent()).str(), "one");
    EXPECT_EQ(MetaXMLParser::GetChildElement(root, std::wstring(L"板块定义")), block);
    // A lookup for a single child gives null when several match, just as when none does.
    EXPECT_EQ(MetaXMLParser::GetChildElement(root, std::string("item")), nullptr) << "three of them";
    EXPECT_EQ(MetaXMLParser::GetChildElement(root, std::string("absent")), nullptr);

    list.clear();
    MetaXMLParser::FindDescendantsByName(root, "item", list);
    EXPECT_EQ(ids(list), "[1][2][deep][]") << "a match is not searched further";

    DOMElement* last = MetaXMLParser::GetChildElement(root, std::string("single"));
    ASSERT_NE(last, nullptr);
    EXPECT_FALSE(MetaXMLParser::FollowingSiblingsWhitespace(last));
    // The root's last child is the blank text before its closing tag, so the node before it has
    // only whitespace after it.
    EXPECT_TRUE(MetaXMLParser::FollowingSiblingsWhitespace(root->getLastChild()->getPreviousSibling()));
    EXPECT_TRUE(MetaXMLParser::IsWhitespaceText(root->getFirstChild()));
    EXPECT_FALSE(MetaXMLParser::IsWhitespaceText(block->getFirstChild()));
}

TEST(CharText, NumbersTable)
{
    // Text that is not wholly a number, or does not fit the type, reads as 0 and is not clipped or
    // wrapped. 2147483648 is one too many for int32_t but fits uint64_t; 18446744073709551616 is
    // 2^64 and fits neither. A caller cannot tell such a 0 from a real one.
    const struct
    {
        const char* text;
        int32_t asInt;
        uint64_t asUInt64;
    } cases[] = {
        {"", 0, 0},
        {"12", 12, 12},
        {"-12", -12, 0},
        {"12a", 0, 0},
        {"-", 0, 0},
        {"--1", 0, 0},
        {"2147483647", 2147483647, 2147483647u},
        {"-2147483648", INT32_MIN, 0},
        {"2147483648", 0, 2147483648u},
        {"18446744073709551615", 0, UINT64_MAX},
        {"18446744073709551616", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CharText text(XMLChText(c.text).c_str());
        EXPECT_EQ(text.ToInt(), c.asInt);
        EXPECT_EQ(text.ToUInt64(), c.asUInt64);
    }
}

TEST(XMLChText, TextsRoundTripThroughTheLibraryForm)
{
    const std::string gbk = CodePage::WideToGBK(L"浦发银行 600000");
    EXPECT_EQ(CharText(XMLChText(gbk).c_str()).str(), gbk);
    // U+1F600 lies outside the 16-bit range, so Xerces holds it as two units; the way back must
    // join them into one wchar_t.
    EXPECT_EQ(XMLChToWide(XMLChText(std::wstring(L"期货\U0001F600")).c_str()), L"期货\U0001F600");
    EXPECT_EQ(CharText(XMLChText(int32_t{-42}).c_str()).str(), "-42");
    // Beyond the 32-bit range, so a conversion through int would change the value.
    EXPECT_EQ(CharText(XMLChText(int64_t{-9000000000}).c_str()).str(), "-9000000000");
    EXPECT_EQ(CharText(nullptr).str(), "");
}

} // namespace

} // namespace MetaXMLParser_test
