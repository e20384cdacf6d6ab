// The page-source colouring: the ranges each kind of markup gets, across
// lines, as the editor's document shows them, and the four colours the
// palette gives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "SourceHighlighter.h"
#include "SourceScanner.h"

namespace SourceHighlighter_test {
namespace {

using SourceScanner::Format;

struct Expected
{
    int start;
    int length;
    Format format;
};

struct HighlightCase
{
    const char* name;
    const char* text;                          // lines joined by "\n"
    std::vector<std::vector<Expected>> lines;  // the ranges of each line
    std::vector<int> states;                   // each line's end state
};

const Format E = SourceScanner::Entity;
const Format T = SourceScanner::Tag;
const Format C = SourceScanner::Comment;
const Format Q = SourceScanner::QuotedValue;

const std::vector<HighlightCase>& HighlightCases()
{
    static const std::vector<HighlightCase> cases = {
        {"tags around text", "<b>bold</b>", {{{0, 3, T}, {7, 4, T}}}, {-1}},
        // The closing quote keeps the normal format.
        {"quoted value", "<a href=\"x\">", {{{0, 8, T}, {8, 2, Q}, {11, 1, T}}}, {-1}},
        {"comment then tag", "<!-- a --><b>", {{{0, 10, C}, {10, 3, T}}}, {-1}},
        {"comment over four lines",
         "x <!-- one\ntwo\nthree\nfour --> y",
         {{{2, 8, C}}, {{0, 3, C}}, {{0, 5, C}}, {{0, 8, C}}},
         {0, 0, 0, -1}},
        {"entities", "&amp; & b &; &lt", {{{0, 5, E}}}, {-1}},
        {"entity inside a tag is the tag's", "<p title=&amp;>", {{{0, 15, T}}}, {-1}},
        {"stray less-than runs to the next greater-than",
         "a < b\nc > d &gt;",
         {{{2, 3, T}}, {{0, 3, T}, {6, 4, E}}},
         {1, -1}},
        {"value across lines", "<a title=\"one\ntwo\" id=\"\">z",
         {{{0, 9, T}, {9, 4, Q}}, {{0, 3, Q}, {4, 4, T}, {8, 1, Q}, {10, 1, T}}},
         {2, -1}},
        // An empty line passes the state on.
        {"empty line inside a tag", "<a\n\nhref>", {{{0, 2, T}}, {}, {{0, 5, T}}}, {1, 1, -1}},
        {"opener at the end of a line", "a <\n<a \"", {{{2, 1, T}}, {{0, 3, T}, {3, 1, Q}}}, {1, 2}},
        {"shortest comment", "<!-->x", {{{0, 5, C}}}, {-1}},
        {"unclosed comment opener in a tag is the tag's", "<a <!-- >", {{{0, 9, T}}}, {-1}},
        {"Chinese text untouched", "<p>中文 &nbsp;</p>", {{{0, 3, T}, {6, 6, E}, {12, 4, T}}}, {-1}},
    };
    return cases;
}

class SourceHighlighterRanges : public ::testing::TestWithParam<HighlightCase>
{
};

TEST_P(SourceHighlighterRanges, AsTheDocumentShowsThem)
{
    const HighlightCase& c = GetParam();
    QTextDocument document;
    document.setPlainText(QString::fromUtf8(c.text));
    auto* highlighter = new SourceHighlighter(&document);
    highlighter->rehighlight();
    ASSERT_EQ(document.blockCount(), static_cast<int>(c.lines.size()));
    QTextBlock block = document.begin();
    for (std::size_t i = 0; i < c.lines.size(); ++i, block = block.next()) {
        const QVector<QTextLayout::FormatRange> got = block.layout()->formats();
        ASSERT_EQ(got.size(), static_cast<int>(c.lines[i].size())) << "line " << i;
        for (int r = 0; r < got.size(); ++r) {
            const Expected& want = c.lines[i][r];
            EXPECT_EQ(got[r].start, want.start) << "line " << i << " range " << r;
            EXPECT_EQ(got[r].length, want.length) << "line " << i << " range " << r;
            EXPECT_EQ(got[r].format.foreground().color(), highlighter->format(want.format).foreground().color())
                << "line " << i << " range " << r;
            EXPECT_EQ(got[r].format.fontWeight(), want.format == T ? QFont::Bold : QFont::Normal);
        }
        EXPECT_EQ(block.userState(), c.states[i]) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Markup, SourceHighlighterRanges, ::testing::ValuesIn(HighlightCases()),
                         [](const ::testing::TestParamInfo<HighlightCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// A line starting in a state other than the four is text and keeps it.
TEST(SourceScanner, OddStatesAreTextAndPassOn)
{
    for (int odd : {-7, 3, 1000}) {
        const SourceScanner::Line plain = SourceScanner::ScanLine(QStringLiteral("a &amp; b"), odd);
        EXPECT_EQ(plain.state, odd);
        ASSERT_EQ(plain.ranges.size(), 1);
        EXPECT_EQ(plain.ranges[0], (SourceScanner::Range{2, 5, E}));
        EXPECT_EQ(SourceScanner::ScanLine(QStringLiteral("x <b"), odd).state, SourceScanner::IN_TAG);
    }
}

struct ColourCase
{
    const char* name;
    QColor fg;
    QColor bg;
    QColor formats[4];
};

TEST(SourceHighlighter, FormatColoursFromThePalette)
{
    const ColourCase cases[] = {
        {"black on white", Qt::black, Qt::white,
         {QColor(0, 127, 127), QColor(63, 63, 63), QColor(170, 170, 170), QColor(255, 127, 127)}},
        // Differences toward a darker base truncate toward zero.
        {"white on black", Qt::white, Qt::black,
         {QColor(255, 127, 127), QColor(192, 192, 192), QColor(85, 85, 85), QColor(0, 127, 127)}},
        {"red too close: green", QColor(100, 0, 0), QColor(120, 200, 0),
         {QColor(110, 0, 0), QColor(105, 50, 0), QColor(114, 134, 0), QColor(110, 200, 0)}},
        {"red and green too close: blue", Qt::black, QColor(50, 50, 255),
         {QColor(25, 25, 0), QColor(12, 12, 63), QColor(34, 34, 170), QColor(25, 25, 255)}},
    };
    for (const ColourCase& c : cases)
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(SourceHighlighter::formatColour(f, c.fg, c.bg), c.formats[f]) << c.name << " format " << f;

    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(palette);
    QTextDocument document;
    const SourceHighlighter highlighter(&document);
    QApplication::setPalette(saved);
    EXPECT_EQ(highlighter.format(E).foreground().color(), QColor(0, 127, 127));
    EXPECT_EQ(highlighter.format(T).foreground().color(), QColor(63, 63, 63));
    EXPECT_EQ(highlighter.format(T).fontWeight(), QFont::Bold);
    EXPECT_EQ(highlighter.format(C).foreground().color(), QColor(170, 170, 170));
    EXPECT_EQ(highlighter.format(Q).foreground().color(), QColor(255, 127, 127));
    EXPECT_EQ(highlighter.format(Q).fontWeight(), QFont::Normal);
    EXPECT_EQ(highlighter.format(Q).foreground().style(), Qt::SolidPattern);
}

} // namespace
} // namespace SourceHighlighter_test
