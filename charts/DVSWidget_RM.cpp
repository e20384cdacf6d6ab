/*
 * Turns the choices of a security's menu into requests: page and web choices become messages with
 * pooled payloads on the main loop, while block choices change the user's block directly. The
 * constructor wires the actions to slots, which lead into postShowPage, changeSelfDef or, for the
 * web page, FinancePageAddress. The code that answers an action takes m_securityMutex itself, so
 * it must not be called with that mutex held. AddSelfDefActions is the exception and leaves the
 * locking to its caller.
 */
#include "DVSWidget_RM.h"

#include <QAction>
#include <QMenu>
#include <QUrl>
#include <QUrlQuery>

#include "AppPathConstants.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

namespace {

constexpr int PAGE_TSP = 1;
constexpr int PAGE_K = 2;
constexpr int PAGE_F10 = 3;
constexpr int PAGE_TDP = 4;

} // namespace

DVSWidget_RM::DVSWidget_RM(QWidget* parent)
    : DVSecurityWidget(parent),
      m_addSelfDefAction(new QAction(tr("AddSD"), this)),
      m_delSelfDefAction(new QAction(tr("DelSD"), this)),
      m_tspAction(new QAction(tr("TSP"), this)),
      m_kAction(new QAction(tr("K"), this)),
      m_f10Action(new QAction(tr("F10"), this)),
      m_googleAction(new QAction(tr("Google"), this)),
      m_tdpAction(new QAction(tr("TDP"), this)),
      m_menu(new QMenu(this))
{
    connect(m_addSelfDefAction, &QAction::triggered, this, &DVSWidget_RM::AddSelfDef_SLOT);
    connect(m_delSelfDefAction, &QAction::triggered, this, &DVSWidget_RM::DelSelfDef_SLOT);
    connect(m_tspAction, &QAction::triggered, this, &DVSWidget_RM::SS_TSP_SLOT);
    connect(m_kAction, &QAction::triggered, this, &DVSWidget_RM::SS_K_SLOT);
    connect(m_f10Action, &QAction::triggered, this, &DVSWidget_RM::SS_F10_SLOT);
    connect(m_googleAction, &QAction::triggered, this, &DVSWidget_RM::SS_Google_SLOT);
    connect(m_tdpAction, &QAction::triggered, this, &DVSWidget_RM::SS_TDP_SLOT);
}

DVSWidget_RM::~DVSWidget_RM() = default;

// Takes no lock: DVTSPAQuantity::mousePressEvent already holds m_securityMutex when BuildMenu gets
// here, and a std::mutex locked twice by one thread deadlocks. With no block holder the security
// counts as not listed, so AddSD is the enabled one.
void DVSWidget_RM::AddSelfDefActions()
{
    const DVSelfDefBlockHolder* blocks = g_GlobalConfig.GetSelfDefBlockHolder();
    const SecurityID_t id = m_security->GetSecurityID();
    const bool listed = blocks
                        && (blocks->Contains(0, AppPathConstants::SelfDefBlockName, id)
                            || blocks->Contains(1, AppPathConstants::SelfDefBlockName, id));
    m_addSelfDefAction->setEnabled(!listed);
    m_delSelfDefAction->setEnabled(listed);
    m_menu->addAction(m_addSelfDefAction);
    m_menu->addAction(m_delSelfDefAction);
}

QString DVSWidget_RM::FinancePageAddress(const std::string& base, int market, const std::string& code)
{
    QString exchange;
    if (market == SH)
        exchange = QStringLiteral("SHA");
    else if (market == SZ)
        exchange = QStringLiteral("SHE");
    else
        return QString();
    // The base's own query is a pattern; the items are set here so a code
    // with '&' or '#' cannot add a parameter of its own.
    QUrl url(QString::fromStdString(base));
    url.setQuery(QString());
    QUrlQuery query;
    const QString value = exchange + QLatin1Char(':') + QString::fromStdString(code);
    // Market SH with code 600000 gives q=SHA:600000. The colon is excluded from the encoding and
    // stays readable, while an '&' in the code becomes %26.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(value, ":")));
    query.addQueryItem(QStringLiteral("gl"), QStringLiteral("cn"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

void DVSWidget_RM::AddSelfDef_SLOT()
{
    changeSelfDef(true);
}

void DVSWidget_RM::DelSelfDef_SLOT()
{
    changeSelfDef(false);
}

void DVSWidget_RM::SS_TSP_SLOT()
{
    postShowPage(PAGE_TSP);
}

void DVSWidget_RM::SS_K_SLOT()
{
    postShowPage(PAGE_K);
}

void DVSWidget_RM::SS_F10_SLOT()
{
    postShowPage(PAGE_F10);
}

void DVSWidget_RM::SS_TDP_SLOT()
{
    postShowPage(PAGE_TDP);
}

void DVSWidget_RM::SS_Google_SLOT()
{
    // Held until the message is posted, so SetSecurity cannot swap the security between the null
    // test and the reads of its market and code.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    ELThread* loop = g_GlobalConfig.GetMMLoop();
    if (!m_security || !loop)
        return;
    const QString address =
        FinancePageAddress(AppPathConstants::FinanceSecurityPage, m_security->GetMarket(), m_security->GetCode());
    if (address.isEmpty())
        return;
    // Acquired only after the last early return, so no path takes a payload without posting it.
    // The message carries the pointer, and nothing here gives the string back to the pool.
    std::wstring* payload = PayloadPool<std::wstring>().Acquire();
    *payload = address.toStdWString();
    loop->PostMessage(DVGUIMLOOP_SET_WEBPAGE, 0, payload);
}

void DVSWidget_RM::postShowPage(int page)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    ELThread* loop = g_GlobalConfig.GetMMLoop();
    if (!m_security || !loop)
        return;
    // The message carries a copy of the id rather than the security pointer, so a later
    // SetSecurity does not change which security was asked for.
    SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
    *payload = m_security->GetSecurityID();
    loop->PostMessage(DVGUIMLOOP_SET_SHOWPAGE, page, payload);
}

void DVSWidget_RM::changeSelfDef(bool add)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    DVSelfDefBlockHolder* holder = g_GlobalConfig.GetSelfDefBlockHolder();
    if (!m_security || !holder)
        return;
    // Kinds below 21 use list 0 and the rest list 1: kind 20 gives 0, kind 21 gives 1.
    // DVTSPAQuantity::IsFutures splits at the same number.
    const int list = m_security->GetKind() < 21 ? 0 : 1;
    const SecurityID_t id = m_security->GetSecurityID();
    if (add)
        holder->AddSecurity(list, AppPathConstants::SelfDefBlockName, id);
    else
        holder->RemoveSecurity(list, AppPathConstants::SelfDefBlockName, id);
}
