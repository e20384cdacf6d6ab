/*
 * Turns the scanner's ranges into text formats, one block at a time. The formats are built once in
 * the constructor and indexed by the scanner's format numbers, so those must stay within 0 to 3.
 */
#include "SourceHighlighter.h"

#include <QGuiApplication>
#include <QPalette>

#include "SourceScanner.h"

namespace {

// The mid colour of fg and bg with its first channel that stands well off
// bg's (red, else green, else blue) taken from `from`.
QColor MidColourWithChannel(const QColor& fg, const QColor& bg, const QColor& from)
{
    // Black on white gives 127 for each channel. Red is 128 away from the background's 255, over
    // the limit of 80, so red is replaced: by 0 from the text colour, giving (0, 127, 127), or by
    // 255 from the background, giving (255, 127, 127).
    int r = (fg.red() + bg.red()) / 2;
    int g = (fg.green() + bg.green()) / 2;
    int b = (fg.blue() + bg.blue()) / 2;
    if (qAbs(r - bg.red()) > 80)
        r = from.red();
    else if (qAbs(g - bg.green()) > 80)
        g = from.green();
    else
        b = from.blue();
    return QColor(r, g, b);
}

} // namespace

SourceHighlighter::SourceHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    const QPalette palette = QGuiApplication::palette();
    const QColor fg = palette.color(QPalette::Text);
    const QColor bg = palette.color(QPalette::Base);
    for (int i = 0; i < 4; ++i) {
        m_formats[i].setForeground(QBrush(formatColour(i, fg, bg)));
        m_formats[i].setFontWeight(i == SourceScanner::Tag ? QFont::Bold : QFont::Normal);
    }
}

QColor SourceHighlighter::formatColour(int format, const QColor& fg, const QColor& bg)
{
    switch (format) {
    case SourceScanner::Entity:
        return MidColourWithChannel(fg, bg, fg);
    case SourceScanner::Tag:
        // A quarter of the way from text to background: black on white gives 63 per channel.
        return QColor(fg.red() + (bg.red() - fg.red()) / 4, fg.green() + (bg.green() - fg.green()) / 4,
                      fg.blue() + (bg.blue() - fg.blue()) / 4);
    case SourceScanner::Comment:
        // A third of the way from background to text: black on white gives 170 per channel.
        return QColor(bg.red() + (fg.red() - bg.red()) / 3, bg.green() + (fg.green() - bg.green()) / 3,
                      bg.blue() + (fg.blue() - bg.blue()) / 3);
    default:
        return MidColourWithChannel(fg, bg, bg);
    }
}

void SourceHighlighter::highlightBlock(const QString& text)
{
    // The state carries constructs across lines; it is -1 for the first block. When a block's
    // stored state changes, Qt highlights the following block again.
    const SourceScanner::Line line = SourceScanner::ScanLine(text, previousBlockState());
    for (const SourceScanner::Range& range : line.ranges)
        setFormat(range.start, range.length, m_formats[range.format]);
    setCurrentBlockState(line.state);
}
