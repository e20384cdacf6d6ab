// A trader over DVLink with a stock tab and a futures tab.
//
// Stocks: logs an account in to a broker through the running terminal,
// shows funds, positions and today's orders, buys or sells a code, cancels
// the selected order. Futures (FuturesTraderTab.h): logs an investor in to a
// futures front, shows the trading account, orders, trades and positions,
// inserts and cancels orders. Each failure shows its text as the terminal
// gives it. The servers come from "dvlink_trader.ini" beside the program
// ([broker] server=HOST:PORT, third=...; [futures] front=HOST:PORT,
// broker=...). Login, orders and the progress line use the terminal's own
// dialogs; on either tab F2 buys, F3 sells, F4 cancels the selected order
// (the newest open one after each refresh), F5 refreshes.
//
// It starts on the futures tab when given "--futures" or started under the
// name "dvlink_futures_trader" (a link to it: the terminal's Trade menu
// starts a program without arguments), else on the stock tab, and logs in
// there at once; the other tab logs in from its Login button. GUI thread
// only: every request blocks it, with the progress line shown meanwhile.
// With DV_TEST_TRADER_LOG set, each refresh appends what it shows to that
// file (UTF-8 lines), for tests that drive it.

#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include "DVAccountInputDialog.h"
#include "DVLink.h"
#include "DVOrderDialog.h"
#include "FuturesTraderTab.h"
#include "TraderTabSupport.h"

namespace {

using TraderTab::Narrow;
using TraderTab::Wide;


// Market 2 for Shanghai's codes, 1 for Shenzhen's.
DV_SecurityID securityOf(const QString& code)
{
    DV_SecurityID id{};
    const std::string digits = code.trimmed().toStdString();
    std::memcpy(id.code, digits.data(), std::min<std::size_t>(digits.size(), sizeof(id.code)));
    id.market = !digits.empty() && (digits[0] == '6' || digits[0] == '5' || digits[0] == '9') ? 2 : 1;
    return id;
}

class StockTraderTab final : public QWidget
{
public:
    StockTraderTab(const QString& server, const QString& third, QWidget* parent)
        : QWidget(parent), m_server(server.trimmed().toStdString()), m_third(QStrToStr(third))
    {
        auto* layout = new QVBoxLayout(this);
        auto* head = new QHBoxLayout;
        m_funds = new QLabel(this);
        head->addWidget(m_funds, 1);
        m_login = new QPushButton(QApplication::translate("dvlink_trader", "Login"), this);
        m_login->setObjectName(QStringLiteral("login"));
        connect(m_login, &QPushButton::clicked, this, [this] { Login(); });
        head->addWidget(m_login);
        layout->addLayout(head);
        layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Positions"), this));
        m_positions = TraderTab::Table(this,
            {QApplication::translate("dvlink_trader", "Code"), QApplication::translate("dvlink_trader", "Name"),
                QApplication::translate("dvlink_trader", "Amount"),
                QApplication::translate("dvlink_trader", "Sellable"), QApplication::translate("dvlink_trader", "Cost"),
                QApplication::translate("dvlink_trader", "Value")});
        layout->addWidget(m_positions);
        layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Today's orders"), this));
        m_orders = TraderTab::Table(this,
            {QApplication::translate("dvlink_trader", "Contract"), QApplication::translate("dvlink_trader", "Code"),
                QApplication::translate("dvlink_trader", "Name"), QApplication::translate("dvlink_trader", "Side"),
                QApplication::translate("dvlink_trader", "Price"), QApplication::translate("dvlink_trader", "Amount"),
                QApplication::translate("dvlink_trader", "Filled"),
                QApplication::translate("dvlink_trader", "Fill price"), QApplication::translate("dvlink_trader", "State")});
        layout->addWidget(m_orders);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Code"), this));
        m_code = new QLineEdit(this);
        m_code->setObjectName(QStringLiteral("code"));
        m_code->setMaxLength(6);
        row->addWidget(m_code);
        struct Button
        {
            const char* name;
            QString text;
            int key;
        };
        // The buttons' shortcuts act only while this tab shows: Qt ignores
        // the shortcut of a hidden widget.
        for (const Button& button : {Button {"buy", QApplication::translate("dvlink_trader", "Buy"), Qt::Key_F2},
                 Button {"sell", QApplication::translate("dvlink_trader", "Sell"), Qt::Key_F3},
                 Button {"cancel", QApplication::translate("dvlink_trader", "Cancel Order"), Qt::Key_F4},
                 Button {"refresh", QApplication::translate("dvlink_trader", "Refresh"), Qt::Key_F5}}) {
            auto* push = new QPushButton(button.text + QStringLiteral(" (F%1)").arg(button.key - Qt::Key_F1 + 1), this);
            push->setObjectName(QString::fromLatin1(button.name));
            push->setShortcut(QKeySequence(button.key));
            row->addWidget(push);
            switch (button.key) {
            case Qt::Key_F2: connect(push, &QPushButton::clicked, this, [this] { order(true); }); break;
            case Qt::Key_F3: connect(push, &QPushButton::clicked, this, [this] { order(false); }); break;
            case Qt::Key_F4: connect(push, &QPushButton::clicked, this, [this] { cancel(); }); break;
            default: connect(push, &QPushButton::clicked, this, [this] { refresh(); }); break;
            }
        }
        layout->addLayout(row);
    }

