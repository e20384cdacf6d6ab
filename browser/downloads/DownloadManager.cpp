/*
 * Turns requests, addresses and ready replies into rows of a table and keeps the list in the
 * settings. Both download overloads lead to startDownload, which handleUnsupportedContent enters
 * directly; from there addItem puts the item into m_downloads, and the item's signals lead back to
 * updateRow and finished. DownloadModel holds no rows itself but reads m_downloads, so changes to
 * that list sit between the model's begin and end calls. An enabled stop button is what marks a
 * download as running here, so button states are data and must be set before an item is added.
 * Rows leave through DownloadModel::removeRows.
 */
#include "DownloadManager.h"

#include <QDialog>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegExp>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>
#include <QWebSettings>

#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "DownloadItem.h"
#include "DownloadListFormat.h"
#include "EditTableView.h"
#include "NetworkAccessManager.h"
#include "SqueezeLabel.h"

namespace {

constexpr int FILE_ICON_SIZE = 48;

// Whatever the manager does not keep: stopped and freed, not left running.
void releaseUnused(QNetworkReply* reply)
{
    reply->abort();
    // Deferred, because the reply may still be in the middle of delivering a signal.
    reply->deleteLater();
}

} // namespace

// Lays out a grid of three columns: the table spans all of them in row 0, and the clean-up button,
// the count and Close share row 1.
void Ui_DownloadDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("DownloadDialog"));
    dialog->resize(340, 233);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    downloadsView = new EditTableView(dialog);
    downloadsView->setObjectName(QStringLiteral("downloadsView"));
    downloadsView->setFrameShape(QFrame::NoFrame);
    downloadsView->setDragEnabled(true);
    downloadsView->setDragDropMode(QAbstractItemView::DragOnly);
    gridLayout->addWidget(downloadsView, 0, 0, 1, 3);

    // Made without a parent, since addLayout below hands it to the grid.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    cleanupButton = new QPushButton(dialog);
    cleanupButton->setObjectName(QStringLiteral("cleanupButton"));
    cleanupButton->setEnabled(false);
    horizontalLayout->addWidget(cleanupButton);
    horizontalLayout->addItem(new QSpacerItem(58, 24, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(horizontalLayout, 1, 0);

    itemCount = new QLabel(dialog);
    itemCount->setObjectName(QStringLiteral("itemCount"));
    gridLayout->addWidget(itemCount, 1, 1);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->addItem(new QSpacerItem(50, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonBox = new QDialogButtonBox(dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Close);
    horizontalLayout_2->addWidget(buttonBox);
    gridLayout->addLayout(horizontalLayout_2, 1, 2);

    // Comes last, as it writes to widgets that must exist by now.
    retranslateUi(dialog);
}

// Puts the title and the count back to their empty-list texts, so updateItemCount and
// updateActiveItemCount have to run after it once there are rows.
void Ui_DownloadDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("DownloadDialog", "Downloads"));
    cleanupButton->setText(QCoreApplication::translate("DownloadDialog", "Clean up"));
    itemCount->setText(QCoreApplication::translate("DownloadDialog", "0 Items"));
}

// The model is given this window before m_downloads is constructed, which works because its
// constructor only stores the pointer.
DownloadManager::DownloadManager(QWidget* parent)
    : QDialog(parent),
      m_autoSaver(new AutoSaver(this)),
      m_model(new DownloadModel(this, this)),
      m_manager(BrowserApplication::sharedNetworkAccessManager())
{
    setupUi(this);
    QSettings settings;
    settings.beginGroup(DownloadListFormat::Group());
    const QString folder = settings.value(QStringLiteral("downloadDirectory")).toString();
    // An empty setting is the default folder, not the working folder.
    setDownloadDirectory(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : folder);

    downloadsView->setShowGrid(false);
    downloadsView->verticalHeader()->hide();
    downloadsView->horizontalHeader()->hide();
    downloadsView->setAlternatingRowColors(true);
    downloadsView->horizontalHeader()->setStretchLastSection(true);
    // Must precede load: addItem attaches each item to a model index of this view.
    downloadsView->setModel(m_model);
    connect(cleanupButton, &QPushButton::clicked, this, &DownloadManager::cleanup);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::close);
    load();
}

