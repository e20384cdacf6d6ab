#pragma once
// The service's advice account: publishing advice, asking for a user's
// advice history and showing the answer. While a history question waits, a
// busy box shows; it closes with the answer, after ANSWER_WAIT_MS without
// one, or when the connection ends (a late answer still shows). An "error"
// answer ends the terminal (a box, then PROGRAM_CLOSE). The dialogs belong
// to the terminal's main widget. GUI thread only.

#include <list>

#include <QObject>
#include <QPointer>
#include <QString>

#include "DVAdviceViewDia.h"
#include "DVProcessShowDialog.h"
#include "DVXmppChargeBase.h"

class QDomElement;
class QTimer;

namespace ServiceReplies {

// An "advice_list" answer: the dialog's title (the user's name, the dates)
// and its "advice" elements below the root, in document order.
struct AdviceList
{
    QString title;
    std::list<AdviceItem> items;
};
AdviceList ReadAdviceList(const QDomElement& root);

} // namespace ServiceReplies

class DVXmppCharge_Service final : public QObject, public DVXmppChargeBase
{
    Q_OBJECT
    Q_INTERFACES(IXmppCharge)

public:
    static constexpr int ANSWER_WAIT_MS = 30000;

    DVXmppCharge_Service();
    ~DVXmppCharge_Service() override;

    void GetJid(QString& out) override;
    // Also closes a waiting busy box.
    void Deactivate() override;
    void Deal(const QString& text) override;

    void CommitAdvice(const QString& title, const QString& text);
    void CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate);

    // The dialogs once made (null before); tests look at them.
    DVProcessShowDialog* ProgressDialog() const { return m_progress; }
    DVAdviceViewDia* AdviceDialog() const { return m_adviceView; }
    // Tests only: the busy box's wait.
    void TEST_setAnswerWait(int ms) { m_answerWaitMs = ms; }

private:
    void hideProgress();

    QPointer<DVAdviceViewDia> m_adviceView;
    QPointer<DVProcessShowDialog> m_progress;
    QTimer* m_answerTimer = nullptr;
    int m_answerWaitMs = ANSWER_WAIT_MS;
};
