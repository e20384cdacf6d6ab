/*
 * Builds the browser window with its two list pages, then fills them in when the GUI loop asks for
 * it. EmitInitial and CloseProgram queue their work, so the caller returns before it is done.
 * initial() loads the drawers, lists the securities, posts one message per step to the main loop
 * and last raises m_initFinished, whose callbacks therefore run on the window's thread.
 */
#include "DVMainWindow.h"

#include <list>

#include <QCloseEvent>
#include <QListWidget>
#include <QMetaObject>

#include "DVDrawerConfig.h"
#include "DVGeneralInfoHolder.h"
#include "DVWPluginHolder.h"
#include "ELThread.h"
#include "GeneralInfo.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "TabWidget.h"

DVMainWindow::DVMainWindow(DVUpdateChecker*, ClientDBTree*, ClientDBSheet*, DVGeneralInfoHolder* stocks)
    : m_stocks(stocks), m_list(new QListWidget(this)), m_futures(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("Drovane"));
    auto* tabs = new TabWidget(this);
    setTabWidget(tabs);
    setCentralWidget(tabs);
    tabs->addTab(m_list, QStringLiteral("Stock"));
    tabs->addPlaceholderLineEdit();
    tabs->addTab(m_futures, QStringLiteral("Futures"));
    tabs->addPlaceholderLineEdit();
    connectTabWidget();
    buildMenus();
    buildNavigationToolBar();
    addBookmarksToolBar();
    resize(800, 600);
}

void DVMainWindow::closeEvent(QCloseEvent* event)
{
    // Accepts without calling the base class, so none of its own close handling runs.
    event->accept();
}

DVMainWindow::~DVMainWindow() = default;

boost::signals2::connection DVMainWindow::ConnectInitFinished(std::function<void(bool)> callback)
{
    return m_initFinished.connect(std::move(callback));
}

void DVMainWindow::EmitInitial()
{
    QMetaObject::invokeMethod(this, [this] { initial(); }, Qt::QueuedConnection);
}

void DVMainWindow::CloseProgram()
{
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void DVMainWindow::initial()
{
    // The stored choices name drawers, so the drawers come first.
    if (DVWPluginHolder* plugins = g_GlobalConfig.GetPluginHolder())
        plugins->LoadAllPlugins();
    if (DVDrawerConfig* drawers = g_GlobalConfig.GetDrawerConfig())
        drawers->Load();
    // Step 0 does the listing and the others are empty; each still posts INIT_GUI_STEP, so the
    // number of messages matches what InitStepCount() announced.
    for (unsigned step = 0; step < INIT_STEPS; ++step) {
        if (step == 0 && m_stocks != nullptr) {
            // Building the braced list takes both locks, SH before SZ, before the first entry is
            // read. They stay held over both passes and are released in the reverse order.
            for (const auto* list : {&m_stocks->LockSHList(__FILE__, __LINE__), &m_stocks->LockSZList(__FILE__, __LINE__)}) {
                for (const GeneralInfo& info : *list)
                    m_list->addItem(QString::fromStdString(info.code) + QStringLiteral("  ") +
                                    QString::fromStdWString(info.name));
            }
            m_stocks->UnlockSZList(__FILE__, __LINE__);
            m_stocks->UnlockSHList(__FILE__, __LINE__);
        }
        if (m_mainLoop != nullptr)
            m_mainLoop->PostMessage(INIT_GUI_STEP, 0, nullptr);
    }
    m_initFinished(true);
}
