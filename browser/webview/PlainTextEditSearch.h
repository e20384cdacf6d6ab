#pragma once
// The find bar of the page-source window: searches a plain-text editor,
// wrapping to the top once, and says "Not Found" in the bar. GUI thread only.

#include <QString>
#include <QTextDocument>

#include "SearchBar.h"

class QPlainTextEdit;

class PlainTextEditSearch final : public SearchBar
{
    Q_OBJECT

public:
    // The editor is not owned; it is the bar's search object.
    PlainTextEditSearch(QPlainTextEdit* edit, QWidget* parent = nullptr);

public slots:
    void findNext() override;
    void findPrevious() override;

private:
    void find(QTextDocument::FindFlags flags);

    QPlainTextEdit* m_edit;
    QString m_lastSearchTerm;
};
