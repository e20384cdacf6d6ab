/*
 * Runs the startup exchange with the admin account and watches its presence. BeginStartup clears
 * three marks and requests the program version and two server lists; Deal accepts the replies in
 * any order, sets a mark for each one settled and returns to Idle when all three are set. Replies
 * outside that phase are ignored. A refused list or a forced update sets no mark, so the phase
 * then stays at Startup.
 */
#include "DVXmppCharge_Admin.h"

#include <string_view>

#include <QDomDocument>
#include <QHostAddress>
#include <QStringList>

#include "ChatLog.h"
#include "CodePage.h"
#include "DVUpdateChecker.h"
#include "DVXmppChargeBoxes.h"
#include "DVXmppParser.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "IXmppProxy.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVXmppCharge_Admin";

// Version parts as numbers; nullopt when one is not a number.
std::optional<std::vector<qulonglong>> versionParts(QString text)
{
    // A single leading letter is dropped, so "V1.2.10" gives 1, 2 and 10.
    if (text.startsWith(QLatin1Char('V')) || text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    std::vector<qulonglong> parts;
    // Empty text and "1..2" both yield an empty part, which the digit check refuses.
    for (const QString& part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        // Digits only: toULongLong would take blanks and signs.
        const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        // A number too large for the type leaves ok false, so overflow is refused like a
        // non-number.
        const qulonglong value = digits ? part.toULongLong(&ok) : 0;
        if (!ok)
            return std::nullopt;
        parts.push_back(value);
    }
    return parts;
}

bool isHostName(const QString& entry)
{
    if (entry.isEmpty() || entry.size() > 253)
        return false;
    for (const QChar c : entry) {
        // Compared with ASCII ranges, because QChar's own letter test would also accept letters of
        // other scripts. Only characters and length are checked, not how the dots divide the name.
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

namespace ServiceReplies {

std::optional<bool> IsNewerVersion(const QString& offered, const QString& own)
{
    const auto a = versionParts(offered);
    const auto b = versionParts(own);
    if (!a || !b)
        return std::nullopt;
    const std::size_t n = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < n; ++i) {
        // Missing parts count as zero, so "1.2" and "1.2.0" are equal. The first difference
        // decides, by number: "1.10" is newer than "1.9", which a comparison as text would turn
        // round.
        const qulonglong x = i < a->size() ? (*a)[i] : 0;
        const qulonglong y = i < b->size() ? (*b)[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<std::vector<std::string>> ParseServerList(const QString& servers)
{
    std::vector<std::string> entries;
    int from = 0;
    // A ";" closes each entry rather than separating two: "a;b;" gives "a" and "b", and text after
    // the last ";" is not read.
    for (int end = servers.indexOf(QLatin1Char(';')); end >= 0; end = servers.indexOf(QLatin1Char(';'), from)) {
        const QString entry = servers.mid(from, end - from);
        from = end + 1;
        // The address test admits what the host name test cannot, such as IPv6 with its colons.
        // One bad or empty entry refuses the whole list, so no caller gets part of one.
        if (!isHostName(entry) && QHostAddress(entry).isNull())
            return std::nullopt;
        entries.push_back(QStrToStr(entry));
    }
    return entries;
}

} // namespace ServiceReplies

void DVXmppCharge_Admin::GetJid(QString& out)
{
    out = StrToQStr(g_GlobalConfig.GetAdminAccount());
}

void DVXmppCharge_Admin::SetOnline(bool online)
{
    // Worked out before the flag is overwritten: only the step from online to offline counts, so a
    // repeated "unavailable" brings no second box. Activate and Deactivate clear the flag
    // directly, without coming through here, so the end of a session raises no alarm.
    const bool lost = m_online && !online;
    m_online = online;
    if (!lost)
        return;
    DVXmppChargeBoxes::ShowCriticalLater(QObject::tr("error"), QObject::tr("Server disconnected!"),
                                         DVXmppChargeBoxes::Then::CloseProgram);
}

void DVXmppCharge_Admin::send(const QString& command)
{
    // Without a proxy the command is dropped silently.
    if (proxy() == nullptr)
        return;
    QString to;
    GetJid(to);
    proxy()->send(to, command);
}

void DVXmppCharge_Admin::KeepActive()
{
    send(QStringLiteral("<keep_active/>"));
}

void DVXmppCharge_Admin::CheckUpdate()
{
    send(QStringLiteral("<check_update/>"));
}

void DVXmppCharge_Admin::GetServers()
{
    send(QStringLiteral("<get_servers_se/>"));
    send(QStringLiteral("<get_servers_fur/>"));
}

void DVXmppCharge_Admin::BeginStartup()
{
    // The phase and the marks are set before the requests go out, because Deal drops any reply
    // that finds another phase.
    m_phase = StartupPhase::Startup;
    m_updateMark = false;
    m_stockMark = false;
    m_furMark = false;
    CheckUpdate();
    GetServers();
}

void DVXmppCharge_Admin::Deal(const QString& text)
{
    DVXmppParser parser;
    const bool parsed = parser.Parse(text);
    if (m_phase != StartupPhase::Startup)
        return;
    if (!parsed) {
        qCDebug(chatLog, "Admin reply not parsed: %s", qPrintable(parser.ErrorString()));
        return;
    }
    const QDomElement root = parser.Document().documentElement();
    const QString tag = root.tagName();
    if (tag == QLatin1String("cur_program")) {
        dealProgram(root);
    } else if (tag == QLatin1String("servers_se")) {
        // dealServers stands on the left so that it runs even when the mark is already set: a
        // repeated list still replaces the stored one, and a refused repeat does not take the mark
        // back.
        m_stockMark = dealServers(root, true) || m_stockMark;
    } else if (tag == QLatin1String("servers_fur")) {
        m_furMark = dealServers(root, false) || m_furMark;
    } else {
        return;
    }
    if (m_updateMark && m_stockMark && m_furMark)
        m_phase = StartupPhase::Idle;
}

void DVXmppCharge_Admin::dealProgram(const QDomElement& reply)
{
    const QString version = reply.attribute(QStringLiteral("version"));
    DVUpdateChecker* checker = g_GlobalConfig.GetUpdateChecker();
    // Without a checker the own version is empty and so not comparable; that case ends in the
    // warning below.
    const QString own = checker != nullptr ? StrToQStr(checker->BuiltinVersion()) : QString();
    const std::optional<bool> newer = ServiceReplies::IsNewerVersion(version, own);
    if (!newer) {
        ELLOG_WARN("Program version not comparable: offered " << QStrToStr(version) << ", own "
                                                              << QStrToStr(own));
    } else if (*newer && checker != nullptr) {
        // Stored before the signal or the message goes out, so whoever reacts to either finds the
        // details in place.
        checker->SetUpdateInfo(QStrToStr(reply.attribute(QStringLiteral("pos"))), QStrToStr(version),
                               QStrToStr(reply.attribute(QStringLiteral("md5"))));
        if (reply.attribute(QStringLiteral("force")) == QLatin1String("1")) {
            emit NeedUpdate_SIGNAL();
            // Leaves without the update mark, so a forced update keeps the startup from
            // completing.
            return;
        }
        if (ELThread* loop = g_GlobalConfig.GetMMLoop())
            loop->PostMessage(SYSTEM_UPDATE, 0, nullptr);
    }
    // Also reached when the versions could not be compared or the offer is not newer: neither
    // holds up the startup.
    m_updateMark = true;
}

bool DVXmppCharge_Admin::dealServers(const QDomElement& reply, bool stock)
{
    const std::optional<std::vector<std::string>> servers =
        ServiceReplies::ParseServerList(reply.attribute(QStringLiteral("servers")));
    if (!servers) {
        ELLOG_WARN("Server list refused, the lists kept: "
                   << QStrToStr(reply.attribute(QStringLiteral("servers")).left(300)));
        // False leaves the configuration untouched and the caller's mark as it was.
        return false;
    }
    if (stock)
        g_GlobalConfig.SetStockServers(*servers);
    else
        g_GlobalConfig.SetFurServers(*servers);
    return true;
}
