#pragma once
// The demo trader's futures tab: logs an investor in to a futures front
// through the running terminal, shows the trading account, orders (with
// their BrokerOrderSeq and state), trades and positions, inserts a limit
// order (buy or sell, open or close), cancels the selected order. F2 buys,
// F3 sells, F4 cancels, F5 refreshes while the tab shows. GUI thread only:
// every request blocks it, with the progress line shown meanwhile.

#include <string>

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class FuturesTraderTab final : public QWidget
{
public:
    // front "HOST:PORT" and broker as "dvlink_trader.ini" gives them
    // ([futures] front=..., broker=...); either empty: no login.
    FuturesTraderTab(const QString& front, const QString& broker, QWidget* parent);
    ~FuturesTraderTab() override;
    FuturesTraderTab(const FuturesTraderTab&) = delete;
    FuturesTraderTab& operator=(const FuturesTraderTab&) = delete;

    static QString Title();
    // Whether the settings name a front and a broker.
    bool Configured() const { return !m_host.empty() && !m_port.empty() && !m_broker.empty(); }
    bool LoggedIn() const { return m_handle != 0; }
    // The account dialog until a login works or the user gives up; then a
    // refresh. False when given up.
    bool Login();
    // The terminal ended: the session went with it, the figures are no
    // longer live.
    void TerminalEnded();

private:
    void refresh();
    void order(bool buy);
    void cancel();
    void logShown() const;

    std::string m_host;
    std::string m_port;
    std::string m_broker;
    int m_handle = 0;
    QLabel* m_account = nullptr;
    QTableWidget* m_orders = nullptr;
    QTableWidget* m_trades = nullptr;
    QTableWidget* m_positions = nullptr;
    QLineEdit* m_instrument = nullptr;
    QComboBox* m_offset = nullptr;
    QPushButton* m_login = nullptr;
};
