/*
 * Builds the XML questions for the advice account, sends them through the proxy and turns the
 * replies into dialogs. CheckAdvice shows a modal busy box and starts a single-shot timer; a
 * parsed reply in Deal, the timeout or Deactivate ends that wait through hideProgress. Deal then
 * goes by the root's tag: an error, an advice list, or nothing for other tags. The dialogs and the
 * timer are made on first use and kept for later questions.
 */
#include "DVXmppCharge_Service.h"

#include <list>

#include <QDomDocument>
#include <QTimer>

#include "AdviceItem.h"
#include "ChatLog.h"
#include "DVAdviceViewDia.h"
#include "DVProcessShowDialog.h"
#include "DVXmppChargeBoxes.h"
#include "DVXmppParser.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "IXmppProxy.h"
#include "Jid.h"

namespace ServiceReplies {

// Missing attributes read as empty strings and are not refused. A user shown as Anna with the
// dates 2020-01-01 and 2020-01-31 gives the title "Anna 2020-01-01--2020-01-31"; without dates it
// is "Anna --".
AdviceList ReadAdviceList(const QDomElement& root)
{
    AdviceList list;
    const QString jid = root.attribute(QStringLiteral("jid"));
    list.title = userDisplayName(Jid(jid).node()) + QLatin1Char(' ') + root.attribute(QStringLiteral("begin_date")) +
                 QStringLiteral("--") + root.attribute(QStringLiteral("end_date"));
    // Finds the elements at any depth, not only the root's direct children.
    const QDomNodeList advice = root.elementsByTagName(QStringLiteral("advice"));
    for (int i = 0; i < advice.size(); ++i) {
        const QDomElement element = advice.at(i).toElement();
        AdviceItem item;
        item.time = element.attribute(QStringLiteral("time"));
        item.title = element.attribute(QStringLiteral("title"));
        // Only the first child counts: an advice that is empty or starts with an element gets
        // empty content.
        const QDomNode first = element.firstChild();
        item.content = first.isText() ? first.toText().data() : QString();
        list.items.push_back(item);
    }
    return list;
}

} // namespace ServiceReplies

DVXmppCharge_Service::DVXmppCharge_Service() = default;

// The dialogs are the main widget's children: they go with it.
DVXmppCharge_Service::~DVXmppCharge_Service() = default;

void DVXmppCharge_Service::GetJid(QString& out)
{
    out = StrToQStr(g_GlobalConfig.GetAdviceAccount());
}

void DVXmppCharge_Service::Deactivate()
{
    DVXmppChargeBase::Deactivate();
    // No answer can come on a connection that ended.
    hideProgress();
}

void DVXmppCharge_Service::CommitAdvice(const QString& title, const QString& text)
{
    if (proxy() == nullptr)
        return;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("commit_advice"));
    root.setAttribute(QStringLiteral("title"), title);
    // As a text node the advice is escaped when written, so a "<" in it stays text.
    root.appendChild(document.createTextNode(text));
    document.appendChild(root);
    QString to;
    GetJid(to);
    proxy()->send(to, document.toString(1));
}

void DVXmppCharge_Service::CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate)
{
    // Returns before the busy box is made, so no box waits for a question that was never sent.
    if (proxy() == nullptr)
        return;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("check_advice"));
    root.setAttribute(QStringLiteral("jid"), jid);
    // An empty date leaves its attribute out instead of sending an empty value.
    if (!beginDate.isEmpty())
        root.setAttribute(QStringLiteral("begin_date"), beginDate);
    if (!endDate.isEmpty())
        root.setAttribute(QStringLiteral("end_date"), endDate);
    document.appendChild(root);
    QString to;
    GetJid(to);
    proxy()->send(to, document.toString(1));

    // The pointer becomes null by itself when the main widget deletes the dialog, so this test
    // never sees a dangling one.
    if (m_progress == nullptr) {
        m_progress = new DVProcessShowDialog(g_GlobalConfig.GetMainWidget());
        m_progress->setModal(true);
        m_progress->SetText(tr("CheckAdvice"), tr("Check history advice..."));
    }
    if (m_answerTimer == nullptr) {
        m_answerTimer = new QTimer(this);
        m_answerTimer->setSingleShot(true);
        connect(m_answerTimer, &QTimer::timeout, this, [this] {
            qCDebug(chatLog, "No advice history within %d ms", m_answerWaitMs);
            hideProgress();
        });
    }
    // Starting a running timer restarts it: a second question gets the full wait again.
    m_answerTimer->start(m_answerWaitMs);
    m_progress->show();
}

// Works before the first CheckAdvice too, when neither the timer nor the box exists.
void DVXmppCharge_Service::hideProgress()
{
    if (m_answerTimer != nullptr)
        m_answerTimer->stop();
    if (m_progress != nullptr && m_progress->isVisible())
        m_progress->hide();
}

void DVXmppCharge_Service::Deal(const QString& text)
{
    DVXmppParser parser;
    if (!parser.Parse(text)) {
        // The busy box and its timer are left running, so a later readable reply can still end the
        // wait.
        qCDebug(chatLog, "Advice reply not parsed: %s", qPrintable(parser.ErrorString()));
        return;
    }
    // Comes before the tag is looked at, so the modal box is gone before a message or the advice
    // dialog appears.
    hideProgress();
    const QDomElement root = parser.Document().documentElement();
    if (root.tagName() == QLatin1String("error")) {
        DVXmppChargeBoxes::ShowCriticalLater(QObject::tr("error"), root.attribute(QStringLiteral("info")),
                                             DVXmppChargeBoxes::Then::CloseProgram);
        return;
    }
    if (root.tagName() != QLatin1String("advice_list"))
        return;
    const ServiceReplies::AdviceList list = ServiceReplies::ReadAdviceList(root);
    // Returns before the advice dialog is touched; one that is already open keeps its earlier
    // list.
    if (list.items.empty()) {
        DVXmppChargeBoxes::ShowCriticalLater(QString(), QObject::tr("No advice list!"),
                                             DVXmppChargeBoxes::Then::Nothing);
        return;
    }
    if (m_adviceView == nullptr)
        m_adviceView = new DVAdviceViewDia(g_GlobalConfig.GetMainWidget());
    m_adviceView->SetAdviceList(list.title, list.items);
    CenterOnParent(m_adviceView, true);
    m_adviceView->show();
}
