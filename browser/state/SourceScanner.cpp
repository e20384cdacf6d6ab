/*
 * Colours HTML source one line at a time with a small state machine. ScanLine starts in the state
 * it is handed, jumps from delimiter to delimiter and appends a range for each comment, piece of a
 * tag, quoted value and entity; plain text gets none. Lines must be scanned in order, each with
 * the state the one before returned, because that number is all that carries an open construct
 * across a line end.
 */
#include "SourceScanner.h"

namespace SourceScanner {

namespace {

bool IsEntityNameChar(QChar c)
{
    // ASCII only, on purpose narrower than QChar's own letter test, which takes letters of every
    // script.
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// Length of "&name;" at pos, 0 when none starts there.
int EntityLength(const QString& line, int pos)
{
    // For "&amp;" at 0 the loop stops at the semicolon, index 4, and the result is 5. "&;" has no
    // name and "&#39;" stops at the "#", so both give 0.
    const int size = line.size();
    int end = pos + 1;
    while (end < size && IsEntityNameChar(line.at(end)))
        ++end;
    if (end == pos + 1 || end >= size || line.at(end) != QLatin1Char(';'))
        return 0;
    return end + 1 - pos;
}

// The first of the two characters from pos on, -1 without either.
int IndexOfEither(const QString& line, int pos, QChar a, QChar b)
{
    const QChar* data = line.constData();
    for (int i = pos, size = line.size(); i < size; ++i)
        if (data[i] == a || data[i] == b)
            return i;
    return -1;
}

void Add(Line& out, int start, int end, Format format)
{
    // Keeps Range::length above 0. Callers rely on it: ScanLine passes an EntityLength of 0
    // straight on, and an empty line inside a comment adds nothing.
    if (end > start)
        out.ranges.append(Range{start, end - start, format});
}

} // namespace

Line ScanLine(const QString& line, int previousState)
{
    Line out{{}, previousState};
    // A reference into the result, so every return hands back the state reached by then.
    int& state = out.state;
    const int size = line.size();
    // Stays 0 for a construct carried over from the line before, which is then coloured from the
    // first column.
    int start = 0;
    int pos = 0;
    // Also at the end of the line, so a "<" or an opening quote there takes
    // its format; every branch that finds nothing returns.
    while (pos <= size) {
        switch (state) {
        case IN_COMMENT: {
            const int i = line.indexOf(QLatin1String("-->"), pos);
            if (i < 0) {
                Add(out, start, size, Comment);
                return out;
            }
            Add(out, start, i + 3, Comment);
            state = TEXT;
            pos = i + 3;
            break;
        }
        case IN_TAG: {
            const int i = IndexOfEither(line, pos, QLatin1Char('>'), QLatin1Char('"'));
            if (i < 0) {
                Add(out, start, size, Tag);
                return out;
            }
            if (line.at(i) == QLatin1Char('>')) {
                pos = i + 1;
                Add(out, start, pos, Tag);
                state = TEXT;
            } else {
                // In <a href="x"> the tag range is 0 to 7, the quoted value 8 to 9 with its
                // opening quote, index 10 stays plain, and the tag goes on with the ">" at 11.
                Add(out, start, i, Tag);
                start = i;
                state = IN_QUOTED_VALUE;
                pos = i + 1;
            }
            break;
        }
        case IN_QUOTED_VALUE: {
            const int i = line.indexOf(QLatin1Char('"'), pos);
            if (i < 0) {
                Add(out, start, size, QuotedValue);
                return out;
            }
            // The closing quote keeps the normal format.
            Add(out, start, i, QuotedValue);
            state = IN_TAG;
            pos = start = i + 1;
            break;
        }
        default: {
            const int i = IndexOfEither(line, pos, QLatin1Char('<'), QLatin1Char('&'));
            if (i < 0)
                return out;
            pos = i;
            if (line.at(i) == QLatin1Char('<')) {
                start = pos;
                state = line.midRef(pos, 4) == QLatin1String("<!--") ? IN_COMMENT : IN_TAG;
            } else {
                const int length = EntityLength(line, pos);
                Add(out, pos, pos + length, Entity);
            }
            // Steps over the "<" or "&" alone. The rest of an entity holds neither character, so
            // it is not matched twice.
            ++pos;
            break;
        }
        }
    }
    return out;
}

} // namespace SourceScanner
