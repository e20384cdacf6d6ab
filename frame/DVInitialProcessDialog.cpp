/*
 * Takes the account and start options, then shows the start-up's progress. Connect stores the
 * settings, hands the account to the login pane and waits with the inputs disabled; the pane's
 * connected signal leads to startSequence, which posts INIT_RUN with the option flags. The Emit
 * functions then drive the bar through signals until hiding the dialog clears m_starting. While
 * that flag is set, a second start and closing are refused; m_registering sends a closed stream
 * back into registration. Without a login pane Connect starts the sequence directly, and with Kavo
 * only it just hides the dialog.
 */
#include "DVInitialProcessDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QWindow>

#include "CodePage.h"
#include "DVChatWindowIF.h"
#include "DVLoginPaneIF.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "ProtectedSetting.h"
#include "StartupAccount.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "DVInitialProcessDialog";

using ModuleConstants::LoginSettingsKeys;

constexpr char GUEST_NAME[] = "GUEST";
constexpr char PASSWORD_NAME[] = "chat password";
constexpr int CHAT_WIDTH = 200;
constexpr int CHAT_HEIGHT = 400;

// A missing configuration reads like an unset value: both give an empty text.
std::wstring storedValue(const UserConfig* config, ModuleConstants::LoginSettingsKey key)
{
    return config == nullptr ? std::wstring() : config->GetValue(LoginSettingsKeys[key]);
}

