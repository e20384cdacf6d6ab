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

#include "BrowserApplication.h"
#include "BrowserShell.h"
#include "ChangePasswordDialog.h"
#include "ChatImages.h"
#include "ChatLog.h"
#include "ChatSettings.h"
#include "DVXmppChargeHolder.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "GlobalConfigHolder.h"
#include "IqRequest.h"
#include "LoginPane.h"
#include "NodeTabWidget.h"
#include "OptionsDialog.h"
#include "PresenceInfo.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "SoundPlayer.h"
#include "XmppStream.h"

namespace {

// The program's name in the title and the tray; not translated.
const QString PROGRAM_NAME = QStringLiteral("Kavo");

DVXmppChargeHolder* chargeHolder()
{
    return g_GlobalConfig.GetXmppChargeHolder();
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
        if (INodeDelegate* delegate = m_pendingEventsNode->delegate())
            delegate->nodeDestroyed();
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
    Q_UNUSED(recipient)
    if (DVXmppChargeHolder* holder = chargeHolder())
        holder->CommitAdvice(title, text);
}

void ParloMainWindow::createTrayIcon()
{
    if (m_trayIcon != nullptr)
        return;
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayMenu = new QMenu(this);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &ParloMainWindow::slotUpdateTrayMenu);
    QAction* exit = m_trayMenu->addAction(QIcon(QStringLiteral(":images/quit.png")), tr("E&xit"));
    connect(exit, &QAction::triggered, this, &ParloMainWindow::quit);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &ParloMainWindow::slotTrayActivated);
    updateTrayToolTip();
    updateTrayIcon();
    m_trayIcon->show();
}

void ParloMainWindow::updateTrayIcon()
{
    if (m_trayIcon == nullptr)
        return;
    if (m_stream == nullptr || m_presence == nullptr)
        m_trayIcon->setIcon(QIcon(m_offlinePixmap));
    else
        m_trayIcon->setIcon(roster()->statusIcon(m_presence->show));
}

void ParloMainWindow::updateTrayToolTip()
{
    if (m_trayIcon == nullptr)
        return;
    QString tip = PROGRAM_NAME;
    if (m_jid.isValid())
        tip += QStringLiteral(" - ") + m_jid.toString(true);
    m_trayIcon->setToolTip(tip);
}

void ParloMainWindow::slotTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        slotOpenParlo();
}

void ParloMainWindow::slotOpenParlo()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void ParloMainWindow::slotUpdateTrayMenu() {}

void ParloMainWindow::slotBlinkTimer()
{
    if (m_eventQueue->count() > 0) {
        if (m_pendingEventsNode != nullptr)
            m_pendingEventsNode->setIcon(m_eventQueue->first()->icon());
        return;
    }
    m_blinkTimer->stop();
    if (m_pendingEventsNode != nullptr) {
        if (INodeDelegate* delegate = m_pendingEventsNode->delegate())
            delegate->nodeDestroyed();
        m_pendingEventsNode->release();
        m_pendingEventsNode = nullptr;
    }
    updateTrayIcon();
}

void ParloMainWindow::createConsultingMenu() {}

void ParloMainWindow::PublishAdvice_SLOT() {}

void ParloMainWindow::CheckHisAdvice_SLOT() {}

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

void ParloMainWindow::playSound(const QString& file)
{
    m_sounds->Play(m_dataDir.filePath(file), 1);
}

void ParloMainWindow::closeEvent(QCloseEvent* event)
{
    // Inside the terminal's main window: a login in progress stops and the
    // window closes as any child would.
    if (parentWidget() != nullptr) {
        if (m_loginPane->stream() != nullptr)
            m_loginPane->slotCancelConnect();
        event->accept();
        return;
    }
    // A chat-only start with a tray to go to: the session goes on there.
    if (m_trayIcon != nullptr && m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        event->ignore();
        hide();
        return;
    }
    event->accept();
}
