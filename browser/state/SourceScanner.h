#pragma once
// The line scanner behind the page-source colouring: one line of HTML and the
// state the previous line ended in give the coloured ranges and the state
// this line ends in. Stray markup never fails: a "<" always opens a tag, an
// unclosed comment, tag or quoted value runs on to the next line. Any
// thread; QtCore only.

#include <QString>
#include <QVector>

namespace SourceScanner {

// Line states, as the highlighter keeps them per block.
constexpr int TEXT = -1;
constexpr int IN_COMMENT = 0;
constexpr int IN_TAG = 1;
constexpr int IN_QUOTED_VALUE = 2;

// Range formats, the indexes of the highlighter's character formats.
enum Format { Entity = 0, Tag = 1, Comment = 2, QuotedValue = 3 };

struct Range
{
    int start;
    int length;  // never 0
    Format format;

    bool operator==(const Range& other) const
    {
        return start == other.start && length == other.length && format == other.format;
    }
};

struct Line
{
    QVector<Range> ranges;  // in order, none overlapping, all within the line
    int state;              // the state at the end of the line
};

// REQUIRES: nothing; any previousState other than IN_COMMENT, IN_TAG and
// IN_QUOTED_VALUE is text and passes on as it came while the line stays text.
Line ScanLine(const QString& line, int previousState);

} // namespace SourceScanner