    ~StockTraderTab() override
    {
        if (m_handle != 0)
            DV_STraderLogout(m_handle);
    }

    StockTraderTab(const StockTraderTab&) = delete;
    StockTraderTab& operator=(const StockTraderTab&) = delete;

    static QString Title() { return QApplication::translate("dvlink_trader", "Stock Trader"); }

    // The terminal ended: the session went with it, the figures are no
    // longer live.
    void TerminalEnded()
    {
        m_handle = 0;
        m_funds->setText(QApplication::translate("dvlink_trader", "Drovane has ended: these figures are no longer updated."));
        for (QWidget* w : std::initializer_list<QWidget*>{m_positions, m_orders, m_code, m_login})
            w->setEnabled(false);
        for (QPushButton* button : findChildren<QPushButton*>())
            button->setEnabled(false);
    }
    bool Configured() const { return !m_server.empty(); }

    // The account dialog until a login works or the user gives up.
    bool Login()
    {
        if (!Configured()) {
            TraderTab::ShowWarning(
                this, Title(), QApplication::translate("dvlink_trader", "No broker server in dvlink_trader.ini."));
            return false;
        }
        for (;;) {
            DVAccountInputDialog dialog(this);
            TraderTab::EmptyAccountField(dialog);
            dialog.exec();
            if (dialog.ExitCode() != 0 || TraderTab::TerminalGone())
                return false;
            if (dialog.Account().empty()) {
                TraderTab::ShowLoginFailure(this, dialog.Account(), DV_ERR_PARAMETER);
                continue;
            }
            int handle = 0;
            const int code = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Logging in..."), [&] {
                return DV_STraderLogin(m_server.c_str(), dialog.Account().c_str(), m_third.c_str(),
                                       dialog.Password().c_str(), &handle);
            });
            if (code == DV_OK) {
                m_handle = handle;
                break;
            }
            TraderTab::ShowLoginFailure(this, dialog.Account(), code);
        }
        m_login->setEnabled(false);
        refresh();
        m_code->setFocus();
        return true;
    }

