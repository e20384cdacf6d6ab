/*
 * Keeps the visits in m_history, newest first, and passes changes to listeners by signals and to
 * the disk through the auto-saver. m_newestSaved ties memory to file: save() appends the visits
 * above it, while code that alters or drops what the file holds calls forgetSaved(), so that the
 * whole file is written again. Titles are matched to visits through the filter model's hash, which
 * compares exact address texts. Two single-shot timers drive the expiry of the oldest visit and
 * the nightly rescoring, and are armed again after each run that needs it.
 */
#include "HistoryManager.h"

#include <algorithm>

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QUrl>
#include <QWebSettings>

#include "AtomicFile.h"
#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "DamagedFilesNotice.h"
#include "HistoryFile.h"
#include "HistoryFilterModel.h"
#include "HistoryModel.h"
#include "HistoryTreeModel.h"

namespace {

const char* const SETTINGS_GROUP = "history";
const char* const LIMIT_KEY = "historyLimit";
constexpr int NIGHTLY_REFRESH_HOUR = 3;

// An address as the history keeps it: no password, the host in lower case.
QString storedForm(QUrl url)
{
    // The result serves as a lookup key as well as the stored text, so adding a visit and updating
    // its title must both come through here; a text differing in one letter would miss in the
    // hash.
    url.setPassword(QString());
    url.setHost(url.host().toLower());
    return url.toString();
}

} // namespace

HistoryManager::HistoryManager(QObject* parent, HistoryClock clock, const QString& fileName)
    : QWebHistoryInterface(parent),
      m_clock(std::move(clock)),
      m_fileName(fileName.isEmpty() ? BrowserApplication::dataLocationFile(QStringLiteral("history")) : fileName),
      m_autoSaver(new AutoSaver(this))
{
    m_expiryTimer.setSingleShot(true);
    connect(&m_expiryTimer, &QTimer::timeout, this, &HistoryManager::checkForExpired);
    m_frecencyTimer.setSingleShot(true);
    connect(&m_frecencyTimer, &QTimer::timeout, this, &HistoryManager::refreshFrecencies);
    qRegisterMetaType<HistoryEntry>("HistoryEntry");
    // Connected ahead of load(), so that visits expiring during the load are already reported to
    // the auto-saver.
    connect(this, &HistoryManager::entryAdded, m_autoSaver, &AutoSaver::changeOccurred);
    connect(this, &HistoryManager::entryRemoved, m_autoSaver, &AutoSaver::changeOccurred);

    load();

    // Built after load(), so the signals sent while loading do not reach the models; the tree
    // model in turn needs the filter model, and that one the plain model.
    m_historyModel = new HistoryModel(this, this);
    m_historyFilterModel = new HistoryFilterModel(m_historyModel, this);
    m_historyFilterModel->setClock(m_clock);
    m_historyTreeModel = new HistoryTreeModel(m_historyFilterModel, this);
    m_historyTreeModel->setClock(m_clock);

    if (fileName.isEmpty())
        QWebHistoryInterface::setDefaultInterface(this);
    scheduleFrecencyRefresh();
}

HistoryManager::~HistoryManager()
{
    // A limit of -2 empties the history at shutdown. Until then checkForExpired() treats it like
    // other negative limits, as no expiry.
    if (m_daysToExpire == -2)
        clear();
    m_autoSaver->saveIfNeccessary();
}

QDateTime HistoryManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

bool HistoryManager::TEST_savePending() const
{
    return m_autoSaver->isPending();
}

bool HistoryManager::historyContains(const QString& url) const
{
    return m_historyFilterModel->historyContains(url);
}

void HistoryManager::addHistoryEntry(const QString& url)
{
    addEntry(HistoryEntry(sharedString(storedForm(QUrl(url))), now()));
}

// The entry goes to the front unexamined, so it must be the newest visit for the list to stay in
// order. During private browsing it is dropped before anything is stored or signalled.
void HistoryManager::addEntry(const HistoryEntry& entry)
{
    const QWebSettings* globalSettings = QWebSettings::globalSettings();
    if (globalSettings->testAttribute(QWebSettings::PrivateBrowsingEnabled))
        return;
    m_history.prepend(entry);
    emit entryAdded(entry);
    // The expiry timer follows the oldest visit, which a prepend changes only if the list was
    // empty; for an empty list checkForExpired() arms nothing.
    if (m_history.count() == 1)
        checkForExpired();
}

