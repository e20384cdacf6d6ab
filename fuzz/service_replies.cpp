// The service's system accounts' replies from any bytes: the parser never
// expands an entity or reads a DTD, the admin handler stores only lists of
// valid host entries and posts at most one background download, the advice
// handler's "error" closes the program once, and an advice list has one item
// per "advice" element.

#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QDomDocument>
#include <QHostAddress>
#include <QString>

#include "DVUpdateChecker.h"
#include "DVXmppCharge_Admin.h"
#include "DVXmppCharge_Service.h"
#include "DVXmppParser.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "XmlTraps.h"

using DVFuzz::Check;

namespace ServiceRepliesFuzz {

bool ValidEntry(const std::string& entry)
{
    if (!QHostAddress(QString::fromStdString(entry)).isNull())
        return true;
    if (entry.empty() || entry.size() > 253)
        return false;
    for (const char c : entry)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

bool ValidList(const GlobalConfigHolder::ServerList& list)
{
    for (const std::string& entry : list)
        if (!ValidEntry(entry))
            return false;
    return true;
}

class Checker final : public DVUpdateChecker
{
public:
    Checker() : DVUpdateChecker(std::wstring()) {}
    std::string BuiltinVersion() const override { return "V2.4.3"; }
    void SetUpdateInfo(const std::string&, const std::string&, const std::string&) override { ++stored; }
    int stored = 0;
};

} // namespace ServiceRepliesFuzz

DV_FUZZ_TARGET(service_replies)
{
    using namespace ServiceRepliesFuzz;
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    DVFuzz::XmlTraps traps(scratch);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    DVXmppParser parser;
    const bool parsed = parser.Parse(text);
    Check(parsed != parser.Document().isNull());
    Check(!parser.Document().toString().contains(QLatin1String(DVFuzz::LEAK_MARKER)));
    if (parsed) {
        const QDomElement root = parser.Document().documentElement();
        const ServiceReplies::AdviceList list = ServiceReplies::ReadAdviceList(root);
        Check(static_cast<int>(list.items.size()) == root.elementsByTagName(QStringLiteral("advice")).size());
    }

    // Both handlers with the program's loop and checker of this input only;
    // boxes logged, not shown.
    RecordingLoop loop;
    Checker checker;
    ELThread* const oldLoop = g_GlobalConfig.GetMMLoop();
    DVUpdateChecker* const oldChecker = g_GlobalConfig.GetUpdateChecker();
    g_GlobalConfig.SetMMLoop(&loop);
    g_GlobalConfig.SetUpdateChecker(&checker);
    g_GlobalConfig.SetStockServers({"before"});
    g_GlobalConfig.SetFurServers({"before"});
    const std::string boxes = scratch.Write("boxes.log", "");
    setenv("DV_TEST_BOX_LOG", boxes.c_str(), 1);
    loop.Start();
    {
        DVXmppCharge_Admin admin;
        admin.BeginStartup();
        admin.Deal(text);
        Check(ValidList(g_GlobalConfig.GetStockServers()) && ValidList(g_GlobalConfig.GetFurServers()));
        Check(checker.stored <= 1);
        // The list dialog needs a screen: its reader is checked above.
        if (!parsed || parser.Document().documentElement().tagName() != QLatin1String("advice_list")) {
            DVXmppCharge_Service advice;
            advice.Deal(text);
            Check(advice.AdviceDialog() == nullptr);
        }
    }
    // The boxes come from the event loop when there is one.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents();
    unsetenv("DV_TEST_BOX_LOG");
    loop.Stop();  // what was posted is handled first
    Check(loop.Count(SYSTEM_UPDATE) <= 1 && loop.Count(PROGRAM_CLOSE) <= 1);
    Check(loop.Count(SYSTEM_UPDATE) == 0 || checker.stored == 1);
    g_GlobalConfig.SetMMLoop(oldLoop);
    g_GlobalConfig.SetUpdateChecker(oldChecker);
    g_GlobalConfig.SetStockServers({});
    g_GlobalConfig.SetFurServers({});
    if (traps.Opened())
        std::abort();
    return 0;
}