private:
    void refresh()
    {
        if (m_handle == 0)
            return;
        DV_THSFunds funds{};
        static DV_THSPosition positions[TraderTab::MAX_ROWS];
        int count = 0;
        int code = DV_STraderRequire_ZJGP(m_handle, &funds, positions, TraderTab::MAX_ROWS, &count);
        if (code != DV_OK) {
            TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Funds"), code);
            return;
        }
        m_funds->setText(QApplication::translate("dvlink_trader", "Balance %1  Available %2  Market value %3")
                             .arg(funds.values[0], 0, 'f', 2)
                             .arg(funds.values[1], 0, 'f', 2)
                             .arg(funds.values[4], 0, 'f', 2));
        m_positions->setRowCount(count);
        for (int i = 0; i < count; ++i) {
            const DV_THSPosition& p = positions[i];
            TraderTab::SetRow(m_positions, i,
                              {Narrow(p.text1, sizeof(p.text1)), Wide(p.text2), QString::number(p.int1),
                               QString::number(p.int2), QString::number(p.value1, 'f', 2),
                               QString::number(p.value2, 'f', 2)});
        }
        static DV_THSOrder orders[TraderTab::MAX_ROWS];
        count = 0;
        code = DV_STraderRequire_DRWT(m_handle, orders, TraderTab::MAX_ROWS, &count);
        if (code != DV_OK) {
            TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Orders"), code);
            return;
        }
        m_orders->setRowCount(count);
        int open = -1;
        for (int i = 0; i < count; ++i) {
            const DV_THSOrder& o = orders[i];
            TraderTab::SetRow(m_orders, i,
                              {Narrow(o.text2, sizeof(o.text2)), Narrow(o.text3, sizeof(o.text3)), Wide(o.text4),
                               Wide(o.text5), QString::number(o.value1, 'f', 2), QString::number(o.int1),
                               QString::number(o.int2),
                               o.int2 > 0 ? QString::number(o.value2, 'f', 2) : QString(), Wide(o.text8)});
            if (o.int2 < o.int1 && Wide(o.text10) != QLatin1String("1"))
                open = i;
        }
        if (open >= 0)
            m_orders->selectRow(open);
        else
            m_orders->clearSelection();
        // Painted before it is reported, so what the report names is on screen
        // (the requests above kept the event loop from repainting).
        window()->repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // "funds ...", then one line per row: "position ...", "order ...",
        // and "shown".
        TraderTab::LogShown({QStringLiteral("funds ") + m_funds->text()},
                            {{"position", m_positions}, {"order", m_orders}}, "shown");
    }

    void order(bool buy)
    {
        if (m_handle == 0)
            return;
        const QString code = m_code->text().trimmed();
        if (code.size() != 6) {
            TraderTab::ShowWarning(this, Title(), QApplication::translate("dvlink_trader", "Enter a code."));
            return;
        }
        const DV_SecurityID id = securityOf(code);
        DVOrderDialog dialog(this);
        TraderTab::OfferCurrentPrice(dialog, id, false);
        dialog.exec();
        if (dialog.ExitCode() != 0 || m_handle == 0)
            return;
        const float price = static_cast<float>(dialog.Price());
        const int amount = static_cast<int>(dialog.Quantity());
        const int result = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Sending the order..."), [&] {
            return buy ? DV_STraderBuy(m_handle, id, price, amount) : DV_STraderSell(m_handle, id, price, amount);
        });
        if (result != DV_OK)
            TraderTab::ShowFailure(this,
                buy ? QApplication::translate("dvlink_trader", "Buy")
                    : QApplication::translate("dvlink_trader", "Sell"),
                result);
        refresh();
    }

    void cancel()
    {
        if (m_handle == 0)
            return;
        const QList<QTableWidgetItem*> selected = m_orders->selectedItems();
        const int row = selected.isEmpty() ? -1 : selected.front()->row();
        if (row < 0 || !m_orders->item(row, 0) || !m_orders->item(row, 1))
            return;
        const std::string contract = QStrToStr(m_orders->item(row, 0)->text());
        const DV_SecurityID id = securityOf(m_orders->item(row, 1)->text());
        if (!TraderTab::ConfirmCancel(this, m_orders->item(row, 0)->text() + QLatin1Char(' ') + m_orders->item(row, 1)->text()))
            return;
        const int result = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Cancelling..."),
                                           [&] { return DV_STraderWithDraw(m_handle, id, contract.c_str()); });
        if (result != DV_OK)
            TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Cancel Order"), result);
        refresh();
    }

    std::string m_server;
    std::string m_third;
    int m_handle = 0;
    QLabel* m_funds = nullptr;
    QTableWidget* m_positions = nullptr;
    QTableWidget* m_orders = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_login = nullptr;
};