// What the user lost at this start, in the user's words; empty for nothing.
QString damageNotice(const UserConfig* config, bool passwordLost)
{
    // The two losses are independent and can occur together; each adds one line to the notice.
    QStringList lines;
    if (config != nullptr && config->Damaged()) {
        // An empty copy name selects the wording that the file stayed in place; otherwise the text
        // names the copy.
        const QString copy = QString::fromStdWString(config->DamagedCopy());
        lines << QStringLiteral("用户设置文件 user.xml 已损坏，无法读取：其中的登录、交易程序和下载日期等设置本次未能载入。") +
                     (copy.isEmpty() ? QStringLiteral("该文件留在原处，")
                                     : QStringLiteral("原文件已另存为 %1，").arg(copy)) +
                     QStringLiteral("程序不会改写它，直到您在“交易设置”中保存设置。");
    }
    if (passwordLost)
        lines << QStringLiteral("保存的密码无法解开（密钥已损坏或已更换），请重新输入密码。");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Both pointers may be null: without a chat window there is no pane to connect to, and without a
// loop nothing is posted.
DVInitialProcessDialog::DVInitialProcessDialog(const std::wstring& appDir, DVChatWindowIF* chatWindow,
                                               ELThread* mainLoop)
    : QDialog(nullptr), m_appDir(appDir), m_mainLoop(mainLoop), m_chatWindow(chatWindow)
{
    if (m_chatWindow != nullptr)
        m_loginPane = m_chatWindow->loginPane();

    UserConfig* config = g_GlobalConfig.GetUserConfig();
    const QString storedUser = QString::fromStdWString(storedValue(config, ModuleConstants::LOGIN_USER));
    std::string clearPassword;
    if (config != nullptr)
        clearPassword = ProtectedSetting::Read(&g_GlobalConfig, LoginSettingsKeys[ModuleConstants::LOGIN_PASSWORD],
                                               PASSWORD_NAME);
    const QString storedPassword = QString::fromStdString(clearPassword);
    // Overwritten here because the string's destructor alone would not clear its characters.
    Protect::Wipe(clearPassword);
    // A stored password that no longer unprotects (its key damaged or
    // replaced) costs the password, not the user name beside it.
    const bool passwordLost =
        storedPassword.isEmpty() && !storedValue(config, ModuleConstants::LOGIN_PASSWORD).empty();
    // An option is on when its stored text is not empty, whatever the text says, so a stored "0"
    // would also read as on. storeSettings writes "1" for on and an empty text for off.
    const bool kavoOnly = !storedValue(config, ModuleConstants::LOGIN_KAVO_ONLY).empty();
    const bool autoFillK = !storedValue(config, ModuleConstants::LOGIN_AUTO_FILL_K).empty();
    const bool localHost = !storedValue(config, ModuleConstants::LOGIN_LOCAL_HOST).empty();

    m_user = new QLineEdit(this);
    // The pattern also matches an empty name, so the field can be cleared.
    m_user->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\w]*")), m_user));
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_keepAccount = new QCheckBox(tr("Keep account info"), this);
    m_kavoOnly = new QCheckBox(tr("Kavo only"), this);
    m_autoFillK = new QCheckBox(tr("Auto Fill K"), this);
    m_localServer = new QCheckBox(tr("Connect local server"), this);
    // Before the stored values, so applying them runs the rules below.
    connect(m_user, &QLineEdit::textChanged, this, &DVInitialProcessDialog::UserNameChanged);
    connect(m_localServer, &QCheckBox::stateChanged, this, &DVInitialProcessDialog::LSCK_SLOT);
    connect(m_kavoOnly, &QCheckBox::stateChanged, this, &DVInitialProcessDialog::KavoOnlySel_SLOT);

    // A stored name whose password was lost still counts as kept: the name appears beside an empty
    // password field. A stored name with no stored password at all does not, and both fields start
    // empty.
    const bool keepAccount = !storedUser.isEmpty() && (!storedPassword.isEmpty() || passwordLost);
    m_user->setText(keepAccount ? storedUser : QString());
    m_password->setText(keepAccount ? storedPassword : QString());
    m_kavoOnly->setChecked(kavoOnly);
    m_autoFillK->setChecked(autoFillK);
    if (localHost) {
        m_localServer->setChecked(true);
        m_autoFillK->setChecked(false);
        m_autoFillK->setEnabled(false);
    }
    m_keepAccount->setChecked(keepAccount);

    m_register = new QPushButton(tr("Register"), this);
    m_connect = new QPushButton(tr("Connect"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Kept in a member because setInputsEnabled(true) would otherwise switch Register back on
    // after a login attempt.
    m_systemDomain = g_GlobalConfig.GetDomain() == g_GlobalConfig.GetSystemChatDomain();
    m_register->setEnabled(!m_systemDomain);
    m_connect->setDefault(true);
    m_progress = new QProgressBar(this);
    // A provisional range, replaced when SetTotalStep_SLOT brings the real total.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    connect(m_register, &QPushButton::clicked, this, &DVInitialProcessDialog::OnRegister_SLOT);
    connect(m_connect, &QPushButton::clicked, this, &DVInitialProcessDialog::OnConnect_SLOT);
    connect(m_cancel, &QPushButton::clicked, this, &DVInitialProcessDialog::OnCancel_SLOT);
    connect(this, &DVInitialProcessDialog::SetTotalStep_SIGNAL, this, &DVInitialProcessDialog::SetTotalStep_SLOT);
    connect(this, &DVInitialProcessDialog::DiaShow_SIGNAL, this, &QWidget::show);
    connect(this, &DVInitialProcessDialog::DiaHide_SIGNAL, this, &QWidget::hide);
    connect(this, &DVInitialProcessDialog::StepIncrease_SIGNAL, this, &DVInitialProcessDialog::StepIncrease_SLOT);
    if (m_loginPane != nullptr) {
        // The handles are kept so that DisconnectChat can cut these four connections and leave the
        // dialog's own ones in place.
        m_chatConnections[0] = connect(m_loginPane, &DVLoginPaneIF::StreamClosed_SIGNAL, this,
                                       &DVInitialProcessDialog::ParloClosed_SLOT);
        m_chatConnections[1] =
            connect(m_loginPane, &DVLoginPaneIF::connected, this, &DVInitialProcessDialog::ParloConnected_SLOT);
        m_chatConnections[2] = connect(m_loginPane, &DVLoginPaneIF::Registered_SIGNAL, this,
                                       &DVInitialProcessDialog::ParloRegistered_SLOT);
        m_chatConnections[3] =
            connect(m_loginPane, &DVLoginPaneIF::Canceled_SGNAL, this, &DVInitialProcessDialog::ParloCancel_SLOT);
    }

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("UserName"), this), 0, 0, 1, 2);
    layout->addWidget(m_user, 0, 2, 1, 4);
    layout->addWidget(new QLabel(tr("PassWord"), this), 1, 0, 1, 2);
    layout->addWidget(m_password, 1, 2, 1, 4);
    layout->addWidget(m_keepAccount, 2, 0, 1, 3);
    layout->addWidget(m_kavoOnly, 2, 3, 1, 3);
    layout->addWidget(m_autoFillK, 3, 0, 1, 3);
    layout->addWidget(m_localServer, 3, 3, 1, 3);
    layout->addWidget(m_progress, 4, 0, 1, 6);
    layout->addWidget(m_register, 5, 0, 1, 2);
    layout->addWidget(m_connect, 5, 2, 1, 2);
    layout->addWidget(m_cancel, 5, 4, 1, 2);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: #b00000"));
    m_notice->setText(damageNotice(config, passwordLost));
    m_notice->setVisible(!m_notice->text().isEmpty());
    layout->addWidget(m_notice, 6, 0, 1, 6);

    if (QWidget* chat = chatWidget()) {
        // Without Qt::Window the new parent would embed the chat window inside the dialog.
        chat->setParent(this, Qt::Window);
        chat->hide();
    }
    setWindowTitle(tr("Log in"));
    setFocusPolicy(Qt::StrongFocus);
}

