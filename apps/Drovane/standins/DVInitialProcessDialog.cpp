/*
 * Shows the progress of the start-up and asks the main loop to run or cancel it. The settings are
 * read once, in the constructor; a later change of the configuration has no effect on an open
 * dialog. connectNow sets m_starting and posts the request, the Emit calls move the bar, and
 * EmitDiaHide ends the starting state and accepts. SetMMLoop must come before Connect, which does
 * nothing without a loop.
 */
#include "DVInitialProcessDialog.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "UserConfig.h"

namespace {

bool isSet(const UserConfig* config, ModuleConstants::LoginSettingsKey key)
{
    if (config == nullptr)
        return false;
    // Exactly "1" or "true" switches a setting on; "TRUE", "yes" or a missing configuration leave
    // it off.
    const std::wstring value = config->GetValue(ModuleConstants::LoginSettingsKeys[key]);
    return value == L"1" || value == L"true";
}

} // namespace

DVInitialProcessDialog::DVInitialProcessDialog(const std::wstring&, DVChatWindowIF*, QWidget* parent)
    : QDialog(parent), m_progress(new QProgressBar(this)), m_connect(new QPushButton(QStringLiteral("Connect"), this))
{
    setWindowTitle(QStringLiteral("Drovane"));
    const UserConfig* config = g_GlobalConfig.GetUserConfig();
    m_kavoOnly = isSet(config, ModuleConstants::LOGIN_KAVO_ONLY);
    m_autoFillK = isSet(config, ModuleConstants::LOGIN_AUTO_FILL_K);
    m_localHost = isSet(config, ModuleConstants::LOGIN_LOCAL_HOST);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_connect);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    m_progress->setValue(0);
    connect(m_connect, &QPushButton::clicked, this, [this] { connectNow(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
}

void DVInitialProcessDialog::EmitSetTotalStep(unsigned total)
{
    QMetaObject::invokeMethod(this, [this, total] { m_progress->setMaximum(static_cast<int>(total)); },
                              Qt::QueuedConnection);
}

void DVInitialProcessDialog::EmitStepIncrease()
{
    QMetaObject::invokeMethod(this, [this] { m_progress->setValue(m_progress->value() + 1); }, Qt::QueuedConnection);
}

void DVInitialProcessDialog::EmitDiaHide()
{
    QMetaObject::invokeMethod(this, [this] {
        m_starting = false;
        accept();
    }, Qt::QueuedConnection);
}

void DVInitialProcessDialog::showEvent(QShowEvent* event)
{
    m_visible = true;
    QDialog::showEvent(event);
    // Queued so that the show event finishes first; with m_kavoOnly connectNow accepts at once,
    // which would hide the dialog inside its own show.
    if (m_autoConnect)
        QMetaObject::invokeMethod(this, [this] { connectNow(); }, Qt::QueuedConnection);
}

void DVInitialProcessDialog::hideEvent(QHideEvent* event)
{
    m_visible = false;
    QDialog::hideEvent(event);
}

void DVInitialProcessDialog::connectNow()
{
    // Keeps a click and a queued auto-connect from posting INIT_RUN twice.
    if (m_starting || m_mainLoop == nullptr)
        return;
    if (m_kavoOnly) {  // the chat client alone: nothing to start here
        accept();
        return;
    }
    m_starting = true;
    m_connect->setEnabled(false);
    // Bit 0 carries the local host setting and bit 1 the K fill, so both together send 3.
    m_mainLoop->PostMessage(INIT_RUN, (m_localHost ? 1 : 0) | (m_autoFillK ? 2 : 0), nullptr);
}

void DVInitialProcessDialog::Cancel()
{
    if (m_mainLoop != nullptr)
        m_mainLoop->PostMessage(INIT_CANCEL, 0, nullptr);
    m_starting = false;
    // Calls the base class by name: this class's reject() leads back to Cancel() once m_starting
    // is false and would recurse without end.
    QDialog::reject();
}

void DVInitialProcessDialog::reject()
{
    // Esc and the close button do nothing while the loops start.
    if (!m_starting)
        Cancel();
}