// The two tabs; the window's title is the shown tab's.
class TraderWindow final : public QWidget
{
public:
    explicit TraderWindow(const QSettings& settings)
    {
        auto* layout = new QVBoxLayout(this);
        m_tabs = new QTabWidget(this);
        m_stock = new StockTraderTab(settings.value(QStringLiteral("broker/server")).toString(),
                                     settings.value(QStringLiteral("broker/third")).toString(), m_tabs);
        m_futures = new FuturesTraderTab(settings.value(QStringLiteral("futures/front")).toString(),
                                         settings.value(QStringLiteral("futures/broker")).toString(), m_tabs);
        m_tabs->addTab(m_stock, QApplication::translate("dvlink_trader", "Stocks"));
        m_tabs->addTab(m_futures, QApplication::translate("dvlink_trader", "Futures"));
        layout->addWidget(m_tabs);
        connect(m_tabs, &QTabWidget::currentChanged, this, [this] { showTitle(); });
        showTitle();
        resize(960, 680);
        // The link's own state, asked often: it costs no request.
        m_watch = new QTimer(this);
        m_watch->setInterval(WATCH_MS);
        connect(m_watch, &QTimer::timeout, this, [this] {
            if (DV_IsLinked() != DV_OK)
                terminalEnded();
        });
    }

    void WatchTerminal() { m_watch->start(); }

    StockTraderTab& Stock() { return *m_stock; }
    FuturesTraderTab& Futures() { return *m_futures; }
    void ShowFutures(bool futures) { m_tabs->setCurrentWidget(futures ? static_cast<QWidget*>(m_futures) : m_stock); }

private:
    static constexpr int WATCH_MS = 250;

    void showTitle()
    {
        QString title = m_tabs->currentWidget() == m_futures ? FuturesTraderTab::Title() : StockTraderTab::Title();
        if (TraderTab::TerminalGone())
            title += QStringLiteral(" - ") + QApplication::translate("dvlink_trader", "Drovane has ended");
        setWindowTitle(title);
    }

    // Said at once; then the window closes, which ends the program.
    void terminalEnded()
    {
        m_watch->stop();
        TraderTab::TerminalGone() = true;
        m_stock->TerminalEnded();
        m_futures->TerminalEnded();
        showTitle();
        TraderTab::LogLine(QStringLiteral("terminal ended"));
        TraderTab::ShowWarning(this, windowTitle(),
            QApplication::translate("dvlink_trader",
                "The Drovane terminal has ended. Its accounts and quotes are no longer shown live; the trader closes."));
        close();
    }

    QTabWidget* m_tabs = nullptr;
    StockTraderTab* m_stock = nullptr;
    FuturesTraderTab* m_futures = nullptr;
    QTimer* m_watch = nullptr;
};

bool startsOnFutures(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--futures")))
        return true;
    return !arguments.isEmpty() && QFileInfo(arguments.front()).fileName() == QLatin1String("dvlink_futures_trader");
}

} // namespace

int main(int argc, char** argv)
{
    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    const QString folder = QCoreApplication::applicationDirPath();
    QTranslator own;
    if (own.load(folder + QStringLiteral("/DV_ch")))
        QApplication::installTranslator(&own);
    // Qt's own words too: the boxes' buttons ("确定", not "OK").
    QTranslator qt;
    if (qt.load(folder + QStringLiteral("/qt_zh_CN")))
        QApplication::installTranslator(&qt);
    const QSettings settings(folder + QStringLiteral("/dvlink_trader.ini"), QSettings::IniFormat);
    const bool futures = startsOnFutures(QCoreApplication::arguments());
    int status = 0;
    {
        TraderWindow window(settings);
        window.ShowFutures(futures);
        const bool configured = futures ? window.Futures().Configured() : window.Stock().Configured();
        if (!configured) {
            const QString title = futures ? FuturesTraderTab::Title() : StockTraderTab::Title();
            const QString missing = futures
                ? QApplication::translate("dvlink_trader", "No futures front in dvlink_trader.ini.")
                : QApplication::translate("dvlink_trader", "No broker server in dvlink_trader.ini.");
            if (!ProgramEntry::LogTestBox(title, missing))
                QMessageBox::critical(nullptr, title, missing);
            return 1;
        }
        const int linked = DV_Link();
        if (linked != DV_OK) {
            TraderTab::ShowFailure(nullptr, window.windowTitle(), linked);
            return 1;
        }
        window.show();
        window.WatchTerminal();
        if (futures ? window.Futures().Login() : window.Stock().Login())
            status = QApplication::exec();
    }
    DV_UnLink();
    return status;
}
