/*
 * Runs one download as a widget row: it takes over a network reply, picks a file name, streams the
 * body into a QSaveFile and commits that at the end. attachReply() starts each attempt, whether
 * for the first reply, a followed redirect or a retry, and the reply's signals then drive the
 * slots. downloadReadyRead() and finished() call each other, so that data or an end arriving while
 * the save dialog is open is handled once a name exists. The visibility of the bar and the buttons
 * is itself state: downloading() and downloadedSuccessfully() read it.
 */
#include "DownloadItem.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "BrowserApplication.h"
#include "ChineseFileDialog.h"
#include "DownloadManager.h"
#include "DownloadNames.h"
#include "NetworkAccessManager.h"
#include "SqueezeLabel.h"

namespace {

// What the reply may hold unread: the transfer waits beyond it (while the
// save dialog is open, or the disk is slower than the network).
constexpr qint64 READ_BUFFER_BYTES = 4 * 1024 * 1024;

// Counts from the first call, which gives about 0, so only differences between two readings mean
// anything. Unlike wall time it does not jump when the system clock is set.
qint64 monotonicMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// An exact comparison is enough, as QUrl stores schemes in lower case.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

// Builds the row: icon on the left, name, bar and info text in the middle, buttons on the right.
// retranslateUi() has to come last because it writes into the widgets made here.
void Ui_DownloadItem::setupUi(QWidget* item)
{
    item->setObjectName(QStringLiteral("DownloadItem"));
    item->resize(423, 110);
    horizontalLayout = new QHBoxLayout(item);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    fileIcon = new QLabel(item);
    fileIcon->setObjectName(QStringLiteral("fileIcon"));
    fileIcon->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    horizontalLayout->addWidget(fileIcon);

    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    fileNameLabel = new SqueezeLabel(item);
    fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    fileNameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    verticalLayout_2->addWidget(fileNameLabel);
    progressBar = new QProgressBar(item);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    verticalLayout_2->addWidget(progressBar);
    downloadInfoLabel = new SqueezeLabel(item);
    downloadInfoLabel->setObjectName(QStringLiteral("downloadInfoLabel"));
    downloadInfoLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    verticalLayout_2->addWidget(downloadInfoLabel);
    horizontalLayout->addLayout(verticalLayout_2);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(17, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tryAgainButton = new QPushButton(item);
    tryAgainButton->setObjectName(QStringLiteral("tryAgainButton"));
    tryAgainButton->setEnabled(false);
    verticalLayout->addWidget(tryAgainButton);
    stopButton = new QPushButton(item);
    stopButton->setObjectName(QStringLiteral("stopButton"));
    verticalLayout->addWidget(stopButton);
    openButton = new QPushButton(item);
    openButton->setObjectName(QStringLiteral("openButton"));
    verticalLayout->addWidget(openButton);
    verticalLayout->addItem(new QSpacerItem(17, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout);

    retranslateUi(item);
}

// downloadInfoLabel gets no text here, since its content is set while the download runs.
void Ui_DownloadItem::retranslateUi(QWidget*)
{
    fileIcon->setText(QCoreApplication::translate("DownloadItem", "Ico"));
    fileNameLabel->setText(QCoreApplication::translate("DownloadItem", "Filename"));
    tryAgainButton->setText(QCoreApplication::translate("DownloadItem", "Try Again"));
    stopButton->setText(QCoreApplication::translate("DownloadItem", "Stop"));
    openButton->setText(QCoreApplication::translate("DownloadItem", "Open"));
}

// A parent that is not a DownloadManager leaves m_manager null, and manager() then falls back to
// the shared one. attachReply() comes last because it may ask for a name, save and even finish
// within the constructor, which needs the widgets, the clock and the prompt setting in place.
DownloadItem::DownloadItem(QNetworkReply* reply, bool requestFileName, QWidget* parent)
    : QWidget(parent),
      m_reply(reply),
      m_manager(qobject_cast<DownloadManager*>(parent)),
      m_clock(monotonicMs),
      m_requestFileName(requestFileName)
{
    setupUi(this);
    QPalette palette = downloadInfoLabel->palette();
    palette.setColor(QPalette::Text, Qt::darkGray);
    downloadInfoLabel->setPalette(palette);
    // With minimum and maximum both 0 the bar shows a busy indicator until a total is known.
    progressBar->setMaximum(0);
    tryAgainButton->hide();
    connect(stopButton, &QPushButton::clicked, this, &DownloadItem::stop);
    connect(openButton, &QPushButton::clicked, this, &DownloadItem::open);
    connect(tryAgainButton, &QPushButton::clicked, this, &DownloadItem::tryAgain);

    // The stored setting can only add the prompt; a caller that asked for one gets it regardless.
    if (!m_requestFileName) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("downloadmanager"));
        m_requestFileName = settings.value(QStringLiteral("alwaysPromptForFileName"), false).toBool();
    }
    attachReply();
}

// The temporary file goes with the saver; the reply is a child.
DownloadItem::~DownloadItem() = default;

// The start is read again because times of two clocks cannot be subtracted. -1 means no report
// yet, so the next downloadProgress() passes the interval check.
void DownloadItem::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    m_downloadStart = m_clock();
    m_lastProgressTime = -1;
}

