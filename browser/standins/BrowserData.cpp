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

int StandInDialog::exec()
{
    StandInRuns::record(QLatin1String(metaObject()->className()));
    return QDialog::exec();
}