DVInitialProcessDialog::~DVInitialProcessDialog() = default;

QWidget* DVInitialProcessDialog::chatWidget() const
{
    return m_chatWindow != nullptr ? m_chatWindow->Widget() : nullptr;
}

void DVInitialProcessDialog::EmitSetTotalStep(unsigned total)
{
    emit SetTotalStep_SIGNAL(total);
}

void DVInitialProcessDialog::EmitStepIncrease()
{
    emit StepIncrease_SIGNAL();
}

void DVInitialProcessDialog::EmitDiaHide()
{
    emit DiaHide_SIGNAL();
}

void DVInitialProcessDialog::DisconnectChat()
{
    // Without a login pane the handles are empty, and disconnecting an empty handle does nothing.
    for (QMetaObject::Connection& connection : m_chatConnections)
        disconnect(connection);
}

bool DVInitialProcessDialog::IsKavoOnly() const
{
    return m_kavoOnly->isChecked();
}

// Takes what the widgets show at the moment of the call. Without a user configuration nothing is
// stored, and the caller carries on all the same.
void DVInitialProcessDialog::storeSettings()
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    if (config == nullptr)
        return;
    StartupAccount::Store(m_keepAccount->isChecked(), m_user->text(), m_password->text());
    const auto flag = [](const QCheckBox* box) { return box->isChecked() ? std::wstring(L"1") : std::wstring(); };
    config->SetValue(LoginSettingsKeys[ModuleConstants::LOGIN_KAVO_ONLY], flag(m_kavoOnly));
    config->SetValue(LoginSettingsKeys[ModuleConstants::LOGIN_AUTO_FILL_K], flag(m_autoFillK));
    config->SetValue(LoginSettingsKeys[ModuleConstants::LOGIN_LOCAL_HOST], flag(m_localServer));
    StartupAccount::Save(m_appDir);
}

// Centres the chat window across the dialog and puts its top half a dialog height above the
// dialog's. For a 300 by 200 dialog at (400, 300) and a chat frame 200 wide, x is 400 + 150 - 100
// = 450 and y is 300 - 100 = 200. With the dialog at y 80 the result would be -20, so it becomes
// 0.
void DVInitialProcessDialog::placeChatWindow()
{
    QWidget* chat = chatWidget();
    if (chat == nullptr)
        return;
    const QPoint position = pos();
    const QSize frame = frameSize();
    const int x = position.x() + frame.width() / 2 - chat->frameSize().width() / 2;
    int y = position.y() - frame.height() / 2;
    if (y <= 0)
        y = 0;
    chat->move(x, y);
    chat->resize(CHAT_WIDTH, CHAT_HEIGHT);
}

