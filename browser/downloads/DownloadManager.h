#pragma once
// The browser's one download window and the owner of every download of the
// process: starts downloads from requests, addresses and replies a page
// cannot show (or hands the address to the external program the user set),
// shows each as a DownloadItem in one row, keeps the list in the settings
// group "downloadmanager" across runs, removes finished rows by the remove
// policy or on request, and asks before the program quits while downloads
// run. DownloadModel is the list model behind the table. GUI thread only.

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>

class AutoSaver;
class DownloadItem;
class DownloadManager;
class EditTableView;
class QDialogButtonBox;
class QFileIconProvider;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;

// The window's widgets, built on it by setupUi.
class Ui_DownloadDialog
{
public:
    QGridLayout* gridLayout = nullptr;
    EditTableView* downloadsView = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* cleanupButton = nullptr;
    QLabel* itemCount = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class DownloadModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    // REQUIRES: manager, which outlives the model.
    explicit DownloadModel(DownloadManager* manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Removes the rows that are finished or offer Try Again; running
    // downloads stay.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    // It inserts the rows of the items it adds.
    friend class DownloadManager;
    bool validRow(const QModelIndex& index) const;

    DownloadManager* m_manager;
};

class DownloadManager final : public QDialog, public Ui_DownloadDialog
{
    Q_OBJECT
    Q_PROPERTY(RemovePolicy removePolicy READ removePolicy WRITE setRemovePolicy)

public:
    enum RemovePolicy { Never, Exit, SuccessFullDownload };
    Q_ENUM(RemovePolicy)

    // Reads "downloadDirectory" (once) and the list kept from the last run.
    explicit DownloadManager(QWidget* parent = nullptr);
    // Writes the list.
    ~DownloadManager() override;

    // Asks when downloads run; false (and the window shown) when the user
    // does not want to quit.
    bool allowQuit();
    int activeDownloads() const;

    // Empty, or a folder ending in "/" (one is always appended).
    QString downloadDirectory() const { return m_downloadDirectory; }
    void setDownloadDirectory(const QString& folder);
    // Where new files go, ending in "/": the download folder when it exists,
    // else the user's download folder (XDG) when that exists, else home; so
    // neither a file nor the save dialog lands in the working folder.
    QString saveFolder() const;
    // The folder a download folder setting of this text sends files to (the
    // same fall-backs): what the preferences show.
    static QString folderInUse(const QString& folder);
    // The folder of an absent setting: the desktop folder, as it is in use.
    static QString defaultFolder();

    // Whether a download other than `except` that has not ended saves under
    // this name (its body is still in a temporary file, so the name is not
    // on disk yet).
    bool nameInUse(const QString& fileName, const DownloadItem* except) const;

    RemovePolicy removePolicy() const { return m_removePolicy; }
    void setRemovePolicy(RemovePolicy policy);

    // The items in row order; row i of the model is item i.
    const QList<DownloadItem*>& downloads() const { return m_downloads; }
    DownloadModel* model() const { return m_model; }

    // "500.0 bytes", "1.5 kB", "2.0 MB", "1.0 GB".
    static QString dataString(qint64 size);
    // "%n minutes remaining" above 60 s, else "%n seconds remaining".
    static QString timeString(double seconds);
    // A figure truncated to an integer, within qint64 (NaN: 0).
    static qint64 wholeNumber(double value);

public slots:
    void download(const QNetworkRequest& request, bool requestFileName = false);
    void download(const QUrl& url, bool requestFileName = false);
    // A reply a page cannot show: asks for the file name when the caller or
    // the setting "alwaysPromptForFileName" says so, else saves it under its
    // cleaned name in saveFolder(). Takes the reply (none: nothing).
    void handleUnsupportedContent(QNetworkReply* reply, bool requestFileName = false);
    // Removes every row that is not a running download.
    void cleanup();

protected:
    // An item whose layout changed (a text, a button shown or hidden, its
    // polish) gets its row fitted again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void save();
    void updateRow(DownloadItem* item);
    void updateRow();
    void finished();

private:
    friend class DownloadModel;

    void startDownload(QNetworkReply* reply, bool requestFileName);
    void addItem(DownloadItem* item);
    void load();
    bool externalDownload(const QUrl& url);
    void updateItemCount();
    void updateActiveItemCount();
    void updateCleanupButton();
    // The row as tall as its item asks for, so no text of it is cut off.
    void fitRow(DownloadItem* item);

    AutoSaver* m_autoSaver;
    DownloadModel* m_model;
    QNetworkAccessManager* m_manager;
    QFileIconProvider* m_iconProvider = nullptr;
    QList<DownloadItem*> m_downloads;
    RemovePolicy m_removePolicy = Never;
    QString m_downloadDirectory;
};
