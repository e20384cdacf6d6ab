#include "ParloMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>

#include "AboutDialog.h"
#include "BrowserApplication.h"
#include "ChangePasswordDialog.h"
#include "ChatImages.h"
#include "ChatLog.h"
#include "ChatSettings.h"
#include "DVAdviceCommitDia.h"
#include "DVAdviceSelDia.h"
#include "DVXmppChargeHolder.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "IqRequest.h"
#include "LoginPane.h"
#include "NodeTabWidget.h"
#include "OptionsDialog.h"
#include "PresenceInfo.h"
#include "ProgramEntry.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "SoundPlayer.h"
#include "StartupAccount.h"
#include "TrayAnimation.h"
#include "XmlStanza.h"
#include "XmppStream.h"

namespace {

// The program's name in the title; not translated.
const QString PROGRAM_NAME = QStringLiteral("Kavo");
// The tray's tool tip begins with the client's own name; not translated.
const QString TRAY_TIP_NAME = QStringLiteral("DVParlo_P");
constexpr int TRAY_ICON_SIZE = 16;

// One phase for the process: a second window goes on where the first left.
bool trayBlinkPhase = false;

DVXmppChargeHolder* chargeHolder()
{
    return g_GlobalConfig.GetXmppChargeHolder();
}

// What a contact reads of an advice: the title part only when there is a title.
QString adviceBody(const QString& title, const QString& text)
{
    QString body;
    if (!title.isEmpty())
        body = QStringLiteral("\n\t") + title + QStringLiteral("\n\n");
    return body + text + QLatin1Char('\n');
}

XmlStanza adviceMessage(const QString& body)
{
    XmlStanza message(StanzaMessage);
    message.setType(QStringLiteral("chat"));
    message.addTextElement(QStringLiteral("body"), body);
    return message;
}

} // namespace

ParloMainWindow::ParloMainWindow(QWidget* parent)
    : QMainWindow(parent), m_sounds(std::make_unique<SoundEffectPlayer>())
{
    IUser::instance = this;
    initChatImages();
    // Other threads report through ReportError: the box comes up on this one.
    connect(this, &ParloMainWindow::ErrorSignal_SIGNAL, this, &ParloMainWindow::ErrorSignal_SLOT);

    setupFolders();

    m_eventQueue = EventQueue::instance();
    m_blinkTimer = new QTimer(this);
    m_keepAliveTimer = new QTimer(this);
    m_offlinePixmap = QPixmap(QStringLiteral(":images/dv_roster/disconnected.png"));

    setupUi();
    loadConfig();

    // The queue and the roster outlive the window; a later window must not
    // open every chat twice.
    RosterPlugin::instance()->setSoundPlayer(m_sounds.get());
    connect(m_eventQueue, &EventQueue::chatEventActivated, RosterPlugin::instance(),
            &RosterPlugin::openChatConversation, Qt::UniqueConnection);
    connect(m_eventQueue, &EventQueue::queueEmpty, this, &ParloMainWindow::slotEventQueueEmpty);
    connect(m_blinkTimer, &QTimer::timeout, this, &ParloMainWindow::slotBlinkTimer);
    connect(m_keepAliveTimer, &QTimer::timeout, this, &ParloMainWindow::KeepActive_SLOT);

    showPane(m_loginPane);
    updateTrayIcon();
    setWindowIcon(QIcon(QStringLiteral(":/images/dv_roster/online.png")));
}

