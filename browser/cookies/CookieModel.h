#pragma once
// Every cookie of a cookie jar as one row of a six-column table ("Website",
// "Name", "Path", "Secure", "Expires", "Contents"), for the cookie list and
// the exceptions dialog's domain completion. Qt::UserRole gives each cell's
// raw value to sort by (the expiry as a date). Removing rows removes the
// cookies from the jar at once. GUI thread only; without a jar (or once the
// jar is gone) the model has no rows.

#include <QAbstractTableModel>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>

class CookieJar;

class CookieModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The jar is not owned; the model follows its cookiesChanged().
    explicit CookieModel(CookieJar* jar, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Hands the jar its cookies without these rows; false for a range that
    // is not all inside the list.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private slots:
    void cookiesChanged();

private:
    QList<QNetworkCookie> m_cookies;
    QPointer<CookieJar> m_cookieJar;
};
