#pragma once
// One row of the download list: owns one network reply, writes its body into
// a temporary file beside the chosen name and renames it to that name only
// when the reply ended without error, and shows the name, the progress, the
// sizes, the speed and the remaining time with Stop, Try Again and Open.
// Redirects are followed by the item itself, at most MAX_REDIRECTS, to http
// and https only. GUI thread only.

#include <functional>
#include <memory>

#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class DownloadManager;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSaveFile;
class QVBoxLayout;
class SqueezeLabel;

// The item's widgets, built on it by setupUi.
class Ui_DownloadItem
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* fileIcon = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    SqueezeLabel* fileNameLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    SqueezeLabel* downloadInfoLabel = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QPushButton* tryAgainButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* openButton = nullptr;

    void setupUi(QWidget* item);
    void retranslateUi(QWidget* item);
};

class DownloadItem final : public QWidget, public Ui_DownloadItem
{
    Q_OBJECT

public:
    static constexpr int MAX_REDIRECTS = 10;
    // Progress reports closer than this to the last one shown are dropped.
    static constexpr qint64 PROGRESS_INTERVAL_MS = 200;

    // Takes the reply (none: an entry restored from the list). The parent,
    // when it is a DownloadManager, gives the download folder; else the
    // shared one does. requestFileName false still asks when
    // "downloadmanager"/"alwaysPromptForFileName" is true.
    explicit DownloadItem(QNetworkReply* reply = nullptr, bool requestFileName = false, QWidget* parent = nullptr);
    ~DownloadItem() override;
    DownloadItem(const DownloadItem&) = delete;
    DownloadItem& operator=(const DownloadItem&) = delete;

    bool downloading() const;
    bool downloadedSuccessfully() const;
    qint64 bytesTotal() const;
    qint64 bytesReceived() const { return m_bytesReceived; }
    double remainingTime() const;
    double currentSpeed() const;
    bool canceledFileSelect() const { return m_canceledFileSelect; }
    QNetworkReply* reply() const { return m_reply; }

    // Milliseconds of a monotonic clock; tests give their own. Restarts the
    // speed measurement and forgets the last report shown.
    void setClock(std::function<qint64()> clock);

    // The download's address (the last redirect's target) and the file it is
    // saved as; the manager reads and sets both.
    QUrl url;
    QFile output;

signals:
    void statusChanged();
    void progress(qint64 bytesReceived = 0, qint64 bytesTotal = 0);
    void downloadFinished();

private slots:
    void stop();
    void tryAgain();
    void open();
    void downloadReadyRead();
    void error(QNetworkReply::NetworkError code);
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void metaDataChanged();
    void finished();

private:
    void attachReply();
    void chooseFileName();
    QString defaultFileName(const QString& folder) const;
    void updateInfoLabel();
    // Detaches, aborts and releases the reply.
    void releaseReply();
    // Drops what was written so far; the name is left alone.
    void discardSaving();
    // An error of the item's own (not the reply's): shown, Try Again offered.
    void failWith(const QString& message);
    QNetworkReply* get(const QUrl& address);
    // The parent manager, else the shared one (none without an application).
    DownloadManager* manager() const;
    QString downloadFolder() const;

    QNetworkReply* m_reply = nullptr;
    QPointer<DownloadManager> m_manager;
    std::unique_ptr<QSaveFile> m_saving;
    std::function<qint64()> m_clock;
    bool m_requestFileName = false;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesSaved = 0;  // written to the file since the reply was attached
    qint64 m_downloadStart = 0;
    qint64 m_lastProgressTime = -1;  // -1: none shown yet
    int m_redirects = 0;
    bool m_startedSaving = false;
    bool m_finishedDownloading = false;
    bool m_gettingFileName = false;
    bool m_canceledFileSelect = false;
    bool m_failed = false;  // an error of the item's own
};