void HistoryManager::updateHistoryEntry(const QUrl& url, const QString& title)
{
    // The tab widget reports an empty title, with the address it is leaving,
    // as each load starts: taken, it would erase that page's title.
    if (title.isEmpty())
        return;
    // The newest visit through the filter model's index: an address never
    // visited costs no walk over the whole history.
    const QString key = storedForm(url);
    // newestVisitRow() answers 0 for an unknown address, so membership has to be asked first.
    if (!m_historyFilterModel->historyContains(key))
        return;
    const int newest = m_historyFilterModel->newestVisitRow(key);
    // The row is used only if the list confirms the address there; otherwise the search starts at
    // the top.
    const int from = newest >= 0 && newest < m_history.count() && m_history.at(newest).url == key ? newest : 0;
    for (int i = from; i < m_history.count(); ++i) {
        HistoryEntry& entry = m_history[i];
        if (url != QUrl(entry.url) && key != entry.url)
            continue;
        const QString shared = sharedString(title);
        if (entry.title != shared && m_newestSaved.dateTime.isValid()) {
            // The file holds this visit already (it is not newer than the
            // newest saved one): appending cannot change its title, so the
            // next save rewrites the file.
            const auto saved = std::find_if(m_history.cbegin(), m_history.cend(),
                                            [this](const HistoryEntry& e) { return e.sameVisit(m_newestSaved); });
            // Visits before the saved one are still to be appended and will carry the new title.
            // With the saved visit at row 2, a change at row 1 needs nothing more, while one at
            // row 2 or 5 forces the rewrite.
            if (saved != m_history.cend() && i >= saved - m_history.cbegin())
                forgetSaved();
        }
        entry.title = shared;
        m_autoSaver->changeOccurred();
        emit entryUpdated(i);
        return;
    }
}

void HistoryManager::removeHistoryEntry(const QUrl& url, const QString& title)
{
    for (const HistoryEntry& entry : qAsConst(m_history)) {
        if (url == QUrl(entry.url) && (title.isEmpty() || title == entry.title)) {
            // The loop has to end here, since removeEntry() changes the list being walked.
            removeEntry(entry);
            return;
        }
    }
}

void HistoryManager::removeEntry(const HistoryEntry& entry)
{
    const HistoryEntry item = entry;  // the argument may live in the list
    // Done before the signal that reaches the auto-saver: the file may still hold the visit, and
    // appending could not take it out.
    forgetSaved();
    m_history.removeOne(item);
    emit entryRemoved(item);
}

void HistoryManager::removeAddresses(const QSet<QString>& urls)
{
    QList<HistoryEntry> kept;
    kept.reserve(m_history.size());
    for (const HistoryEntry& entry : qAsConst(m_history)) {
        if (!urls.contains(entry.url))
            kept.append(entry);
    }
    // Nothing matched, so the models are spared a reset and the file a rewrite.
    if (kept.size() == m_history.size())
        return;
    // The kept visits are still in order, but passing false also marks the file for rewriting,
    // which a removal needs.
    replaceEntries(kept, false);
}

// alreadySorted says more than its name: true means that the entries are in order and also that
// the file holds them, as in load(). With false they are sorted and the file counts as outdated.
void HistoryManager::replaceEntries(const QList<HistoryEntry>& entries, bool alreadySorted)
{
    m_history = entries;
    if (!alreadySorted)
        std::stable_sort(m_history.begin(), m_history.end());
    // What the file holds is settled before expiry, so visits that expire now
    // still make the next save rewrite the file without them.
    if (alreadySorted)
        m_newestSaved = m_history.isEmpty() ? HistoryEntry() : m_history.first();
    else
        forgetSaved();
    checkForExpired();
    if (!alreadySorted)
        m_autoSaver->changeOccurred();
    emit historyReset();
}

// Saves at once instead of leaving it to the auto-saver's own time; without a saved visit, save()
// takes the rewriting branch. Listeners get the reset and the cleared signal, not an entryRemoved
// per visit.
void HistoryManager::clear()
{
    m_history.clear();
    m_stringPool.clear();
    forgetSaved();
    m_autoSaver->changeOccurred();
    m_autoSaver->saveIfNeccessary();
    emit historyReset();
    emit historyCleared();
}

void HistoryManager::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_GROUP));
    m_daysToExpire = settings.value(QLatin1String(LIMIT_KEY), DEFAULT_DAYS_TO_EXPIRE).toInt();
}

void HistoryManager::setDaysToExpire(int limit)
{
    if (m_daysToExpire == limit)
        return;
    m_daysToExpire = limit;
    // A shorter limit drops visits now, a longer one re-arms the timer. The save is requested even
    // if no visit goes, because save() also writes the limit.
    checkForExpired();
    m_autoSaver->changeOccurred();
}

// Returns the pooled copy of an equal text, so repeated addresses and titles share one buffer
// through QString's implicit sharing. Texts stay in the pool until clear().
QString HistoryManager::sharedString(const QString& text)
{
    // A null and an empty string compare equal; the pool must not turn one
    // into the other (a title never reported is none, an empty one empty).
    if (text.isEmpty())
        return text;
    const auto it = m_stringPool.constFind(text);
    if (it != m_stringPool.constEnd())
        return *it;
    m_stringPool.insert(text);
    return text;
}

