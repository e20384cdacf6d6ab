#pragma once
// The cookie jar's three exception lists as one two-column table ("Website",
// "Rule"): the allowed rules, then the blocked ones, then those allowed for
// the session. Edits stay in the model's copies of the lists; the
// exceptions dialog hands them to the jar on OK. GUI thread only; without a
// jar the model has no rows.

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include "CookieJar.h"

class CookieExceptionsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Copies the jar's lists; the jar is not owned.
    explicit CookieExceptionsModel(CookieJar* jar, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows past the three lists are skipped; the jar is not touched.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Puts the host, trimmed and in lower case, on the rule's list and takes
    // it and its twin with or without a leading dot off the others; a blank
    // host changes nothing.
    void addException(const QString& host, CookieJar::CookieRule rule);

    const QStringList& allowedCookies() const { return m_allowedCookies; }
    const QStringList& blockedCookies() const { return m_blockedCookies; }
    const QStringList& allowForSessionCookies() const { return m_sessionCookies; }

private:
    void placeHost(const QString& host, QStringList& add, QStringList& remove1, QStringList& remove2);

    QPointer<CookieJar> m_cookieJar;
    QStringList m_allowedCookies;
    QStringList m_blockedCookies;
    QStringList m_sessionCookies;
};
