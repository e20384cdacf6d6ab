/*
 * Builds the futures trading page and runs its requests through the DVLink calls. Login stores a
 * session handle in m_handle; refresh, order and cancel do nothing while it is 0. Order and cancel
 * send their request and then call refresh, which reads funds, orders, trades and positions again,
 * so the tables show what the front reports and are never adjusted locally. The order table is
 * also input: cancel takes the order number from the selected row. Modal dialogs let other events
 * run, so the handle can drop to 0 while one is open.
 */
#include "FuturesTraderTab.h"

#include <algorithm>
#include <cstring>

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DVAccountInputDialog.h"
#include "DVLink.h"
#include "DVOrderDialog.h"
#include "TraderTabSupport.h"

namespace {

// The broker API's one-character codes, as the records carry them.
constexpr char DIRECTION_BUY = '0';
constexpr char DIRECTION_SELL = '1';
// The same character means different things in different fields: '0' is buy, open or all traded,
// and '3' is close today, short or queueing. Each field therefore needs its own text function.
constexpr char OFFSET_OPEN = '0';
constexpr char OFFSET_CLOSE = '1';
constexpr char OFFSET_CLOSE_TODAY = '3';
constexpr char HEDGE_SPECULATION = '1';
// Positions carry their side in codes of their own, so directionText cannot be used for them.
constexpr char POSITION_LONG = '2';
constexpr char POSITION_SHORT = '3';
constexpr char ORDER_ALL_TRADED = '0';
constexpr char ORDER_QUEUEING = '3';
constexpr char ORDER_CANCELED = '5';
// The instrument field of the records holds 30 characters and its zero.
constexpr int INSTRUMENT_LENGTH = 30;


QString directionText(char direction)
{
    switch (direction) {
    case DIRECTION_BUY: return QApplication::translate("dvlink_trader", "Buy");
    case DIRECTION_SELL: return QApplication::translate("dvlink_trader", "Sell");
    default: return QString(QLatin1Char(direction));
    }
}

// Labels both the table cells and the entries of the offset box, so the two use the same words.
QString offsetText(char offset)
{
    switch (offset) {
    case OFFSET_OPEN: return QApplication::translate("dvlink_trader", "Open");
    case OFFSET_CLOSE: return QApplication::translate("dvlink_trader", "Close");
    case OFFSET_CLOSE_TODAY: return QApplication::translate("dvlink_trader", "Close today");
    default: return QString(QLatin1Char(offset));
    }
}

// The state the front gave; an unknown code shows as itself.
QString statusText(char status)
{
    switch (status) {
    case ORDER_ALL_TRADED: return QApplication::translate("dvlink_trader", "All traded");
    case ORDER_QUEUEING: return QApplication::translate("dvlink_trader", "Queueing");
    case ORDER_CANCELED: return QApplication::translate("dvlink_trader", "Cancelled");
    default: return QString(QLatin1Char(status));
    }
}

QString positionText(char direction)
{
    switch (direction) {
    case POSITION_LONG: return QApplication::translate("dvlink_trader", "Long");
    case POSITION_SHORT: return QApplication::translate("dvlink_trader", "Short");
    default: return QString(QLatin1Char(direction));
    }
}

// The 'f' format keeps large sums out of exponent form: 1234567.5 shows as 1234567.50.
QString money(double value) { return QString::number(value, 'f', 2); }

// Today's lots of a position. The front keeps YdPosition as the day began
// and closes the oldest lots first, so yesterday's that are left are
// YdPosition less today's closes; the rest of the position is today's.
int todayLots(const DV_ThostInvestorPosition& p)
{
    // With YdPosition 5, CloseVolume 2 and Position 6, 3 of yesterday's lots are left and 3 are
    // today's. With CloseVolume 7 the difference is negative, so it is held at 0 and all 6 are
    // today's.
    const int yesterdayLeft = std::max(0, p.YdPosition - p.CloseVolume);
    return std::max(0, p.Position - yesterdayLeft);
}

// Takes the array by reference so that N is the field's declared size. The bound given to Narrow
// thus follows the record, and a bare pointer does not compile.
template <std::size_t N>
QString field(const char (&f)[N])
{
    return TraderTab::Narrow(f, N);
}

} // namespace

