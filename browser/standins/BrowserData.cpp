#include "BrowserData.h"

#include <string_view>

#include <algorithm>

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QWebPage>

#include "BrowserApplication.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "BrowserData";
}

AdBlockPage* AdBlockManager::page()
{
    if (m_page == nullptr)
        m_page = new AdBlockPage(this);
    return m_page;
}

AdBlockNetwork* AdBlockManager::network()
{
    if (m_network == nullptr)
        m_network = new AdBlockNetwork(this);
    return m_network;
}

AdBlockDialog* AdBlockManager::showDialog()
{
    if (m_dialog.isNull()) {
        m_dialog = new AdBlockDialog;
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    ++m_dialogsShown;
    return m_dialog.data();
}

AdBlockManager* AdBlockManager::instance()
{
    static QPointer<AdBlockManager> manager;
    if (manager.isNull())
        manager = new AdBlockManager(QCoreApplication::instance());
    return manager.data();
}

QStringList& StandInRuns::log()
{
    static QStringList runs;
    return runs;
}

std::function<void(const QString&)>& StandInRuns::watcher()
{
    static std::function<void(const QString&)> watch;
    return watch;
}

void StandInRuns::record(const QString& what)
{
    log().append(what);
    if (watcher())
        watcher()(what);
}

int StandInDialog::exec()
{
    StandInRuns::record(QLatin1String(metaObject()->className()));
    return QDialog::exec();
}

void AutoFillManager::loadSettings()
{
    StandInRuns::record(QStringLiteral("AutoFillManager::loadSettings"));
    QSettings settings;
    settings.beginGroup(QStringLiteral("autofill"));
    m_passwordForms = settings.value(QStringLiteral("passwordForms"), m_passwordForms).toBool();
    m_ignoreAutoCompleteOff = settings.value(QStringLiteral("ignoreAutoCompleteOff"), m_ignoreAutoCompleteOff).toBool();
}
