/*
 * Both directions share one search, which works through the editor's own cursor: a match becomes
 * the selection, and the next search goes on from there.
 */
#include "PlainTextEditSearch.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "LineEdit.h"

PlainTextEditSearch::PlainTextEditSearch(QPlainTextEdit* edit, QWidget* parent) : SearchBar(parent), m_edit(edit)
{
    setSearchObject(edit);
}

void PlainTextEditSearch::findNext()
{
    find(QTextDocument::FindFlags());
}

void PlainTextEditSearch::findPrevious()
{
    find(QTextDocument::FindBackward);
}

void PlainTextEditSearch::find(QTextDocument::FindFlags flags)
{
    const QString term = ui.searchLineEdit->text();
    if (m_edit == nullptr || term.isEmpty())
        return;
    // A changed term starts at the current match, so typing extends it in place.
    if (term != m_lastSearchTerm) {
        // With "a" matched at 10 to 11, typing "ab" searches from 10 again; from 11 that same
        // place would be missed.
        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(cursor.selectionStart());
        m_edit->setTextCursor(cursor);
        m_lastSearchTerm = term;
    }
    QString info;
    if (!m_edit->find(term, flags)) {
        // Copied before the jump to the top, so a failed search puts the cursor back where it was,
        // without a selection.
        QTextCursor kept = m_edit->textCursor();
        m_edit->moveCursor(QTextCursor::Start);
        if (!m_edit->find(term, flags)) {
            info = tr("Not Found");
            kept.clearSelection();
            m_edit->setTextCursor(kept);
        }
    }
    ui.searchInfo->setText(info);
}