FuturesTraderTab::FuturesTraderTab(const QString& front, const QString& broker, QWidget* parent)
    : QWidget(parent), m_broker(broker.trimmed().toStdString())
{
    const QString address = front.trimmed();
    // Splits at the last colon, so "host:4000" gives "host" and "4000", and earlier colons stay in
    // the host part.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    // Without a colon (-1), or with nothing before it (0), host and port are left unset.
    if (colon > 0) {
        m_host = address.left(colon).toStdString();
        m_port = address.mid(colon + 1).toStdString();
    }
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    m_account = new QLabel(this);
    head->addWidget(m_account, 1);
    m_login = new QPushButton(QApplication::translate("dvlink_trader", "Login"), this);
    m_login->setObjectName(QStringLiteral("futures_login"));
    connect(m_login, &QPushButton::clicked, this, [this] { Login(); });
    head->addWidget(m_login);
    layout->addLayout(head);
    layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Orders"), this));
    // The column order must match the rows built in refresh, and cancel relies on the order number
    // being column 0 and the instrument column 1.
    m_orders = TraderTab::Table(this,
        {QApplication::translate("dvlink_trader", "Order No."), QApplication::translate("dvlink_trader", "Instrument"),
            QApplication::translate("dvlink_trader", "Side"), QApplication::translate("dvlink_trader", "Offset"),
            QApplication::translate("dvlink_trader", "Price"), QApplication::translate("dvlink_trader", "Volume"),
            QApplication::translate("dvlink_trader", "Traded"), QApplication::translate("dvlink_trader", "State"),
            QApplication::translate("dvlink_trader", "Time")});
    // Stretch 2 against 1 for the other two tables: orders get twice their share of spare height.
    layout->addWidget(m_orders, 2);
    layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Trades"), this));
    m_trades = TraderTab::Table(this, {QApplication::translate("dvlink_trader", "Trade No."),
                                       QApplication::translate("dvlink_trader", "Order No."),
                                       QApplication::translate("dvlink_trader", "Instrument"),
                                       QApplication::translate("dvlink_trader", "Side"),
                                       QApplication::translate("dvlink_trader", "Offset"),
                                       QApplication::translate("dvlink_trader", "Trade price"),
                                       QApplication::translate("dvlink_trader", "Volume"),
                                       QApplication::translate("dvlink_trader", "Time")});
    layout->addWidget(m_trades, 1);
    layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Positions"), this));
    m_positions = TraderTab::Table(this,
        {QApplication::translate("dvlink_trader", "Instrument"), QApplication::translate("dvlink_trader", "Side"),
            QApplication::translate("dvlink_trader", "Position"), QApplication::translate("dvlink_trader", "Today"),
            QApplication::translate("dvlink_trader", "Position cost"),
            QApplication::translate("dvlink_trader", "Margin")});
    layout->addWidget(m_positions, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Instrument"), this));
    m_instrument = new QLineEdit(QStringLiteral("IF2412"), this);
    m_instrument->setObjectName(QStringLiteral("instrument"));
    // Keeps the typed text within what a record's instrument field can hold.
    m_instrument->setMaxLength(INSTRUMENT_LENGTH);
    row->addWidget(m_instrument);
    m_offset = new QComboBox(this);
    m_offset->setObjectName(QStringLiteral("offset"));
    // The code travels as item data and order reads it from there, so the visible text can be
    // translated freely.
    m_offset->addItem(offsetText(OFFSET_OPEN), QChar(QLatin1Char(OFFSET_OPEN)));
    m_offset->addItem(offsetText(OFFSET_CLOSE), QChar(QLatin1Char(OFFSET_CLOSE)));
    m_offset->addItem(offsetText(OFFSET_CLOSE_TODAY), QChar(QLatin1Char(OFFSET_CLOSE_TODAY)));
    row->addWidget(m_offset);
    struct Button
    {
        const char* name;
        QString text;
        int key;
        // Null for Buy and Sell, which need a side argument and are connected separately below.
        void (FuturesTraderTab::*act)();
    };
    // The buttons' shortcuts act only while this tab shows: Qt ignores the
    // shortcut of a hidden widget.
    for (const Button& button :
        {Button {"futures_buy", QApplication::translate("dvlink_trader", "Buy"), Qt::Key_F2, nullptr},
            Button {"futures_sell", QApplication::translate("dvlink_trader", "Sell"), Qt::Key_F3, nullptr},
            Button {"futures_cancel", QApplication::translate("dvlink_trader", "Cancel Order"), Qt::Key_F4,
                &FuturesTraderTab::cancel},
            Button {"futures_refresh", QApplication::translate("dvlink_trader", "Refresh"), Qt::Key_F5,
                &FuturesTraderTab::refresh}}) {
        // The function key constants are consecutive, so Key_F2 - Key_F1 + 1 gives the 2 of
        // "(F2)".
        auto* push = new QPushButton(button.text + QStringLiteral(" (F%1)").arg(button.key - Qt::Key_F1 + 1), this);
        push->setObjectName(QString::fromLatin1(button.name));
        push->setShortcut(QKeySequence(button.key));
        row->addWidget(push);
        if (button.key == Qt::Key_F2 || button.key == Qt::Key_F3) {
            const bool buy = button.key == Qt::Key_F2;
            // The side is captured by value, since the local is gone when the click comes.
            connect(push, &QPushButton::clicked, this, [this, buy] { order(buy); });
        } else {
            // Copied out because button refers to a temporary list that ends with the loop.
            const auto act = button.act;
            connect(push, &QPushButton::clicked, this, [this, act] { (this->*act)(); });
        }
    }
    layout->addLayout(row);
}

// Ends the session with the page. After TerminalEnded the handle is 0 and no logout is sent.
FuturesTraderTab::~FuturesTraderTab()
{
    if (m_handle != 0)
        DV_FTraderLogout(m_handle);
}

void FuturesTraderTab::TerminalEnded()
{
    // Cleared first: from here on refresh, order and cancel return at once, and the destructor
    // makes no call for a session that ended with the terminal.
    m_handle = 0;
    // The rows stay on screen as last read, so the account line has to say that they are old.
    m_account->setText(QApplication::translate("dvlink_trader", "Drovane has ended: these figures are no longer updated."));
    for (QWidget* w : std::initializer_list<QWidget*>{m_orders, m_trades, m_positions, m_instrument, m_offset})
        w->setEnabled(false);
    // findChildren searches the whole page, so this covers the login button as well as the four in
    // the bottom row. A disabled button ignores its shortcut too.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setEnabled(false);
}

QString FuturesTraderTab::Title() { return QApplication::translate("dvlink_trader", "Futures Trader"); }

// Asks again after each failed attempt, and ends only with a session or when the dialog is
// dismissed or the terminal is gone. True means that a session is held, not that the first refresh
// succeeded.
bool FuturesTraderTab::Login()
{
    if (!Configured()) {
        TraderTab::ShowWarning(
            this, Title(), QApplication::translate("dvlink_trader", "No futures front in dvlink_trader.ini."));
        return false;
    }
    for (;;) {
        // A new dialog for each attempt, so nothing typed in a failed one is carried over.
        DVAccountInputDialog dialog(this);
        TraderTab::EmptyAccountField(dialog);
        dialog.exec();
        // The terminal is checked after exec because it may have ended while the dialog was open.
        // Any earlier handle is left alone.
        if (dialog.ExitCode() != 0 || TraderTab::TerminalGone())
            return false;
        // An empty account is refused here with the library's own parameter error and never sent.
        if (dialog.Account().empty()) {
            TraderTab::ShowLoginFailure(this, dialog.Account(), DV_ERR_PARAMETER);
            continue;
        }
        // A local, so a failed attempt does not overwrite the session in m_handle.
        int handle = 0;
        const int code = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Logging in..."), [&] {
            return DV_FTraderLogin(m_host.c_str(), m_port.c_str(), m_broker.c_str(), dialog.Account().c_str(),
                                   dialog.Password().c_str(), &handle);
        });
        if (code == DV_OK) {
            // The old session is given up only once the new one exists. If the library returned
            // the same handle, logging it out would end the session just obtained.
            if (m_handle != 0 && m_handle != handle)
                DV_FTraderLogout(m_handle);
            m_handle = handle;
            break;
        }
        TraderTab::ShowLoginFailure(this, dialog.Account(), code);
    }
    m_login->setEnabled(false);
    refresh();
    m_instrument->setFocus();
    return true;
}

