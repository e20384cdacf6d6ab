// A stock trader over DVLink: logs an account in to a broker through the
// running terminal, shows funds, positions and today's orders, buys or sells
// a code, cancels the selected order, and shows each failure's text as the
// terminal gives it. The server text comes from "dvlink_trader.ini" beside
// the program ([broker] server=HOST:PORT, third=...). Login, orders and the
// progress line use the terminal's own dialogs; F2 buys, F3 sells, F4
// cancels the selected order (the newest open one after each refresh), F5
// refreshes. GUI thread only: every request blocks it, with the progress
// line shown meanwhile. With DV_TEST_TRADER_LOG set, each refresh appends
// what it shows to that file (UTF-8 lines), for tests that drive it.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

#include "DVAccountInputDialog.h"
#include "DVLink.h"
#include "DVOrderDialog.h"
#include "DVTradeProcessDialog.h"
#include "GUIFunction.h"
#include "ProgramEntry.h"

namespace {

constexpr int MAX_ROWS = 200;
constexpr unsigned int ERROR_TEXT_LENGTH = 512;

QString wide(const DV_WChar* text)
{
    return QString::fromUtf16(text);
}

QString narrow(const char* text, std::size_t size)
{
    return StrToQStr(std::string(text, strnlen(text, size)));
}

// The terminal's own text for a failed request: the broker's for code 10.
QString failureText(int code)
{
    if (code == DV_ERR_TRADE) {
        DV_WChar text[ERROR_TEXT_LENGTH] = {};
        if (DV_STraderLastError(text, ERROR_TEXT_LENGTH) == DV_OK && text[0] != 0)
            return wide(text);
    }
    const char* info = DV_GetErrorInfo(code);
    return info ? StrToQStr(info) : QString::number(code);
}

void showFailure(QWidget* parent, const QString& title, int code)
{
    const QString text = failureText(code);
    if (!ProgramEntry::LogTestBox(title, text))
        QMessageBox::critical(parent, title, text);
}

// Market 2 for Shanghai's codes, 1 for Shenzhen's.
DV_SecurityID securityOf(const QString& code)
{
    DV_SecurityID id{};
    const std::string text = code.trimmed().toStdString();
    std::memcpy(id.code, text.data(), std::min<std::size_t>(text.size(), sizeof(id.code)));
    id.market = !text.empty() && (text[0] == '6' || text[0] == '5' || text[0] == '9') ? 2 : 1;
    return id;
}

class TraderWindow final : public QWidget
{
public:
    TraderWindow(const QString& server, const QString& third)
        : m_server(server.trimmed().toStdString()), m_third(QStrToStr(third))
    {
        setWindowTitle(QApplication::translate("dvlink_trader", "Stock Trader"));
        auto* layout = new QVBoxLayout(this);
        m_funds = new QLabel(this);
        layout->addWidget(m_funds);
        layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Positions"), this));
        m_positions = table({QApplication::translate("dvlink_trader", "Code"),
                             QApplication::translate("dvlink_trader", "Name"),
                             QApplication::translate("dvlink_trader", "Amount"),
                             QApplication::translate("dvlink_trader", "Sellable"),
                             QApplication::translate("dvlink_trader", "Cost"),
                             QApplication::translate("dvlink_trader", "Value")});
        layout->addWidget(m_positions);
        layout->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Today's orders"), this));
        m_orders = table({QApplication::translate("dvlink_trader", "Contract"),
                          QApplication::translate("dvlink_trader", "Code"),
                          QApplication::translate("dvlink_trader", "Name"),
                          QApplication::translate("dvlink_trader", "Side"),
                          QApplication::translate("dvlink_trader", "Price"),
                          QApplication::translate("dvlink_trader", "Amount"),
                          QApplication::translate("dvlink_trader", "Filled"),
                          QApplication::translate("dvlink_trader", "State")});
        layout->addWidget(m_orders);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QApplication::translate("dvlink_trader", "Code"), this));
        m_code = new QLineEdit(this);
        m_code->setObjectName(QStringLiteral("code"));
        m_code->setMaxLength(6);
        row->addWidget(m_code);
        struct Button
        {
            QString name;
            QString text;
            int key;
        };
        for (const Button& button :
             {Button{QStringLiteral("buy"), QApplication::translate("dvlink_trader", "Buy"), Qt::Key_F2},
              Button{QStringLiteral("sell"), QApplication::translate("dvlink_trader", "Sell"), Qt::Key_F3},
              Button{QStringLiteral("cancel"), QApplication::translate("dvlink_trader", "Cancel Order"), Qt::Key_F4},
              Button{QStringLiteral("refresh"), QApplication::translate("dvlink_trader", "Refresh"), Qt::Key_F5}}) {
            auto* push = new QPushButton(button.text + QStringLiteral(" (F%1)").arg(button.key - Qt::Key_F1 + 1), this);
            push->setObjectName(button.name);
            push->setShortcut(QKeySequence(button.key));
            const Button& b = button;
            row->addWidget(push);
            if (b.name == QLatin1String("buy"))
                connect(push, &QPushButton::clicked, this, [this] { order(true); });
            else if (b.name == QLatin1String("sell"))
                connect(push, &QPushButton::clicked, this, [this] { order(false); });
            else if (b.name == QLatin1String("cancel"))
                connect(push, &QPushButton::clicked, this, [this] { cancel(); });
            else
                connect(push, &QPushButton::clicked, this, [this] { refresh(); });
        }
        layout->addLayout(row);
        resize(900, 600);
    }

    ~TraderWindow() override
    {
        if (m_handle != 0)
            DV_STraderLogout(m_handle);
    }

    // The account dialog until a login works or the user gives up.
    bool Login()
    {
        for (;;) {
            DVAccountInputDialog dialog(this);
            dialog.exec();
            if (dialog.ExitCode() != 0)
                return false;
            const int code = busy(QApplication::translate("dvlink_trader", "Logging in..."), [&] {
                return DV_STraderLogin(m_server.c_str(), dialog.Account().c_str(), m_third.c_str(),
                                       dialog.Password().c_str(), &m_handle);
            });
            if (code == DV_OK)
                break;
            m_handle = 0;
            showFailure(this, QApplication::translate("dvlink_trader", "Login"), code);
        }
        refresh();
        m_code->setFocus();
        return true;
    }

