#pragma once
// A read-only security field: it opens the keyboard quick search when it
// gets the focus from the mouse or the Tab keys and shows the chosen security
// ("SH 600000").
// Threads: GUI thread only.

#include <QLineEdit>

#include "SecurityID_t.h"

class QFocusEvent;
class KBQuickSearch;

// The focus came from the mouse, Tab or Backtab: the fields open their dialog.
bool FocusFromUser(const QFocusEvent* event);

class DVKBLineEdit final : public QLineEdit
{
    Q_OBJECT

public:
    // The search is not owned and must outlive the field.
    DVKBLineEdit(KBQuickSearch* ghost, QWidget* parent);
    SecurityID_t Security() const { return m_security; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    KBQuickSearch* m_ghost;
    SecurityID_t m_security;
};
