#pragma once
// The title strip of the time-share page: the security's code and name in one
// colour.
// Threads: GUI thread only.

#include <QColor>
#include <QString>

#include "DVDynPage.h"

class DVSecurity;

class DVTitle final : public DVDynPage
{
public:
    explicit DVTitle(QWidget* parent);
    DVTitle(DVSecurity* security, QWidget* parent);

    // "<code> <name>"; null clears the text.
    void SetSecurity(DVSecurity* security);
    void SetTextColor(QColor colour);
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};