private:
    QTableWidget* table(const QStringList& headers)
    {
        auto* t = new QTableWidget(0, headers.size(), this);
        t->setHorizontalHeaderLabels(headers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->horizontalHeader()->setStretchLastSection(true);
        return t;
    }

    template <typename Call>
    int busy(const QString& text, Call call)
    {
        DVTradeProcessDialog progress(text, this);
        progress.show();
        QApplication::processEvents();
        const int code = call();
        progress.hide();
        return code;
    }

    static void setRow(QTableWidget* t, int row, const QStringList& cells)
    {
        for (int c = 0; c < cells.size(); ++c)
            t->setItem(row, c, new QTableWidgetItem(cells[c]));
    }

    void refresh()
    {
        DV_THSFunds funds{};
        static DV_THSPosition positions[MAX_ROWS];
        int count = 0;
        int code = DV_STraderRequire_ZJGP(m_handle, &funds, positions, MAX_ROWS, &count);
        if (code != DV_OK) {
            showFailure(this, QApplication::translate("dvlink_trader", "Funds"), code);
            return;
        }
        m_funds->setText(QApplication::translate("dvlink_trader", "Balance %1  Available %2  Market value %3")
                             .arg(funds.values[0], 0, 'f', 2)
                             .arg(funds.values[1], 0, 'f', 2)
                             .arg(funds.values[4], 0, 'f', 2));
        m_positions->setRowCount(count);
        for (int i = 0; i < count; ++i) {
            const DV_THSPosition& p = positions[i];
            setRow(m_positions, i,
                   {narrow(p.text1, sizeof(p.text1)), wide(p.text2), QString::number(p.int1), QString::number(p.int2),
                    QString::number(p.value1, 'f', 2), QString::number(p.value2, 'f', 2)});
        }
        static DV_THSOrder orders[MAX_ROWS];
        count = 0;
        code = DV_STraderRequire_DRWT(m_handle, orders, MAX_ROWS, &count);
        if (code != DV_OK) {
            showFailure(this, QApplication::translate("dvlink_trader", "Orders"), code);
            return;
        }
        m_orders->setRowCount(count);
        int open = -1;
        for (int i = 0; i < count; ++i) {
            const DV_THSOrder& o = orders[i];
            setRow(m_orders, i,
                   {narrow(o.text2, sizeof(o.text2)), narrow(o.text3, sizeof(o.text3)), wide(o.text4), wide(o.text5),
                    QString::number(o.value1, 'f', 2), QString::number(o.int1), QString::number(o.int2),
                    wide(o.text8)});
            if (o.int2 < o.int1 && wide(o.text10) != QLatin1String("1"))
                open = i;
        }
        if (open >= 0)
            m_orders->selectRow(open);
        else
            m_orders->clearSelection();
        // Painted before it is reported, so what the report names is on screen
        // (the requests above kept the event loop from repainting).
        repaint();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        logShown();
    }

    // One line per shown row: "funds ...", "position ...", "order ...".
    void logShown() const
    {
        const char* path = std::getenv("DV_TEST_TRADER_LOG");
        if (path == nullptr || *path == '\0')
            return;
        std::ofstream out(path, std::ios::app);
        out << "funds " << m_funds->text().toStdString() << "\n";
        for (const auto* t : {m_positions, m_orders}) {
            for (int r = 0; r < t->rowCount(); ++r) {
                out << (t == m_positions ? "position" : "order");
                for (int c = 0; c < t->columnCount(); ++c)
                {
                    const QString cell = t->item(r, c) ? t->item(r, c)->text() : QString();
                    out << " " << (cell.isEmpty() ? std::string("-") : cell.toStdString());
                }
                out << "\n";
            }
        }
        out << "shown\n";
    }

    void order(bool buy)
    {
        const QString code = m_code->text().trimmed();
        if (code.size() != 6) {
            if (!ProgramEntry::LogTestBox(windowTitle(), QApplication::translate("dvlink_trader", "Enter a code.")))
                QMessageBox::warning(this, windowTitle(), QApplication::translate("dvlink_trader", "Enter a code."));
            return;
        }
        DVOrderDialog dialog(this);
        dialog.exec();
        if (dialog.ExitCode() != 0)
            return;
        const DV_SecurityID id = securityOf(code);
        const float price = static_cast<float>(dialog.Price());
        const int amount = static_cast<int>(dialog.Quantity());
        const int result = busy(QApplication::translate("dvlink_trader", "Sending the order..."), [&] {
            return buy ? DV_STraderBuy(m_handle, id, price, amount) : DV_STraderSell(m_handle, id, price, amount);
        });
        if (result != DV_OK)
            showFailure(this, buy ? QApplication::translate("dvlink_trader", "Buy")
                                  : QApplication::translate("dvlink_trader", "Sell"),
                        result);
        refresh();
    }

    void cancel()
    {
        const QList<QTableWidgetItem*> selected = m_orders->selectedItems();
        const int row = selected.isEmpty() ? -1 : selected.front()->row();
        if (row < 0 || !m_orders->item(row, 0) || !m_orders->item(row, 1))
            return;
        const std::string contract = QStrToStr(m_orders->item(row, 0)->text());
        const DV_SecurityID id = securityOf(m_orders->item(row, 1)->text());
        const int result = busy(QApplication::translate("dvlink_trader", "Cancelling..."),
                                [&] { return DV_STraderWithDraw(m_handle, id, contract.c_str()); });
        if (result != DV_OK)
            showFailure(this, QApplication::translate("dvlink_trader", "Cancel Order"), result);
        refresh();
    }

    std::string m_server;
    std::string m_third;
    int m_handle = 0;
    QLabel* m_funds = nullptr;
    QTableWidget* m_positions = nullptr;
    QTableWidget* m_orders = nullptr;
    QLineEdit* m_code = nullptr;
};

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
    const QSettings settings(folder + QStringLiteral("/dvlink_trader.ini"), QSettings::IniFormat);
    const QString server = settings.value(QStringLiteral("broker/server")).toString();
    const QString title = QApplication::translate("dvlink_trader", "Stock Trader");
    if (server.isEmpty()) {
        const QString text = QApplication::translate("dvlink_trader", "No broker server in dvlink_trader.ini.");
        if (!ProgramEntry::LogTestBox(title, text))
            QMessageBox::critical(nullptr, title, text);
        return 1;
    }
    const int linked = DV_Link();
    if (linked != DV_OK) {
        showFailure(nullptr, title, linked);
        return 1;
    }
    int status = 0;
    {
        TraderWindow window(server, settings.value(QStringLiteral("broker/third")).toString());
        window.show();
        if (window.Login())
            status = QApplication::exec();
    }
    DV_UnLink();
    return status;
}
