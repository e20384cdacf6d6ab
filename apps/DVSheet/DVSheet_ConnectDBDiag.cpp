#include "DVSheet_ConnectDBDiag.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include "DialogUnits.h"

namespace {

// How long the notice may take to reach the screen; a server that never
// shows it must not keep the fetch from starting.
constexpr int EXPOSE_LIMIT_MS = 2000;

} // namespace

DVSheet_ConnectDBDiag::DVSheet_ConnectDBDiag(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("连接数据库"));
    const DialogUnits du(font());
    setFixedSize(du.Size(127, 25));
    m_notice = new QLabel(QStringLiteral("连接数据库..."), this);
    m_notice->setGeometry(du.Rect(11, 7, 82, 15));
    m_notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void DVSheet_ConnectDBDiag::ShowPainted()
{
    show();
    raise();
    // Only what the window system needs to map and expose the window runs
    // here; user input waits until the fetch is back.
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(EXPOSE_LIMIT_MS);
    while (windowHandle() != nullptr && !windowHandle()->isExposed() && !late)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

ConnectDBNotice::ConnectDBNotice() : m_window(nullptr) { m_window.ShowPainted(); }

ConnectDBNotice::~ConnectDBNotice() { m_window.hide(); }