DownloadManager* DownloadItem::manager() const
{
    return m_manager.isNull() ? BrowserApplication::sharedDownloadManager() : m_manager.data();
}

QString DownloadItem::downloadFolder() const
{
    DownloadManager* owner = manager();
    return owner != nullptr ? owner->saveFolder() : QDir::homePath() + QLatin1Char('/');
}

// Returns null when there is no network manager; callers turn that into failWith(). The reply gets
// this item as its parent only in attachReply().
QNetworkReply* DownloadItem::get(const QUrl& address)
{
    QNetworkAccessManager* network = BrowserApplication::sharedNetworkAccessManager();
    if (network == nullptr)
        return nullptr;
    QNetworkRequest request(address);
    // Redirects are the item's: counted, and only to web addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return network->get(request);
}

// Resets what belongs to a single reply, then connects it. The redirect count is left alone, since
// a chain of redirects comes through here once per hop and must add up; tryAgain() clears it.
void DownloadItem::attachReply()
{
    if (m_reply == nullptr)
        return;
    m_startedSaving = false;
    m_finishedDownloading = false;
    m_failed = false;
    m_bytesSaved = 0;
    discardSaving();
    openButton->setEnabled(false);

    // Has to precede chooseFileName(), which takes the default name from this address's path.
    url = m_reply->url();
    m_reply->setParent(this);
    m_reply->setReadBufferSize(READ_BUFFER_BYTES);
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadItem::downloadReadyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadItem::error);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadItem::downloadProgress);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &DownloadItem::metaDataChanged);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadItem::finished);

    downloadInfoLabel->clear();
    progressBar->setValue(0);
    chooseFileName();
    m_downloadStart = m_clock();

    // A reply that failed before it was connected sends no more signals, so both slots are called
    // by hand. The null check is needed because the dialog's event loop may have run other slots
    // meanwhile.
    if (m_reply != nullptr && m_reply->error() != QNetworkReply::NoError) {
        error(m_reply->error());
        finished();
    } else if (m_reply != nullptr && m_reply->isFinished() && !m_finishedDownloading && !m_canceledFileSelect) {
        // Handed over after its end: no signal of it comes any more.
        downloadReadyRead();
        finished();
    }
}

// The result can change between calls: until the headers arrive the disposition is empty and only
// the address's path counts. The raw header bytes are passed on undecoded.
QString DownloadItem::defaultFileName(const QString& folder) const
{
    const QByteArray disposition =
        m_reply != nullptr && m_reply->hasRawHeader("Content-Disposition") ? m_reply->rawHeader("Content-Disposition")
                                                                           : QByteArray();
    DownloadManager* owner = manager();
    // Two downloads of one name at a time would end in one file.
    return DownloadNames::DefaultFileName(folder, disposition, url.path(), !m_requestFileName,
                                          [this, owner](const QString& name) {
                                              return QFile::exists(name) ||
                                                     (owner != nullptr && owner->nameInUse(name, this));
                                          });
}