void DVInitialProcessDialog::setInputsEnabled(bool on)
{
    for (QWidget* input : std::initializer_list<QWidget*>{m_password, m_user, m_connect, m_cancel, m_keepAccount,
                                                          m_kavoOnly, m_autoFillK, m_localServer})
        input->setEnabled(on);
    m_register->setEnabled(on && !m_systemDomain);
}

void DVInitialProcessDialog::OnConnect_SLOT()
{
    // The button is not the only way in: showEvent queues this slot too, and such a call may
    // arrive while a login is pending or the sequence is running.
    if (m_starting || !m_connect->isEnabled())
        return;
    // A stream that closes during this login must not lead back into registration.
    m_registering = false;
    storeSettings();
    // Comes before the Kavo only branch because the chat-only start logs in with the fields the
    // pane holds.
    if (m_loginPane != nullptr)
        m_loginPane->setLoginFields(m_user->text(), m_password->text());
    // No INIT_RUN is posted on this way out. The box stays ticked, so IsKavoOnly still tells the
    // caller how the dialog ended.
    if (m_kavoOnly->isChecked()) {
        hide();
        return;
    }
    if (m_loginPane == nullptr) {
        // No chat client at all: nothing to log in to.
        startSequence();
        return;
    }
    // When no login begins, the inputs stay enabled and Connect can be pressed again.
    if (!m_loginPane->slotLogin())
        return;
    placeChatWindow();
    if (QWidget* chat = chatWidget())
        chat->show();
    setInputsEnabled(false);
}

void DVInitialProcessDialog::OnRegister_SLOT()
{
    if (m_loginPane == nullptr)
        return;
    // Set before the pane is called, so a stream that closes from here on restarts the
    // registration through ParloClosed_SLOT. Connect and Cancel clear it.
    m_registering = true;
    placeChatWindow();
    if (!m_loginPane->slotRegister())
        return;
    if (QWidget* chat = chatWidget())
        chat->show();
    setInputsEnabled(false);
}

void DVInitialProcessDialog::OnCancel_SLOT()
{
    m_registering = false;
    // A cancelled dialog must not look like a chat-only start to a caller that asks IsKavoOnly.
    m_kavoOnly->setChecked(false);
    if (m_mainLoop != nullptr)
        m_mainLoop->PostMessage(INIT_CANCEL, 0, nullptr);
    hide();
}

void DVInitialProcessDialog::startSequence()
{
    setInputsEnabled(false);
    // Set before INIT_RUN is posted, so a repeated connected signal or a close request already
    // finds the sequence running.
    m_starting = true;
    setClosable(false);
    StepIncrease_SLOT();
    // Bit 0 is the local server and bit 1 Auto Fill K: the first alone gives 1, the second alone
    // 2, neither 0.
    const int flags = (m_localServer->isChecked() ? 1 : 0) | (m_autoFillK->isChecked() ? 2 : 0);
    if (m_mainLoop != nullptr)
        m_mainLoop->PostMessage(INIT_RUN, flags, nullptr);
}

// The window's close button goes while the start-up runs. The flags change
// on the platform window alone: QWidget::setWindowFlags would hide the
// dialog, which ends its modal run.
void DVInitialProcessDialog::setClosable(bool on)
{
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowCloseButtonHint, on);
    // Before the dialog has a platform window, windowHandle() is null and recording the flags is
    // enough, since the window is later created from them.
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
}

void DVInitialProcessDialog::SetTotalStep_SLOT(uint total)
{
    // A total of 0 makes the range 0 to 0, which Qt shows as a busy indicator.
    m_progress->setRange(0, static_cast<int>(total));
    // Counting restarts with the new total, so steps shown before it arrived, such as the one from
    // startSequence, no longer count.
    m_step = 0;
    m_progress->setValue(0);
    ELLOG_DEBUG("Total step " << total);
}

void DVInitialProcessDialog::StepIncrease_SLOT()
{
    ++m_step;
    // QProgressBar ignores a value above its maximum: with a total of 10, an eleventh step leaves
    // the bar at 10 while m_step goes on to 11.
    m_progress->setValue(static_cast<int>(m_step));
    ELLOG_DEBUG("Step increase " << m_step);
}

