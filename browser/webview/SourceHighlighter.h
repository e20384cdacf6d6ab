#pragma once
// Colours a page's HTML in a text document, line by line: entities, tags,
// comments and quoted values, in four formats derived from the application
// palette when it is made. GUI thread only.

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

class SourceHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // The document is also the parent.
    explicit SourceHighlighter(QTextDocument* document);

    // The four format colours, by SourceScanner::Format, for text colour fg
    // on base colour bg.
    static QColor formatColour(int format, const QColor& fg, const QColor& bg);
    QTextCharFormat format(int index) const { return m_formats[index]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    QTextCharFormat m_formats[4];
};