// Without a prompt this runs at attach time and again from downloadReadyRead() just before the
// file is opened, when the headers are in and another file may have taken the first name. With a
// prompt the user is asked once per attached reply.
void DownloadItem::chooseFileName()
{
    if (m_gettingFileName)
        return;
    const QString defaultName = defaultFileName(downloadFolder());
    QString fileName = defaultName;
    if (m_requestFileName) {
        // The dialog runs an event loop, so the reply's slots fire while it is open. The flag
        // makes downloadReadyRead() leave the data in the reply, finished() only note the end, and
        // a nested call of this method return.
        m_gettingFileName = true;
        QPointer<DownloadItem> self(this);
        fileName = ChineseFileDialog::GetSaveFileName(this, tr("Save File"), defaultName);
        // The dialog's own loop may have seen the item go.
        if (self.isNull())
            return;
        m_gettingFileName = false;
        if (fileName.isEmpty()) {
            progressBar->hide();
            stop();
            fileNameLabel->setText(tr("Download canceled: %1").arg(QFileInfo(defaultName).fileName()));
            m_canceledFileSelect = true;
            return;
        }
        const QFileInfo chosen(fileName);
        if (DownloadManager* owner = manager())
            owner->setDownloadDirectory(chosen.absoluteDir().absolutePath());
        fileNameLabel->setText(chosen.fileName());
    }
    // output only carries the final name; the bytes go through m_saving.
    output.setFileName(fileName);

    const QFileInfo info(output.fileName());
    const QDir folder = info.dir();
    const QString folderPath = folder.absolutePath();
    if (!folder.exists() && !QDir().mkpath(folderPath)) {
        progressBar->hide();
        stop();
        downloadInfoLabel->setText(tr("Download directory (%1) couldn't be created.").arg(folderPath));
        return;
    }
    fileNameLabel->setText(info.fileName());
    // Data that came during the dialog may bring no further readyRead, so it is fetched now.
    // Without a prompt this call would recurse, as downloadReadyRead() itself calls this method.
    if (m_requestFileName)
        downloadReadyRead();
}

// Opens the saver on first use, then moves everything the reply holds into it. finished() also
// calls this with no data waiting, which writes 0 bytes and so creates the empty file.
void DownloadItem::downloadReadyRead()
{
    if (m_reply == nullptr || m_gettingFileName || m_reply->error() != QNetworkReply::NoError)
        return;
    if (m_requestFileName && output.fileName().isEmpty())
        return;
    if (m_saving == nullptr || !m_saving->isOpen()) {
        if (!m_requestFileName) {
            chooseFileName();
            // A folder that cannot be made stopped the download.
            if (m_reply == nullptr || m_reply->error() != QNetworkReply::NoError)
                return;
        }
        // QSaveFile writes to a temporary file and takes the final name only on commit, so an
        // existing file of that name survives a failed download.
        m_saving = std::make_unique<QSaveFile>(output.fileName());
        if (!m_saving->open(QIODevice::WriteOnly)) {
            downloadInfoLabel->setText(tr("Error opening output file: %1").arg(m_saving->errorString()));
            m_saving.reset();
            stop();
            emit statusChanged();
            return;
        }
        emit statusChanged();
    }
    const QByteArray data = m_reply->readAll();
    // A short write, such as on a full disk, ends the download by the same route as the user's
    // click on Stop.
    if (m_saving->write(data) != data.size()) {
        downloadInfoLabel->setText(tr("Error saving: %1").arg(m_saving->errorString()));
        stopButton->click();
        return;
    }
    // Counts what was really written; finished() takes it as the final figure in place of the last
    // progress report.
    m_bytesSaved += data.size();
    m_startedSaving = true;
    // The end came before this data could be saved, so finished() is run again now that
    // m_startedSaving lets it go through to the commit.
    if (m_finishedDownloading)
        finished();
}

// The failed reply stays in m_reply: its error state makes downloadReadyRead() ignore late data
// and keeps updateInfoLabel() from overwriting this message.
void DownloadItem::error(QNetworkReply::NetworkError)
{
    if (m_reply == nullptr)
        return;
    downloadInfoLabel->setText(tr("Network Error: %1").arg(m_reply->errorString()));
    tryAgainButton->setEnabled(true);
    tryAgainButton->show();
    // Nothing of a failed reply reaches the name.
    discardSaving();
    emit downloadFinished();
}

// For failures that are not an error of the reply, such as a refused redirect. As the reply is
// released, m_failed takes over its role of protecting the message in updateInfoLabel().
void DownloadItem::failWith(const QString& message)
{
    m_failed = true;
    releaseReply();
    discardSaving();
    downloadInfoLabel->setText(tr("Network Error: %1").arg(message));
    progressBar->hide();
    stopButton->setEnabled(false);
    stopButton->hide();
    tryAgainButton->setEnabled(true);
    tryAgainButton->show();
    emit statusChanged();
    emit downloadFinished();
}