DownloadManager::~DownloadManager()
{
    // Saving belongs here, while m_downloads and the items still exist; the items are descendants
    // of this window and are destroyed later, by the base class.
    m_autoSaver->changeOccurred();
    m_autoSaver->saveIfNeccessary();
    // Not a QObject, so no parent frees it.
    delete m_iconProvider;
}

// Entries restored by load have their stop button disabled and so do not count.
int DownloadManager::activeDownloads() const
{
    int count = 0;
    for (const DownloadItem* item : m_downloads)
        count += item->stopButton->isEnabled() ? 1 : 0;
    return count;
}

bool DownloadManager::allowQuit()
{
    const int active = activeDownloads();
    if (active < 1)
        return true;
    // No is the default button, so pressing Enter by habit keeps the downloads running.
    const int answer = QMessageBox::warning(
        this, QString(), tr("There are %1 downloads in progress\nDo you want to quit anyway?").arg(active),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::No) {
        show();
        return false;
    }
    return true;
}

// Compares the names as plain text: one file reached through two different paths counts as two
// names.
bool DownloadManager::nameInUse(const QString& fileName, const DownloadItem* except) const
{
    for (const DownloadItem* item : m_downloads)
        if (item != except && item->stopButton->isEnabled() && item->output.fileName() == fileName)
            return true;
    return false;
}

void DownloadManager::setDownloadDirectory(const QString& folder)
{
    // An empty folder stays empty; with a slash added it would name the root folder instead of
    // falling through to the next candidate in folderInUse.
    m_downloadDirectory = folder;
    if (!m_downloadDirectory.isEmpty())
        m_downloadDirectory += QLatin1Char('/');
}