ParloMainWindow::~ParloMainWindow()
{
    saveConfig();
    // The roster's nodes live in this window's tree, which is still here.
    RosterPlugin::instance()->detachUser(this);
    if (RosterPlugin::instance()->soundPlayer() == m_sounds.get())
        RosterPlugin::instance()->setSoundPlayer(nullptr);
    qDeleteAll(m_pendingIqs);
    m_pendingIqs.clear();
    if (m_stream != nullptr) {
        if (DVXmppChargeHolder* holder = chargeHolder(); holder != nullptr && holder->Stream() == m_stream)
            holder->SetStream(nullptr);
        m_stream->setHandler(nullptr);
        delete m_stream;
        m_stream = nullptr;
    }
    delete m_presence;
    m_presence = nullptr;
    if (m_pendingEventsNode != nullptr) {
        // The roster tree deletes the node with its row.
        if (INodeDelegate* delegate = m_pendingEventsNode->delegate())
            delegate->nodeDestroyed();
        else
            m_pendingEventsNode->release();
        m_pendingEventsNode = nullptr;
    }
    if (IUser::instance == this)
        IUser::instance = nullptr;
}

void ParloMainWindow::setupUi()
{
    setWindowTitle(PROGRAM_NAME);

    m_stack = new QStackedWidget(this);
    m_loginPane = new LoginPane(m_stack);
    m_nodeTabs = new NodeTabWidget(m_stack);
    m_stack->addWidget(m_loginPane);
    m_stack->addWidget(m_nodeTabs);
    m_rosterPane = new RosterPane(this);
    m_nodeTabs->addNode(m_rosterPane);
    // The splitter of the terminal's main window decides the width.
    m_loginPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_nodeTabs->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setCentralWidget(m_stack);
    connect(m_loginPane, &DVLoginPaneIF::connected, this, &ParloMainWindow::slotStreamConnected);
    // A forced update ends the session before the updater comes: no question.
    connect(m_loginPane, &LoginPane::sessionLogoutRequested, this, [this] {
        if (m_stream == nullptr)
            return;
        m_eventQueue->clear();
        logout();
    });

    m_fileMenu = menuBar()->addMenu(tr("File(&F)"));
    m_logoutAction = m_fileMenu->addAction(tr("&Logout"));
    connect(m_logoutAction, &QAction::triggered, this, [this] { logout(); });
    m_fileMenu->addSeparator();
    m_statusMenuAction = m_fileMenu->addMenu(m_rosterPane->statusMenu());
    m_changePasswordAction = m_fileMenu->addAction(tr("Change &Password..."));
    connect(m_changePasswordAction, &QAction::triggered, this, &ParloMainWindow::slotChangePassword);
    QAction* options = m_fileMenu->addAction(QIcon(QStringLiteral(":images/options.png")), tr("&Options..."));
    connect(options, &QAction::triggered, this, &ParloMainWindow::slotOptions);

    m_contactsMenu = menuBar()->addMenu(tr("Contacts(&C)"));
    m_contactsMenu->menuAction()->setVisible(false);
    m_actionsMenu = menuBar()->addMenu(tr("Actions(&O)"));

    updateTrayToolTip();
}

void ParloMainWindow::showPane(QWidget* page)
{
    const bool session = m_stream != nullptr;
    m_logoutAction->setEnabled(session);
    m_statusMenuAction->setEnabled(session);
    m_changePasswordAction->setEnabled(session);
    m_actionsMenu->menuAction()->setVisible(session && !m_actionsMenu->actions().isEmpty());
    // The start-up dialog may hold the login pane just now.
    if (m_stack->indexOf(page) >= 0)
        m_stack->setCurrentWidget(page);
}

DVLoginPaneIF* ParloMainWindow::loginPane()
{
    return m_loginPane;
}

void ParloMainWindow::reclaimLoginPane()
{
    if (m_stack->indexOf(m_loginPane) < 0) {
        m_loginPane->setParent(m_stack);
        m_stack->insertWidget(0, m_loginPane);
    }
    showPane(m_stream != nullptr ? static_cast<QWidget*>(m_nodeTabs) : m_loginPane);
}

void ParloMainWindow::StartLogin()
{
    // A session (a registration's follow-up login, say) is not logged in twice.
    if (m_stream != nullptr || m_loginPane->stream() != nullptr)
        return;
    m_loginPane->slotLogin();
}

void ParloMainWindow::ReportError(int code)
{
    emit ErrorSignal_SIGNAL(code);
}