// Follows redirects by hand, since get() turns off Qt's own handling. Headers without a Location
// belong to the real body and need nothing here.
void DownloadItem::metaDataChanged()
{
    if (m_reply == nullptr)
        return;
    const QVariant location = m_reply->header(QNetworkRequest::LocationHeader);
    if (!location.isValid())
        return;
    const QUrl target = m_reply->url().resolved(location.toUrl());
    // Exactly MAX_REDIRECTS hops are followed; the next one fails.
    if (++m_redirects > MAX_REDIRECTS) {
        failWith(tr("Too many redirects (more than %1)").arg(MAX_REDIRECTS));
        return;
    }
    if (!isWebScheme(target.scheme())) {
        failWith(tr("Redirect to a %1 address refused").arg(target.scheme()));
        return;
    }
    // Set only once the target has passed both checks, so after a refusal Try Again starts from
    // the last accepted address, and after an accepted hop from the new one.
    url = target;
    // Releasing the old reply first keeps the end of the redirect response from reaching
    // finished() as if it were the download's.
    releaseReply();
    m_reply = get(url);
    if (m_reply == nullptr) {
        failWith(tr("No network"));
        return;
    }
    attachReply();
}

// Reports closer than PROGRESS_INTERVAL_MS to the last accepted one are dropped whole, byte count
// included. 300 of 1200 bytes gives value 25 of 100; an unknown total gives 0 of 0, the busy bar.
void DownloadItem::downloadProgress(qint64 received, qint64 total)
{
    const qint64 now = m_clock();
    if (m_lastProgressTime >= 0 && now - m_lastProgressTime < PROGRESS_INTERVAL_MS)
        return;
    m_lastProgressTime = now;
    m_bytesReceived = received;
    qint64 value = 0;
    qint64 maximum = 0;
    if (total > 0) {
        value = received * 100 / total;
        maximum = 100;
    }
    progressBar->setValue(static_cast<int>(value));
    progressBar->setMaximum(static_cast<int>(maximum));
    emit progress(value, maximum);
    updateInfoLabel();
}

// 0 stands for unknown: no reply, or no readable Content-Length.
qint64 DownloadItem::bytesTotal() const
{
    if (m_reply == nullptr)
        return 0;
    bool ok = false;
    const qulonglong length = m_reply->header(QNetworkRequest::ContentLengthHeader).toULongLong(&ok);
    return ok ? static_cast<qint64>(length) : 0;
}

// Average bytes per second since m_downloadStart, not a momentary rate: 500000 bytes after 2000 ms
// give 250000. Returns -1 when not downloading.
double DownloadItem::currentSpeed() const
{
    if (!downloading())
        return -1.0;
    // A report in the first millisecond would divide by zero.
    const qint64 elapsed = std::max<qint64>(1, m_clock() - m_downloadStart);
    return static_cast<double>(m_bytesReceived) * 1000.0 / static_cast<double>(elapsed);
}

// Seconds left at the average speed: 2000000 missing bytes at 500000 per second give 4. Meaningful
// only with a known total, as a total of 0 would make it negative; updateInfoLabel() checks that
// first. An exact 0 becomes 1 while the download is still running.
double DownloadItem::remainingTime() const
{
    if (!downloading())
        return -1.0;
    const double remaining = static_cast<double>(bytesTotal() - m_bytesReceived) / currentSpeed();
    return remaining == 0 ? 1 : remaining;
}

// The two early returns keep an error message from being replaced by progress text.
void DownloadItem::updateInfoLabel()
{
    if (m_reply != nullptr && m_reply->error() != QNetworkReply::NoError)
        return;
    if (m_failed)
        return;
    const qint64 total = bytesTotal();
    const bool running = !downloadedSuccessfully();
    QString info;
    if (running) {
        const double speed = currentSpeed();
        const QString remaining = total != 0 ? DownloadManager::timeString(remainingTime()) : QString();
        info = tr("%1 of %2 (%3/sec) - %4")
                   .arg(DownloadManager::dataString(m_bytesReceived),
                        total == 0 ? tr("?") : DownloadManager::dataString(total),
                        DownloadManager::dataString(DownloadManager::wholeNumber(speed)), remaining);
    } else if (m_bytesReceived == total || total == 0) {
        // output.size() asks the disk for the file under the final name, so finished() must commit
        // before it calls this method.
        info = DownloadManager::dataString(output.size());
    } else {
        info = tr("%1 of %2 - Download Complete")
                   .arg(DownloadManager::dataString(m_bytesReceived), DownloadManager::dataString(total));
    }
    downloadInfoLabel->setText(info);
}

// finished() and failWith() hide the bar and tryAgain() shows it again; a change to that changes
// this answer.
bool DownloadItem::downloading() const { return progressBar->isVisible(); }

