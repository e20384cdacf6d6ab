#pragma once
// The find bar of the page-source window: searches a plain-text editor,
// wrapping to the top once, and says "Not Found" in the bar. GUI thread only.

#include <QPointer>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

#include "SearchBar.h"

class PlainTextEditSearch final : public SearchBar
{
    Q_OBJECT

public:
    // The editor is not owned; it is the bar's search object. Once it is
    // gone the bar finds nothing.
    PlainTextEditSearch(QPlainTextEdit* edit, QWidget* parent = nullptr);

public slots:
    void findNext() override;
    void findPrevious() override;

private:
    void find(QTextDocument::FindFlags flags);

    QPointer<QPlainTextEdit> m_edit;
    QString m_lastSearchTerm;
};