// Takes visits off the old end until one is still within the limit, then arms the timer for that
// one. With a limit of 30, a visit 27 days old has 3 days left, or 259,200 seconds. An expiry of
// exactly now counts as past, and a list that runs empty arms no timer.
void HistoryManager::checkForExpired()
{
    if (m_daysToExpire < 0 || m_history.isEmpty())
        return;
    const QDateTime now = this->now();
    qint64 nextTimeout = 0;
    while (!m_history.isEmpty()) {
        QDateTime expiry = m_history.last().dateTime;
        expiry.setDate(expiry.date().addDays(m_daysToExpire));
        // The cap keeps the milliseconds passed to the timer within int: 30 days would be
        // 2,592,000,000, above the maximum of 2,147,483,647, while 7 days are 604,800,000.
        if (now.daysTo(expiry) > 7)
            nextTimeout = MAX_EXPIRY_WAIT_SECONDS;
        else
            nextTimeout = now.secsTo(expiry);
        if (nextTimeout > 0)
            break;
        const HistoryEntry item = m_history.takeLast();
        forgetSaved();
        emit entryRemoved(item);
    }
    if (nextTimeout > 0)
        m_expiryTimer.start(static_cast<int>(nextTimeout * 1000));
}

void HistoryManager::scheduleFrecencyRefresh()
{
    const QDateTime now = this->now();
    // Aims at 03:00 of the next date, even when today's 03:00 is still to come: from 22:00 the
    // wait is 5 hours, from 01:00 it is 26. The longest, 27 hours, is 97,200,000 ms and fits in
    // int.
    const QDateTime next(now.date().addDays(1), QTime(NIGHTLY_REFRESH_HOUR, 0));
    m_frecencyTimer.start(static_cast<int>(now.secsTo(next) * 1000));
}

// Visits age without any new one arriving, so the scores are made anew; the single-shot timer then
// has to be armed again.
void HistoryManager::refreshFrecencies()
{
    m_historyFilterModel->recomputeFrecencies();
    scheduleFrecencyRefresh();
}

void HistoryManager::load()
{
    // The limit must be known before replaceEntries() runs the expiry.
    loadSettings();
    // A rewrite killed before its rename left its temporary file beside.
    if (const std::size_t left = AtomicFile::RemoveLeftovers(QFile::encodeName(m_fileName).toStdString()))
        qWarning().noquote() << "History: removed" << left << "temporary file(s) a stopped save left beside"
                             << m_fileName;
    QFile file(m_fileName);
    // m_newestSaved is still unset on this path, so the first save writes a whole file.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Unable to open history file" << m_fileName;
        DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::History, m_fileName, "the browser history",
                                       "it cannot be opened");
        return;
    }
    const HistoryFile::ReadResult read =
        HistoryFile::read(file, [this](const QString& text) { return sharedString(text); });
    // A file with bytes but no readable visit counts as damaged too. This comes before the steps
    // that can lead to the file being rewritten.
    if (read.truncated || (file.size() > 0 && read.entries.isEmpty()))
        DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::History, m_fileName, "the browser history",
                                       "it is damaged (" + std::to_string(read.entries.size()) + " visits read)");
    replaceEntries(read.entries, true);
    // Out of order: rewrite it in order. A cut last record: appending after it
    // would hide the new records inside its claimed length.
    if (read.neededSort || read.truncated) {
        forgetSaved();
        m_autoSaver->changeOccurred();
    }
}

void HistoryManager::save()
{
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(SETTINGS_GROUP));
        settings.setValue(QLatin1String(LIMIT_KEY), m_daysToExpire);
    }

    bool saveAll = !m_newestSaved.dateTime.isValid();
    // Index of the oldest visit to write. With the saved visit at row 3 it becomes 2, leaving rows
    // 2, 1 and 0; with it at row 0 it becomes -1, as nothing is new. If the saved visit is no
    // longer listed, it stays at the last row for a full rewrite.
    int first = m_history.count() - 1;
    if (!saveAll) {
        const auto saved = std::find_if(m_history.cbegin(), m_history.cend(),
                                        [this](const HistoryEntry& e) { return e.sameVisit(m_newestSaved); });
        if (saved == m_history.cend())
            saveAll = true;
        else
            first = static_cast<int>(saved - m_history.cbegin()) - 1;
    }

    const QByteArray bytes = HistoryFile::encodeRecords(m_history, first);
    QString error;
    if (saveAll) {
        switch (HistoryFile::rewrite(m_fileName, bytes, &error)) {
        case HistoryFile::WriteResult::Written:
            break;
        case HistoryFile::WriteResult::OpenFailed:
            qWarning().noquote() << "Unable to open history file for saving" << m_fileName << error;
            return;
        case HistoryFile::WriteResult::WriteFailed:
            qWarning().noquote() << "History: error moving new history over old." << error << m_fileName;
            return;
        }
    } else if (HistoryFile::append(m_fileName, bytes, &error) != HistoryFile::WriteResult::Written) {
        // Nothing is lost: the next save rewrites the whole file.
        qWarning().noquote() << "Unable to open history file for saving" << m_fileName << error;
        forgetSaved();
        return;
    }
    // Reached only after a successful write, since the failures above return first; otherwise
    // unwritten visits would pass for saved and be skipped.
    m_newestSaved = m_history.isEmpty() ? HistoryEntry() : m_history.first();
}