// isHidden() looks at the button's own flag, so the answer holds while the window is closed. It
// depends on each failure path showing Try Again.
bool DownloadItem::downloadedSuccessfully() const
{
    return stopButton->isHidden() && tryAgainButton->isHidden();
}

// m_reply is cleared and the signals are cut before abort(), which emits errorOccurred and
// finished at once and would otherwise run error() for a reply being dropped. deleteLater() is
// needed because metaDataChanged() gets here from within the reply's own signal.
void DownloadItem::releaseReply()
{
    if (m_reply == nullptr)
        return;
    QNetworkReply* old = m_reply;
    m_reply = nullptr;
    disconnect(old, nullptr, this, nullptr);
    old->abort();
    old->deleteLater();
}

void DownloadItem::discardSaving()
{
    if (m_saving == nullptr)
        return;
    m_saving->cancelWriting();
    // Without a commit the saver removes its temporary file.
    m_saving.reset();
}

// Unlike releaseReply() this keeps the reply connected: aborting a running one goes through
// error(), and finished(), before abort() returns. Listeners can therefore get downloadFinished
// more than once for one stop.
void DownloadItem::stop()
{
    setUpdatesEnabled(false);
    stopButton->setEnabled(false);
    stopButton->hide();
    tryAgainButton->setEnabled(true);
    tryAgainButton->show();
    setUpdatesEnabled(true);
    // Does nothing for a reply that has already ended.
    if (m_reply != nullptr)
        m_reply->abort();
    discardSaving();
    emit downloadFinished();
}

// Requests the last accepted address again from byte 0. The bar must be shown before the reply is
// attached, because downloading() reads it.
void DownloadItem::tryAgain()
{
    if (!tryAgainButton->isEnabled())
        return;
    tryAgainButton->setEnabled(false);
    tryAgainButton->hide();
    stopButton->setEnabled(true);
    stopButton->show();
    progressBar->show();

    QNetworkReply* reply = get(url);
    releaseReply();
    // A new try starts from nothing; a file already under the name stays
    // until the new body replaces it.
    discardSaving();
    m_redirects = 0;
    m_bytesReceived = 0;
    m_lastProgressTime = -1;
    m_reply = reply;
    // failWith() brings the Try Again button back, so the user can repeat this until a network is
    // there.
    if (m_reply == nullptr) {
        failWith(tr("No network"));
        return;
    }
    attachReply();
    emit statusChanged();
}

// The button is enabled only after a commit, so the file stands under its final name. The path is
// made absolute because a relative one would not give a usable file address.
void DownloadItem::open()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(output.fileName()).absoluteFilePath()));
}

// Often takes two passes. If nothing was saved yet, the first calls downloadReadyRead(), which
// opens the file, writes what is left and calls back; the second, with m_startedSaving set,
// commits.
void DownloadItem::finished()
{
    m_finishedDownloading = true;
    const bool failed = m_reply == nullptr || m_reply->error() != QNetworkReply::NoError;
    // An empty body gets its empty file (and ends) here, as no data comes.
    if (!m_startedSaving && !failed && !m_gettingFileName && !output.fileName().isEmpty() &&
        !m_canceledFileSelect) {
        downloadReadyRead();
        return;
    }
    // Reached when the reply failed before any data, the name was canceled, or the dialog is still
    // open; in the last case chooseFileName() resumes through downloadReadyRead().
    if (!m_startedSaving)
        return;
    progressBar->hide();
    stopButton->setEnabled(false);
    stopButton->hide();
    // A partial body is thrown away and never gets the final name.
    if (failed) {
        discardSaving();
    } else if (m_saving != nullptr) {
        // The commit can still fail, for instance when the rename does. The message is read before
        // the saver goes, and m_failed then keeps updateInfoLabel() below from replacing it, as
        // the reply itself has no error.
        if (!m_saving->commit()) {
            downloadInfoLabel->setText(tr("Error saving: %1").arg(m_saving->errorString()));
            m_saving.reset();
            m_failed = true;
            tryAgainButton->setEnabled(true);
            tryAgainButton->show();
        } else {
            m_saving.reset();
            openButton->setEnabled(true);
            // Progress reports are thinned out, and those of a body that
            // came while the save dialog was open or before the reply was
            // handed over were never seen: the file's own count stands.
            m_bytesReceived = m_bytesSaved;
        }
    }
    updateInfoLabel();
    emit statusChanged();
    emit downloadFinished();
}
