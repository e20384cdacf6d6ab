// htmlToXBel <file>: the HTML bookmark file as an XBEL 1.0 document on the
// standard output. The terminal's bookmark import runs it; exit 0 only when
// the whole document was written.

#include <cstdio>

#include <QCoreApplication>
#include <QFile>

#include "HtmlBookmarks.h"
#include "XbelStream.h"

// Converts one bookmark file in a single pass: check the argument and size, read, parse, then
// write the tree to stdout. A wrong argument count exits with 2, any later failure with 1 and, up
// to the writing, a line on stderr. A missing file reports size 0, so it passes the size check and
// is caught by open. The read asks for one byte past the limit, so an over-long input stays
// distinguishable from one exactly at it. The flush comes before the error test because a buffered
// write may fail only then.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: htmlToXBel <bookmarks.html>\n");
        return 2;
    }
    QFile input(arguments.at(1));
    if (input.size() > HtmlBookmarks::MAX_INPUT_BYTES) {
        std::fprintf(stderr, "htmlToXBel: %s is larger than %lld MiB\n", qPrintable(arguments.at(1)),
                     static_cast<long long>(HtmlBookmarks::MAX_INPUT_BYTES / (1024 * 1024)));
        return 1;
    }
    if (!input.open(QFile::ReadOnly)) {
        std::fprintf(stderr, "htmlToXBel: cannot read %s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(input.errorString()));
        return 1;
    }
    const HtmlBookmarks::Result result = HtmlBookmarks::read(input.read(HtmlBookmarks::MAX_INPUT_BYTES + 1));
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "htmlToXBel: %s\n", qPrintable(result.error));
        return 1;
    }
    QFile output;
    if (!output.open(stdout, QFile::WriteOnly)) {
        std::fprintf(stderr, "htmlToXBel: cannot write the standard output\n");
        return 1;
    }
    XbelStreamWriter writer;
    writer.write(&output, result.root.get());
    output.flush();
    return writer.hasError() || output.error() != QFile::NoError ? 1 : 0;
}