// Reads funds, orders, trades and positions in that order and stops at the first failure. Tables
// already handled then show new rows, the later ones keep their old rows, and nothing is logged as
// shown.
void FuturesTraderTab::refresh()
{
    if (m_handle == 0)
        return;
    DV_ThostTradingAccount account{};
    int code = DV_FTrader_QryTradingAccount(m_handle, &account);
    if (code != DV_OK) {
        TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Funds"), code);
        return;
    }
    m_account->setText(QApplication::translate("dvlink_trader", "Balance %1  Available %2  Margin %3")
                           .arg(money(account.Balance), money(account.Available), money(account.CurrMargin)));

    // Static to keep MAX_ROWS records off the stack. Entries from an earlier refresh remain in it,
    // so only the first count rows are valid.
    static DV_ThostOrder orders[TraderTab::MAX_ROWS];
    int count = 0;
    code = DV_FTrader_QryOrder(m_handle, orders, TraderTab::MAX_ROWS, &count);
    if (code != DV_OK) {
        TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Orders"), code);
        return;
    }
    m_orders->setRowCount(count);
    // Ends as the last row whose order can still be cancelled. With states '0', '3', '5' in rows 0
    // to 2 it is 1, and Cancel Order then acts on that row without a click.
    int open = -1;
    for (int i = 0; i < count; ++i) {
        const DV_ThostOrder& o = orders[i];
        TraderTab::SetRow(m_orders, i,
                          {QString::number(o.BrokerOrderSeq), field(o.InstrumentID), directionText(o.Direction),
                           offsetText(o.CombOffsetFlag[0]), money(o.LimitPrice), QString::number(o.VolumeTotalOriginal),
                           QString::number(o.VolumeTraded), statusText(o.OrderStatus), field(o.InsertTime)});
        // Any other state counts as open, including codes that statusText does not know.
        if (o.OrderStatus != ORDER_ALL_TRADED && o.OrderStatus != ORDER_CANCELED)
            open = i;
    }
    if (open >= 0)
        m_orders->selectRow(open);
    else
        m_orders->clearSelection();

    static DV_ThostTrade trades[TraderTab::MAX_ROWS];
    count = 0;
    code = DV_FTrader_QryTrade(m_handle, trades, TraderTab::MAX_ROWS, &count);
    if (code != DV_OK) {
        TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Trades"), code);
        return;
    }
    m_trades->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const DV_ThostTrade& t = trades[i];
        TraderTab::SetRow(m_trades, i,
                          {field(t.TradeID).trimmed(), QString::number(t.BrokerOrderSeq), field(t.InstrumentID),
                           directionText(t.Direction), offsetText(t.OffsetFlag), money(t.Price),
                           QString::number(t.Volume), field(t.TradeTime)});
    }

    static DV_ThostInvestorPosition positions[TraderTab::MAX_ROWS];
    count = 0;
    code = DV_FTrader_QryInvestorPosition(m_handle, positions, TraderTab::MAX_ROWS, &count);
    if (code != DV_OK) {
        TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Positions"), code);
        return;
    }
    // A position closed today stays in the front's list with 0 lots; only
    // what is held is shown.
    int held = 0;
    // Counted beforehand so that the table gets exactly as many rows as are filled below.
    for (int i = 0; i < count; ++i)
        held += positions[i].Position > 0 ? 1 : 0;
    m_positions->setRowCount(held);
    // i walks the answer and row the table: with lots 3, 0, 2 the table has two rows, taken from
    // entries 0 and 2.
    for (int i = 0, row = 0; i < count; ++i) {
        const DV_ThostInvestorPosition& p = positions[i];
        if (p.Position <= 0)
            continue;
        TraderTab::SetRow(m_positions, row++,
                          {field(p.InstrumentID), positionText(p.PosiDirection), QString::number(p.Position),
                           QString::number(todayLots(p)), money(p.PositionCost), money(p.UseMargin)});
    }
    // Painted before it is reported, so what the report names is on screen
    // (the requests above kept the event loop from repainting).
    window()->repaint();
    // User input stays queued during this call, so no click or shortcut can start an order or a
    // cancel in the middle of a refresh.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    logShown();
}