void ParloMainWindow::publishAdvice(const QString& recipient, const QString& title, const QString& text)
{
    // Committed whoever reads it, also when no chat message can leave.
    if (DVXmppChargeHolder* holder = chargeHolder())
        holder->CommitAdvice(title, text);
    const XmlStanza message = adviceMessage(adviceBody(title, text));
    if (recipient.isEmpty()) {
        sendToUserContacts(message);
        return;
    }
    // The name comes from another program: a plain user name only, so it
    // cannot name another domain, a resource or a system account.
    if (recipient.contains(QLatin1Char('@')) || recipient.contains(QLatin1Char('/')) ||
        nodeprep(recipient).isEmpty()) {
        qCDebug(chatLog, "Advice for \"%s\": not a user name, not sent", qUtf8Printable(recipient));
        return;
    }
    const Jid address(recipient + StrToQStr(g_GlobalConfig.GetDomainTag()) + QLatin1Char('@') +
                      StrToQStr(g_GlobalConfig.GetDomain()));
    if (DVXmppChargeHolder::IsSystemAccount(address.toString(false)) ||
        RosterPlugin::instance()->findContact(address, false) == nullptr) {
        qCDebug(chatLog, "Advice for \"%s\": no such contact, not sent", qUtf8Printable(recipient));
        return;
    }
    XmlStanza to = message;
    to.setTo(address.toString(false));
    sendStanza(to);
}

void ParloMainWindow::sendToUserContacts(const XmlStanza& message)
{
    // The system accounts take advice as commands, never as chat.
    const Jid systemDomain(StrToQStr(g_GlobalConfig.GetSystemChatDomain()));
    XmlStanza to = message;
    for (IContact* contact : RosterPlugin::instance()->contacts()) {
        if ((systemDomain.isValid() && contact->jid().domain() == systemDomain.domain()) ||
            DVXmppChargeHolder::IsSystemAccount(contact->jid().toString(false)))
            continue;
        to.setTo(contact->jid().toString(false));
        sendStanza(to);
    }
}

void ParloMainWindow::createTrayIcon()
{
    if (m_trayIcon != nullptr)
        return;
    m_fileMenu->addSeparator();
    QAction* fileExit = m_fileMenu->addAction(tr("E&xit"));
    connect(fileExit, &QAction::triggered, this, &ParloMainWindow::quit);

    m_trayIcon = new QSystemTrayIcon(this);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &ParloMainWindow::slotTrayActivated);
    m_trayMenu = new QMenu(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &ParloMainWindow::slotUpdateTrayMenu);
    m_trayMenu->addAction(m_statusMenuAction);
    m_trayMenu->addSeparator();
    m_openAction = m_trayMenu->addAction(tr("&Open Kavo"));
    connect(m_openAction, &QAction::triggered, this, &ParloMainWindow::slotOpenParlo);
    m_receiveNextEventAction = m_trayMenu->addAction(tr("Receive Next &Event"));
    connect(m_receiveNextEventAction, &QAction::triggered, m_eventQueue,
            qOverload<>(&EventQueue::activateNextEvent));
    m_trayMenu->addSeparator();
    QAction* exit = m_trayMenu->addAction(QIcon(QStringLiteral(":images/quit.png")), tr("E&xit"));
    connect(exit, &QAction::triggered, this, &ParloMainWindow::quit);
    m_trayIcon->setContextMenu(m_trayMenu);
    updateTrayToolTip();
    updateTrayIcon();
    m_trayIcon->show();
}

void ParloMainWindow::updateTrayIcon()
{
    // While events wait the blink timer owns the icon.
    if (m_eventQueue->count() > 0)
        return;
    QPixmap picture = m_offlinePixmap;
    if (m_stream != nullptr && m_presence != nullptr)
        picture = RosterPlugin::instance()->trayStatusIcon(m_presence->show).pixmap(TRAY_ICON_SIZE, TRAY_ICON_SIZE);
    if (m_trayIcon != nullptr)
        m_trayIcon->setIcon(QIcon(picture));
}

