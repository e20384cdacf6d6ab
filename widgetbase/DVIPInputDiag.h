#pragma once
// The client-database server address question. A window of its own: the
// parent is not kept, and the caller places it (CenterWidget) and deletes it.
// An untouched field confirms as "...".
// Threads: GUI thread only.

#include <string>

#include "DVECDiag.h"

class QLineEdit;

class DVIPInputDiag final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVIPInputDiag(QWidget* parent);

    // The confirmed text in code page 936.
    std::string Address() const { return m_address; }
    void ClearAddress() { m_address.clear(); }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    QLineEdit* m_field = nullptr;
    std::string m_address;
};
