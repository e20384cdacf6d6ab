#pragma once
// What the browser tells the user of its files that did not read: each
// reader keeps its damaged file beside (DamagedFile.h) through here, and the
// first main window up shows what was lost, each file once a start. GUI
// thread only.
//
//   if (!parsed)
//       DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::History, m_fileName, "the browser history",
//                                      "it is damaged");

#include <string>

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class DamagedFilesNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DamagedFilesNotice)

public:
    enum class File { Cookies, History, Settings, SavedLogins };

    static DamagedFilesNotice* instance();

    // DamagedFile::KeepBeside (its log line) and the file noted for the
    // user; returns the copy's path, empty when none was kept.
    static QString keepBeside(File file, const QString& path, const std::string& what, const std::string& reason);

    // Notes a damaged file; `copy` is where it was kept (empty: nowhere). A
    // file noted before in this run is not noted again.
    void add(File file, const QString& path, const QString& copy);
    // The notice of the files not yet told, a paragraph a file; empty for none.
    QString pending() const;
    // The same, marked told.
    QString take();
    // The notice box's title.
    static QString title();

signals:
    // A file was noted; a window that is up tells it (take).
    void added();

private:
    DamagedFilesNotice() = default;
    static QString line(File file, const QString& path, const QString& copy);

    QSet<QString> m_noted;
    QStringList m_pending;
};
