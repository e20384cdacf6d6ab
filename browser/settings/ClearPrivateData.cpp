/*
 * Builds the dialog's boxes from the stored choices and carries them out on confirmation. Each box
 * is listed with its settings key when it is made, and accept() goes through that list to store
 * the states before it clears the ticked kinds one by one. A shared service that does not exist is
 * skipped. Cancel goes to reject(), so it neither stores nor clears anything.
 */
#include "ClearPrivateData.h"

#include <QAbstractNetworkCache>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "CookieJar.h"
#include "DownloadManager.h"
#include "BrowserMainWindow.h"
#include "HistoryManager.h"
#include "NetworkAccessManager.h"
#include "ToolbarSearch.h"

namespace {
const char* const kClearGroup = "clearprivatedata";

QNetworkAccessManager* sharedManager()
{
    return BrowserApplication::sharedNetworkAccessManager();
}

QAbstractNetworkCache* sharedCache()
{
    QNetworkAccessManager* manager = sharedManager();
    return manager != nullptr ? manager->cache() : nullptr;
}
} // namespace

ClearPrivateData::ClearPrivateData(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Clear Private Data"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Clear the following items:")));

    QSettings settings;
    settings.beginGroup(QLatin1String(kClearGroup));
    // A key not stored yet counts as ticked, so the first run offers to clear everything. The list
    // keeps the bare key pointer, so keys must outlive the dialog, as string literals do.
    const auto addBox = [&](const QString& text, const char* key) {
        auto* box = new QCheckBox(text);
        box->setChecked(settings.value(QLatin1String(key), true).toBool());
        layout->addWidget(box);
        m_keyedBoxes.append({box, key});
        return box;
    };
    m_browsingHistory = addBox(tr("&Browsing History"), "browsingHistory");
    m_downloadHistory = addBox(tr("&Download History"), "downloadHistory");
    m_searchHistory = addBox(tr("&Search History"), "searchHistory");
    m_cookies = addBox(tr("&Cookies"), "cookies");
    m_cache = addBox(tr("C&ached Web Pages"), "cache");
    // With no cache to clear, the box is unticked whatever was stored, and accept() therefore
    // skips the cache and stores false for it.
    if (sharedCache() == nullptr) {
        m_cache->setEnabled(false);
        m_cache->setChecked(false);
    }
    m_favIcons = addBox(tr("Website &Icons"), "favIcons");

    auto* buttons = new QDialogButtonBox;
    m_clearButton = buttons->addButton(tr("Clear &Private Data"), QDialogButtonBox::AcceptRole);
    m_clearButton->setDefault(true);
    buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ClearPrivateData::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setLayout(layout);
    // As the focused default button it takes Enter right after opening, which confirms the stored
    // choices.
    m_clearButton->setFocus();
}

void ClearPrivateData::accept()
{
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(kClearGroup));
        for (const QPair<QCheckBox*, const char*>& keyed : qAsConst(m_keyedBoxes))
            settings.setValue(QLatin1String(keyed.second), keyed.first->isChecked());
    }

    if (m_browsingHistory->isChecked()) {
        if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
            history->clear();
    }
    if (m_downloadHistory->isChecked()) {
        if (DownloadManager* downloads = BrowserApplication::sharedDownloadManager()) {
            downloads->cleanup();
            downloads->hide();
        }
    }
    if (m_searchHistory->isChecked()) {
        // The recent searches go too, not only the fields' texts: they were
        // reported cleared.
        if (BrowserApplication* app = BrowserApplication::instance()) {
            // Each window's field has its own copy of the recent searches and saves the whole
            // list, so one left uncleared could write the old terms back.
            for (BrowserMainWindow* window : app->mainWindowList()) {
                if (ToolbarSearch* search = window->toolbarSearch())
                    search->clear();
            }
        }
    }
    if (m_cookies->isChecked()) {
        if (CookieJar* jar = BrowserApplication::sharedCookieJar())
            jar->clear();
    }
    if (m_cache->isChecked()) {
        if (QAbstractNetworkCache* cache = sharedCache())
            cache->clear();
    }
    if (m_favIcons->isChecked())
        QWebSettings::clearIconDatabase();
    // Ends exec() with the accepted result. The call is qualified because a plain accept() would
    // enter this override again.
    QDialog::accept();
}