// "futures account ...", then one line per row: "futures order ...",
// "futures trade ...", "futures position ...", and "futures shown".
void FuturesTraderTab::logShown() const
{
    TraderTab::LogShown({QStringLiteral("futures account ") + m_account->text()},
                        {{"futures order", m_orders}, {"futures trade", m_trades}, {"futures position", m_positions}},
                        "futures shown");
}

// Reads the instrument, asks for price and quantity, sends the order and reloads the tables.
// Nothing is sent when the instrument is empty or the dialog is dismissed.
void FuturesTraderTab::order(bool buy)
{
    if (m_handle == 0)
        return;
    // Kept as a local string: the request below uses its c_str, which has to stay valid until Busy
    // returns.
    const std::string instrument = m_instrument->text().trimmed().toStdString();
    if (instrument.empty()) {
        TraderTab::ShowWarning(this, Title(), QApplication::translate("dvlink_trader", "Enter an instrument."));
        return;
    }
    DVOrderDialog dialog(this);
    DV_SecurityID id{};
    // The copy is cut to the size of code, and the zeroed id pads a shorter instrument.
    std::memcpy(id.code, instrument.data(), std::min(instrument.size(), sizeof(id.code)));
    // A longer instrument would be cut to a different code and might bring up another price, so
    // none is offered. The order itself still carries the full text.
    if (instrument.size() <= sizeof(id.code))
        TraderTab::OfferCurrentPrice(dialog, id, true);
    dialog.exec();
    // The handle is tested again because TerminalEnded may have run while the dialog was open.
    if (dialog.ExitCode() != 0 || m_handle == 0)
        return;
    const char offset = m_offset->currentData().toChar().toLatin1();
    const double price = dialog.Price();
    const int volume = static_cast<int>(dialog.Quantity());
    const int result = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Sending the order..."), [&] {
        return DV_FTrader_OrderInsert(m_handle, instrument.c_str(), buy ? DIRECTION_BUY : DIRECTION_SELL, offset,
                                      HEDGE_SPECULATION, price, volume);
    });
    if (result != DV_OK)
        TraderTab::ShowFailure(this,
            buy ? QApplication::translate("dvlink_trader", "Buy") : QApplication::translate("dvlink_trader", "Sell"),
            result);
    // Runs after a refusal as well, so the tables show what the front holds in either case.
    refresh();
}

// Cancels the order of the selected row, which is the one refresh preselected unless the user
// picked another.
void FuturesTraderTab::cancel()
{
    if (m_handle == 0)
        return;
    const QList<QTableWidgetItem*> selected = m_orders->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.front()->row();
    // Covers no selection as well as a row without a number cell.
    if (row < 0 || !m_orders->item(row, 0))
        return;
    bool number = false;
    // Taken before the confirmation opens, so the order cancelled is the one named there even if
    // the table changes meanwhile.
    const int sequence = m_orders->item(row, 0)->text().toInt(&number);
    if (!number)
        return;
    // Only helps the user recognise the order; a missing cell leaves the number alone in the
    // question.
    const QTableWidgetItem* instrument = m_orders->item(row, 1);
    if (!TraderTab::ConfirmCancel(this, QString::number(sequence) + (instrument ? QLatin1Char(' ') + instrument->text() : QString())))
        return;
    const int result = TraderTab::Busy(this, QApplication::translate("dvlink_trader", "Cancelling..."),
                                       [&] { return DV_FTrader_OrderAction(m_handle, sequence); });
    if (result != DV_OK)
        TraderTab::ShowFailure(this, QApplication::translate("dvlink_trader", "Cancel Order"), result);
    refresh();
}
