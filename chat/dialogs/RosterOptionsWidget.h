#pragma once
// The roster plug-in's page of the options dialog: opening chat windows for
// new messages, blinking, the online sound and how subscription requests
// are answered. It reads a RosterOptions record when built and writes into
// one in apply(); it keeps no copy. GUI thread only.

#include <QWidget>

struct RosterOptions;
class QCheckBox;
class QComboBox;

class RosterOptionsWidget final : public QWidget
{
    Q_OBJECT

public:
    // options is only read here; it need not outlive the page.
    RosterOptionsWidget(const RosterOptions* options, QWidget* parent);

    // Stores the page's values into options and answers it; the other
    // fields of the record stay as they are.
    RosterOptions* apply(RosterOptions* options) const;

private:
    QCheckBox* m_autoOpenChatCheck;
    QCheckBox* m_autoOpenMinimizedCheck;
    QCheckBox* m_blinkContactCheck;
    QCheckBox* m_onlineNotifyCheck;
    QComboBox* m_authModeCombo;
};
