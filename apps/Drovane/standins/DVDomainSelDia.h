#pragma once
// Stands in for the frame basics' domain selection dialog until that lands:
// a modal list of the configured domains. ExitCode is 1 when cancelled, 0
// when confirmed. GUI thread.

#include <QDialog>
#include <QStringList>

class QListWidget;

class DVDomainSelDia final : public QDialog
{
public:
    DVDomainSelDia(const QStringList& domains, QWidget* parent);
    int ExitCode() const { return m_exitCode; }
    QString SelectedDomain() const;

private:
    QListWidget* m_list;
    int m_exitCode = 1;
};