void DVInitialProcessDialog::LSCK_SLOT(int state)
{
    if (state == Qt::Checked) {
        m_autoFillK->setChecked(false);
        m_autoFillK->setEnabled(false);
    } else if (state == Qt::Unchecked) {
        // Unticking makes Auto Fill K available again but does not bring back an earlier tick.
        m_autoFillK->setEnabled(true);
    }
}

void DVInitialProcessDialog::KavoOnlySel_SLOT(int state)
{
    if (state == Qt::Checked) {
        // This goes first because unticking the local server runs LSCK_SLOT, which enables Auto
        // Fill K; the lines below then disable it for good.
        m_localServer->setChecked(false);
        m_localServer->setEnabled(false);
        m_autoFillK->setChecked(false);
        m_autoFillK->setEnabled(false);
    } else if (state == Qt::Unchecked) {
        m_localServer->setEnabled(true);
        m_autoFillK->setEnabled(true);
    }
}

void DVInitialProcessDialog::UserNameChanged(const QString& qText)
{
    // The comparison is exact, so "guest" keeps its password. It runs on each change of the text:
    // typing GUEST1 passes through GUEST, which clears a password entered earlier.
    if (QStrToStr(qText) == GUEST_NAME) {
        m_password->clear();
        m_password->setEnabled(false);
    } else if (!m_password->isEnabled()) {
        m_password->setEnabled(true);
    }
}

void DVInitialProcessDialog::ParloClosed_SLOT()
{
    if (QWidget* chat = chatWidget())
        chat->hide();
    // Enabled before the retry, so that if the pane refuses to register again the user is left
    // with usable inputs.
    setInputsEnabled(true);
    if (m_registering)
        OnRegister_SLOT();
}

void DVInitialProcessDialog::ParloCancel_SLOT()
{
    if (QWidget* chat = chatWidget())
        chat->hide();
    setInputsEnabled(true);
}

void DVInitialProcessDialog::ParloConnected_SLOT(const QDomElement&)
{
    if (QWidget* chat = chatWidget())
        chat->hide();
    // A second connected signal, or one that arrives once the dialog is hidden, must not post
    // INIT_RUN again.
    if (!m_starting && isVisible())
        startSequence();
}

void DVInitialProcessDialog::ParloRegistered_SLOT(const QString& qstrUser, const QString& qstrPassword)
{
    if (QWidget* chat = chatWidget())
        chat->hide();
    setInputsEnabled(true);
    // The name goes in first: setting it runs UserNameChanged, which can clear the password field.
    m_user->setText(qstrUser);
    m_password->setText(qstrPassword);
    // The session runs as the new account: kept (or not) as the tick says,
    // as Connect keeps a typed one.
    storeSettings();
}

void DVInitialProcessDialog::keyPressEvent(QKeyEvent* event)
{
    // The dialog is not left with Esc.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Esc with reject(), which takes the dialog down without
        // OnCancel_SLOT, so the main loop would get no INIT_CANCEL.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DVInitialProcessDialog::showEvent(QShowEvent* event)
{
    // Mirrored in an atomic because IsDialogVisible is asked from other threads, while the
    // widget's own state belongs to the GUI thread.
    m_visible = true;
    QDialog::showEvent(event);
    // Pressed from the event loop, so the window is up before any box of the login.
    if (m_autoConnect)
        QMetaObject::invokeMethod(this, &DVInitialProcessDialog::OnConnect_SLOT, Qt::QueuedConnection);
}

void DVInitialProcessDialog::hideEvent(QHideEvent* event)
{
    m_visible = false;
    // Hiding ends the sequence, so closing is allowed again. A hide outside a sequence leaves the
    // window flags alone.
    if (m_starting) {
        m_starting = false;
        setClosable(true);
    }
    QDialog::hideEvent(event);
}

void DVInitialProcessDialog::closeEvent(QCloseEvent* event)
{
    // A close request can come without the button, for instance from the keyboard or a call to
    // close(), so it is refused here as well.
    if (m_starting) {
        event->ignore();
        return;
    }
    // Detached first, because a child window would be deleted together with the dialog.
    if (QWidget* chat = chatWidget())
        chat->setParent(nullptr);
    OnCancel_SLOT();
    event->accept();
}
