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

void CookieJar::loadSettings()
{
    StandInRuns::record(QStringLiteral("CookieJar::loadSettings"));
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    const auto policy = [&](const QString& key, const char* enumeration, int fallback) {
        const QMetaEnum names = staticMetaObject.enumerator(staticMetaObject.indexOfEnumerator(enumeration));
        bool ok = false;
        const int value = names.keyToValue(settings.value(key).toString().toLatin1().constData(), &ok);
        return ok ? value : fallback;
    };
    m_acceptPolicy = static_cast<AcceptPolicy>(
        policy(QStringLiteral("acceptCookies"), "AcceptPolicy", AcceptOnlyFromSitesNavigatedTo));
    m_keepPolicy = static_cast<KeepPolicy>(policy(QStringLiteral("keepCookiesUntil"), "KeepPolicy", KeepUntilExpire));
    m_filterTrackingCookies = settings.value(QStringLiteral("filterTrackingCookies"), false).toBool();
    bool ok = false;
    const int days = settings.value(QStringLiteral("sessionLength"), -1).toInt(&ok);
    m_sessionLength = ok ? days : -1;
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