QString DownloadManager::saveFolder() const
{
    // The result may be the stored folder, which has its slash, or a fall-back without one, hence
    // the test before adding it.
    const QString folder = folderInUse(m_downloadDirectory);
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Looks at the disk on every call, so a folder that vanishes while the browser runs is replaced by
// the next candidate.
QString DownloadManager::folderInUse(const QString& folder)
{
    const QString candidates[] = {folder, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    return QDir::homePath();
}

QString DownloadManager::defaultFolder()
{
    return folderInUse(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void DownloadManager::setRemovePolicy(RemovePolicy policy)
{
    // An unchanged policy causes no write. A new one is not applied to the listed rows at once,
    // but when updateRow next runs for them.
    if (policy == m_removePolicy)
        return;
    m_removePolicy = policy;
    m_autoSaver->changeOccurred();
}

void DownloadManager::download(const QUrl& url, bool requestFileName)
{
    download(QNetworkRequest(url), requestFileName);
}

void DownloadManager::download(const QNetworkRequest& request, bool requestFileName)
{
    if (request.url().isEmpty())
        return;
    // Asked before anything is sent, so an address the external program took is not fetched here
    // as well.
    if (externalDownload(request.url()))
        return;
    if (m_manager == nullptr)
        return;
    // A copy, as the caller's request is const and the redirect attribute has to change.
    QNetworkRequest own(request);
    // The item follows redirects itself, counted.
    own.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    startDownload(m_manager->get(own), requestFileName);
}

void DownloadManager::handleUnsupportedContent(QNetworkReply* reply, bool requestFileName)
{
    startDownload(reply, requestFileName);
}

// Owns the reply from here on: it is either released or passed to a new item.
void DownloadManager::startDownload(QNetworkReply* reply, bool requestFileName)
{
    if (reply == nullptr)
        return;
    // For replies from handleUnsupportedContent this is the first time the external program is
    // offered the address.
    if (reply->url().isEmpty() || externalDownload(reply->url())) {
        releaseUnused(reply);
        return;
    }
    bool ok = false;
    const int length = reply->header(QNetworkRequest::ContentLengthHeader).toInt(&ok);
    // Without a length header ok is false, and a reply of unknown size goes on to become a
    // download.
    if (ok && length == 0) {
        releaseUnused(reply);
        return;
    }
    auto* item = new DownloadItem(reply, requestFileName, this);
    addItem(item);
    // The item has been through addItem all the same; a cancelled file choice only keeps the
    // window from being brought up.
    if (item->canceledFileSelect())
        return;
    if (isHidden())
        show();
    activateWindow();
    raise();
}

// True means the address was handed over and the caller must not download it. The settings are
// read on each call, so a change takes effect with the next download.
bool DownloadManager::externalDownload(const QUrl& url)
{
    QSettings settings;
    settings.beginGroup(DownloadListFormat::Group());
    if (!settings.value(QStringLiteral("external"), false).toBool())
        return false;
    const QString commandLine = settings.value(QStringLiteral("externalPath")).toString();
    if (commandLine.isEmpty())
        return false;
    // Every user can read a program's arguments: a password stays with us.
    if (!url.password().isEmpty())
        return false;

    QStringList words;
    // Matches a quoted part or a run without spaces. One of the two captures is empty, so joining
    // them gives the word without quotes: "/opt/my tool/get" -c yields /opt/my tool/get and -c.
    QRegExp word(QStringLiteral("\"([^\"]+)\"|([^ ]+)"));
    for (int pos = word.indexIn(commandLine, 0); pos >= 0;
         pos = word.indexIn(commandLine, pos + std::max(1, word.matchedLength())))
        words << word.cap(1) + word.cap(2);
    // A setting made of spaces alone has no word in it.
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    // The address is the last argument, percent-encoded, so a space in its path travels as %20. If
    // the program cannot be started, the false result makes the browser download the address
    // itself.
    words << QString::fromUtf8(url.toEncoded());
    // An argument list, never a command shell.
    return QProcess::startDetached(program, words);
}

void DownloadManager::addItem(DownloadItem* item)
{
    connect(item, &DownloadItem::statusChanged, this, qOverload<>(&DownloadManager::updateRow));
    connect(item, &DownloadItem::downloadFinished, this, &DownloadManager::finished);
    // The count before the append is the new item's row.
    const int row = m_downloads.count();
    m_model->beginInsertRows(QModelIndex(), row, row);
    m_downloads.append(item);
    m_model->endInsertRows();
    updateItemCount();
    // Needs a valid index, so it has to follow endInsertRows. The view takes over the item as a
    // child widget.
    downloadsView->setIndexWidget(m_model->index(row, 0), item);
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    item->fileIcon->setPixmap(icon.pixmap(FILE_ICON_SIZE, FILE_ICON_SIZE));
    downloadsView->setRowHeight(row, item->sizeHint().height());
    item->installEventFilter(this);
    // Called directly, because signals sent by the item's constructor came before the connections
    // above. It may remove the row at once; removeRows defers the deletion, so the caller can
    // still use the item afterwards.
    updateRow(item);
    updateActiveItemCount();
}

void DownloadManager::updateRow()
{
    // Depends on sender(), so it works as a slot only; called directly, it finds no item and does
    // nothing.
    if (auto* item = qobject_cast<DownloadItem*>(sender()))
        updateRow(item);
}

void DownloadManager::updateRow(DownloadItem* item)
{
    // An item already taken out of the list can still signal until its deferred deletion, and is
    // ignored here.
    const int row = m_downloads.indexOf(item);
    if (row < 0)
        return;
    // Created on first use and dropped again by cleanup when the list is empty.
    if (m_iconProvider == nullptr)
        m_iconProvider = new QFileIconProvider;
    QIcon icon = m_iconProvider->icon(QFileInfo(item->output.fileName()));
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    item->fileIcon->setPixmap(icon.pixmap(FILE_ICON_SIZE, FILE_ICON_SIZE));

    fitRow(item);

    const bool privateBrowsing = QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled);
    // Private browsing drops whatever is no longer downloading, failed items included, while the
    // policy drops successes only, so a failed download stays and can be tried again.
    const bool remove = (!item->downloading() && privateBrowsing) ||
                        (item->downloadedSuccessfully() && m_removePolicy == SuccessFullDownload);
    if (remove)
        m_model->removeRow(row);
    updateCleanupButton();
}

void DownloadManager::fitRow(DownloadItem* item)
{
    const int row = m_downloads.indexOf(item);
    if (row < 0)
        return;
    // Its own hint, not only a growing maximum: a finished item without its
    // progress bar needs less, and a polished one other heights.
    const int height = std::max(item->minimumSizeHint().height(), item->sizeHint().height());
    // This runs on every layout request and show of the item, so an unchanged height is not set
    // again.
    if (downloadsView->rowHeight(row) != height)
        downloadsView->setRowHeight(row, height);
}

// A filter sees the event before the item does. The layout is therefore activated by hand, or
// fitRow would measure the former content.
bool DownloadManager::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        if (auto* item = qobject_cast<DownloadItem*>(watched)) {
            // The item's layout sets its new hints first.
            const bool handled = QDialog::eventFilter(watched, event);
            if (item->layout() != nullptr)
                item->layout()->activate();
            fitRow(item);
            return handled;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DownloadManager::updateCleanupButton()
{
    // One row that is not running is enough: with 3 rows and 2 active downloads the button is
    // enabled.
    cleanupButton->setEnabled(m_downloads.count() - activeDownloads() > 0);
}

void DownloadManager::finished()
{
    updateActiveItemCount();
    if (isVisible())
        QApplication::alert(this);
}

void DownloadManager::cleanup()
{
    if (m_downloads.isEmpty())
        return;
    // Running downloads survive this call, so the list may still hold rows below.
    m_model->removeRows(0, m_downloads.count());
    updateItemCount();
    updateActiveItemCount();
    if (m_downloads.isEmpty()) {
        delete m_iconProvider;
        // updateRow tests for null to decide whether to create a new provider.
        m_iconProvider = nullptr;
    }
    m_autoSaver->changeOccurred();
}

void DownloadManager::updateItemCount()
{
    itemCount->setText(tr("%n Download(s)", nullptr, m_downloads.count()));
}

void DownloadManager::updateActiveItemCount()
{
    const int active = activeDownloads();
    if (active > 0)
        setWindowTitle(QCoreApplication::translate("DownloadDialog", "Downloading %1").arg(active));
    else
        setWindowTitle(QCoreApplication::translate("DownloadDialog", "Downloads"));
}

void DownloadManager::save()
{
    QSettings settings;
    // The policy is stored by its enumerator's name, so the enumerators may be reordered, but
    // renaming one makes stored settings unreadable to load.
    const QMetaEnum policies = QMetaEnum::fromType<RemovePolicy>();
    QList<DownloadListFormat::Entry> entries;
    for (const DownloadItem* item : qAsConst(m_downloads))
        entries.append({item->url, QFileInfo(item->output.fileName()).filePath(), item->downloadedSuccessfully()});
    // Under Exit no entries are passed on, though the policy and the window size still are.
    if (!DownloadListFormat::Write(settings, QString::fromLatin1(policies.valueToKey(m_removePolicy)), size(),
                                   m_removePolicy == Exit ? nullptr : &entries))
        qWarning("DownloadManager: the download list was not written to %s", qPrintable(settings.fileName()));
}

void DownloadManager::load()
{
    QSettings settings;
    const DownloadListFormat::Stored stored = DownloadListFormat::Read(settings);
    // With no valid stored size the window keeps the one from setupUi.
    if (stored.size.isValid())
        resize(stored.size);
    const QMetaEnum policies = QMetaEnum::fromType<RemovePolicy>();
    bool known = false;
    const int policy = policies.keyToValue(stored.policy.toLatin1().constData(), &known);
    // An unknown name falls back to the policy that removes nothing by itself.
    m_removePolicy = known ? static_cast<RemovePolicy>(policy) : Never;
    if (stored.capped)
        qWarning("DownloadManager: only the first %d entries of the download list are read",
                 DownloadListFormat::MAX_ENTRIES);

    for (const DownloadListFormat::Entry& entry : stored.entries) {
        auto* item = new DownloadItem(nullptr, false, this);
        item->output.setFileName(entry.location);
        item->fileNameLabel->setText(QFileInfo(entry.location).fileName());
        item->url = entry.url;
        // The buttons are set before addItem, which judges the item by them: a disabled stop
        // button means not running, and an enabled Try Again lets removeRows take the row.
        item->stopButton->setHidden(true);
        item->stopButton->setEnabled(false);
        item->tryAgainButton->setHidden(entry.done);
        item->tryAgainButton->setEnabled(!entry.done);
        item->progressBar->setHidden(true);
        addItem(item);
    }
    // Repeated after the loop for an empty list, where addItem never ran.
    updateCleanupButton();
    updateActiveItemCount();
}

// Steps are powers of 1024 and the unit is picked before rounding: 1536 gives "1.5 kB", while
// 1048575 is still below the MB step and gives "1024.0 kB". GB is the largest unit, so bigger
// sizes just show a larger number.
QString DownloadManager::dataString(qint64 size)
{
    double value = static_cast<double>(size);
    QString unit;
    if (size < 1024) {
        unit = tr("bytes");
    } else if (size < 1024 * 1024) {
        value /= 1024;
        unit = tr("kB");
    } else if (size < 1024 * 1024 * 1024) {
        value /= 1024 * 1024;
        unit = tr("MB");
    } else {
        value /= 1024 * 1024 * 1024;
        unit = tr("GB");
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(unit);
}

qint64 DownloadManager::wholeNumber(double value)
{
    // Tested first, because the comparisons below are false for NaN and would turn it into the
    // upper limit.
    if (std::isnan(value))
        return 0;
    // Beyond qint64 the conversion would be undefined.
    constexpr double LIMIT = 9.2e18;
    // Infinity ends at the limit too, and the cast drops the fraction towards zero: -1.5 becomes
    // -1.
    return static_cast<qint64>(std::max(-LIMIT, std::min(LIMIT, value)));
}

// Exactly 60 still reads as seconds; 61 to 119 give 1 minute and 150 gives 2, as the value is
// rounded down. NaN fails the comparison and ends as 0 seconds, and infinity as the largest int of
// minutes.
QString DownloadManager::timeString(double seconds)
{
    if (seconds > 60) {
        const int minutes = static_cast<int>(std::min<qint64>(std::numeric_limits<int>::max(),
                                                              wholeNumber(std::floor(seconds / 60))));
        return tr("%n minutes remaining", nullptr, minutes);
    }
    // Only the lower bound needs clamping, since values above 60 were handled before.
    const int whole =
        static_cast<int>(std::max<qint64>(std::numeric_limits<int>::min(), wholeNumber(std::floor(seconds))));
    return tr("%n seconds remaining", nullptr, whole);
}

DownloadModel::DownloadModel(DownloadManager* manager, QObject* parent)
    : QAbstractListModel(parent), m_manager(manager)
{
}

// Guards the at() calls on m_downloads, which require a row in range; an invalid index has row -1.
bool DownloadModel::validRow(const QModelIndex& index) const
{
    return index.row() >= 0 && index.row() < rowCount(index.parent());
}

int DownloadModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : m_manager->m_downloads.count();
}

// Item widgets cover the rows, so there is no display text to supply. Only the tooltip is
// answered, with the info text in full, for items that did not succeed.
QVariant DownloadModel::data(const QModelIndex& index, int role) const
{
    if (!validRow(index))
        return QVariant();
    if (role == Qt::ToolTipRole) {
        const DownloadItem* item = m_manager->m_downloads.at(index.row());
        if (!item->downloadedSuccessfully())
            return item->downloadInfoLabel->text();
    }
    return QVariant();
}

Qt::ItemFlags DownloadModel::flags(const QModelIndex& index) const
{
    if (!validRow(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = QAbstractListModel::flags(index);
    // Only a successful download has its complete file under the final name, so only that can be
    // dragged out.
    if (m_manager->m_downloads.at(index.row())->downloadedSuccessfully())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

// The caller owns the result. Paths are made absolute so that the receiving program does not
// depend on this one's working folder.
QMimeData* DownloadModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        if (!validRow(index))
            continue;
        const DownloadItem* item = m_manager->m_downloads.at(index.row());
        urls.append(QUrl::fromLocalFile(QFileInfo(item->output.fileName()).absoluteFilePath()));
    }
    mime->setUrls(urls);
    return mime;
}

bool DownloadModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid())
        return false;
    QList<DownloadItem*>& downloads = m_manager->m_downloads;
    // Clipped to the list: with 4 rows, row 1 and count 5 give a last row of 3.
    const int last = std::min(row + count, downloads.count()) - 1;
    // Backwards, so a removal does not shift the rows still to be visited. Each row gets its own
    // begin and end calls, because kept rows may lie between removed ones.
    for (int i = last; i >= std::max(row, 0); --i) {
        DownloadItem* item = downloads.at(i);
        if (item->downloadedSuccessfully() || item->tryAgainButton->isEnabled()) {
            beginRemoveRows(parent, i, i);
            downloads.removeAt(i);
            endRemoveRows();
            // Deferred, as updateRow can lead here from a signal of this very item.
            item->deleteLater();
        }
    }
    m_manager->m_autoSaver->changeOccurred();
    m_manager->updateItemCount();
    // Nothing left to clean up: the button says so.
    m_manager->updateCleanupButton();
    // True even when every row in the range was kept.
    return true;
}