void ParloMainWindow::updateTrayToolTip()
{
    QString tip = TRAY_TIP_NAME;
    if (m_jid.isValid())
        tip += QStringLiteral(" - ") + m_jid.toString(true);
    if (m_trayIcon != nullptr)
        m_trayIcon->setToolTip(tip);
}

void ParloMainWindow::slotTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (m_eventQueue->count() == 0)
        slotOpenParlo();
    else
        m_eventQueue->activateNextEvent();
}

void ParloMainWindow::slotOpenParlo()
{
    if (isHidden())
        show();
    if (isMinimized())
        showNormal();
    activateWindow();
    raise();
}

void ParloMainWindow::slotUpdateTrayMenu()
{
    if (m_trayMenu == nullptr)
        return;
    const bool waiting = m_eventQueue->count() > 0;
    m_receiveNextEventAction->setVisible(waiting);
    m_trayMenu->setDefaultAction(waiting ? m_receiveNextEventAction : m_openAction);
}

void ParloMainWindow::slotBlinkTimer()
{
    if (m_eventQueue->count() == 0) {
        if (m_pendingEventsNode != nullptr) {
            if (INodeDelegate* delegate = m_pendingEventsNode->delegate())
                delegate->nodeDestroyed();
            else
                m_pendingEventsNode->release();
            m_pendingEventsNode = nullptr;
        }
        m_blinkTimer->stop();
        updateTrayIcon();
        return;
    }
    trayBlinkPhase = !trayBlinkPhase;
    const QIcon icon = trayBlinkPhase || !m_options.blinkTrayIcon ? m_eventQueue->first()->icon() : QIcon();
    if (m_trayIcon != nullptr)
        m_trayIcon->setIcon(QIcon(icon.pixmap(TRAY_ICON_SIZE, TRAY_ICON_SIZE)));
    if (m_pendingEventsNode != nullptr)
        m_pendingEventsNode->setIcon(icon);
}

void ParloMainWindow::createConsultingMenu()
{
    if (m_consultingMenu != nullptr)
        return;
    m_consultingMenu = menuBar()->addMenu(tr("Consulting(&A)"));
    QAction* publish = m_consultingMenu->addAction(tr("&Publish"));
    connect(publish, &QAction::triggered, this, &ParloMainWindow::PublishAdvice_SLOT);
    QAction* history = m_consultingMenu->addAction(tr("&CheckHis"));
    connect(history, &QAction::triggered, this, &ParloMainWindow::CheckHisAdvice_SLOT);
}

void ParloMainWindow::PublishAdvice_SLOT()
{
    DVAdviceCommitDia dialog(this);
    dialog.exec();
    if (dialog.ExitCode() != 0)
        return;
    // The stream may have ended while the dialog was open: nothing goes out.
    if (m_stream == nullptr) {
        const QString failedTitle = tr("Advice not sent");
        const QString failedText = tr("The connection to the server has ended: the advice was not sent.");
        if (!ProgramEntry::LogTestBox(failedTitle, failedText))
            QMessageBox::warning(this, failedTitle, failedText, QMessageBox::Ok);
        return;
    }
    const QString title = dialog.Title();
    const QString content = dialog.Content();
    if (DVXmppChargeHolder* holder = chargeHolder())
        holder->CommitAdvice(title, content);
    // The dialog asks for a title, so the body always has its title part.
    sendToUserContacts(adviceMessage(adviceBody(title, content)));
    const QString boxTitle = tr("Advice sent");
    const QString boxText = tr("Advice has been sent to all users and committed to server.");
    if (!ProgramEntry::LogTestBox(boxTitle, boxText))
        QMessageBox::information(this, boxTitle, boxText, QMessageBox::Ok);
}

void ParloMainWindow::CheckHisAdvice_SLOT()
{
    DVAdviceSelDia dialog(this);
    dialog.exec();
    if (dialog.ExitCode() != 0)
        return;
    // The holder shows the advice account's answer.
    if (DVXmppChargeHolder* holder = chargeHolder())
        holder->CheckAdvice(m_jid.toString(false), dialog.BeginDate(), dialog.EndDate());
}

void ParloMainWindow::slotEventQueueEmpty(const Jid& jid)
{
    RosterPlugin::instance()->stopBlink(jid);
}

void ParloMainWindow::slotAlwaysOnTop(bool onTop)
{
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a flag hides the window; the geometry stays.
    if (visible)
        show();
}

void ParloMainWindow::ErrorSignal_SLOT(int code)
{
    qCDebug(chatLog, "Program error %d reported", code);
    if (isHidden())
        show();
    const QString site = BrowserApplication::serviceSite().toString();
    QMessageBox::critical(nullptr, tr("Program error!"),
                          tr("Program error, please report this situation to ") + site + tr(", thanks!"),
                          QMessageBox::Ok);
}

void ParloMainWindow::quit()
{
    if (logout())
        QCoreApplication::quit();
}

void ParloMainWindow::quitWithoutAsking()
{
    // Nothing waits for the user once the program is told to end.
    m_eventQueue->clear();
    quit();
}

void ParloMainWindow::slotChangePassword()
{
    ChangePasswordDialog dialog(m_password, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_password = dialog.password();
    m_loginPane->setPasswordAndSave(m_password);
    keepChangedPassword();
}

void ParloMainWindow::keepChangedPassword()
{
    // Only where the start-up dialog keeps this very account.
    const QString kept = StartupAccount::KeptUser();
    if (kept.isEmpty() || !m_loginPane->addressOf(kept).equals(m_jid, false))
        return;
    if (!StartupAccount::ReplacePassword(m_password))
        QMessageBox::warning(this, tr("Change Password"),
                             tr("The new password could not be kept for the next start. Type it in the log-in "
                                "dialog then."),
                             QMessageBox::Ok);
}

void ParloMainWindow::slotOptions()
{
    OptionsDialog dialog(this);
    dialog.exec();
}

void ParloMainWindow::slotWebsite()
{
    openWithShell(BrowserApplication::serviceSite().toString(), m_dataDir.path());
}

void ParloMainWindow::slotProjectWebsite() {}

void ParloMainWindow::slotReadMe()
{
    openWithShell(m_dataDir.filePath(QStringLiteral("ReadMe.txt")), m_dataDir.path());
}

void ParloMainWindow::slotAppAbout()
{
    AboutDialog dialog(this);
    dialog.exec();
}

bool ParloMainWindow::TEST_keepAliveRunning() const
{
    return m_keepAliveTimer->isActive();
}

void ParloMainWindow::KeepActive_SLOT()
{
    if (DVXmppChargeHolder* holder = chargeHolder())
        holder->KeepActive();
}

void ParloMainWindow::playChatSound()
{
    if (m_options.eventsSound)
        playSound(QStringLiteral("sounds/chat.wav"));
}

void ParloMainWindow::TEST_setSoundPlayer(std::unique_ptr<SoundPlayer> player)
{
    if (RosterPlugin::instance()->user() == static_cast<IUser*>(this))
        RosterPlugin::instance()->setSoundPlayer(player.get());
    m_sounds = std::move(player);
}

void ParloMainWindow::playSound(const QString& file)
{
    m_sounds->Play(m_dataDir.filePath(file), 1);
}

void ParloMainWindow::closeEvent(QCloseEvent* event)
{
    // Inside the terminal's main window: a login in progress stops and the
    // window closes as any child would. A running session is not the
    // login's: its stream stays with the system-account holder.
    if (parentWidget() != nullptr) {
        if (m_loginPane->stream() != nullptr)
            m_loginPane->slotCancelConnect();
        event->accept();
        return;
    }
    // A chat-only start goes on in the tray. Without a tray to come back
    // from (a desktop without one), a hidden window could never be reached
    // again: it closes, and the program ends with it.
    if (m_trayIcon == nullptr || !m_trayIcon->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        event->accept();
        return;
    }
    event->ignore();
    animateWindowToTray(this);
}
