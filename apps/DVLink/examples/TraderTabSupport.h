#pragma once
// What both tabs of the demo trader share: texts out of DVLink's records,
// the terminal's failure text, the progress line around a blocking request
// and the shown-rows log of DV_TEST_TRADER_LOG. GUI thread only.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>

#include "DVAccountInputDialog.h"
#include "DVLink.h"
#include "DVOrderDialog.h"
#include "DVTradeProcessDialog.h"
#include "GUIFunction.h"
#include "ProgramEntry.h"

namespace TraderTab {

constexpr int MAX_ROWS = 200;
constexpr unsigned int ERROR_TEXT_LENGTH = 512;

inline QString Wide(const DV_WChar* text) { return QString::fromUtf16(text); }

// A zero-terminated code page 936 field; a full field without its zero
// stops at the field's end.
inline QString Narrow(const char* text, std::size_t size) { return StrToQStr(std::string(text, strnlen(text, size))); }

// The terminal's own text for a failed request: the broker's for code 10.
// A user is never told to call a function of the library: a terminal that
// is not there, or no longer, is said as such.
inline QString FailureText(int code)
{
    if (code == DV_ERR_TRADE) {
        DV_WChar text[ERROR_TEXT_LENGTH] = {};
        if (DV_STraderLastError(text, ERROR_TEXT_LENGTH) == DV_OK && text[0] != 0)
            return Wide(text);
        return QApplication::translate("dvlink_trader", "The broker refused the request.");
    }
    if (code == DV_ERR_NOT_RUNNING || code == DV_ERR_NOT_LINKED)
        return QApplication::translate("dvlink_trader", "The Drovane terminal is not running. Start Drovane first.");
    // The library's texts are its callers' English; the user reads them in
    // the catalogue's words (context "DVLinkErrors").
    const char* info = DV_GetErrorInfo(code);
    return info ? QApplication::translate("DVLinkErrors", info) : QString::number(code);
}

void LogLine(const QString& line);

// A box the user must close; with DV_TEST_TRADER_LOG set it is also
// reported there ("box TITLE: TEXT").
inline void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    LogLine(QStringLiteral("box ") + title + QStringLiteral(": ") + text);
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

inline void ShowFailure(QWidget* parent, const QString& title, int code)
{
    ShowBox(parent, QMessageBox::Critical, title, FailureText(code));
}

inline void ShowWarning(QWidget* parent, const QString& title, const QString& text)
{
    ShowBox(parent, QMessageBox::Warning, title, text);
}

// The account dialog opens with its field empty, not on a made-up
// "00000000" that the user has to type over. Empty, the dialog's mask would
// leave a click in the field's middle past its blanks, where every digit is
// refused: a plain field that takes up to eight digits puts the cursor
// after what is typed, wherever the click lands.
inline void EmptyAccountField(DVAccountInputDialog& dialog)
{
    QLineEdit* field = dialog.AccountField();
    field->setInputMask(QString());
    field->setMaxLength(8);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), field));
    field->clear();
    field->setCursorPosition(0);
}

// The box after a login the account could not make, naming the account.
// An unknown account and a wrong password look alike at the stock broker's
// login (no key block opens), so its password text says both.
inline void ShowLoginFailure(QWidget* parent, const std::string& account, int code)
{
    const QString title = QApplication::translate("dvlink_trader", "Login");
    const QString number = StrToQStr(account);
    QString text;
    if (account.empty()) {
        text = QApplication::translate("dvlink_trader", "Enter the account number.");
    } else {
        QString why = FailureText(code);
        if (why == QString::fromUtf8("通讯密码错误！"))  // the terminal's text
            why = QApplication::translate("dvlink_trader", "the account is unknown or its password is wrong.");
        text = QApplication::translate("dvlink_trader", "Account %1: %2").arg(number, why);
    }
    ShowWarning(parent, title, text);
}

// Asks before an order is cancelled; Yes is the default. With the test box
// log the question is logged and taken as Yes.
inline bool ConfirmCancel(QWidget* parent, const QString& what)
{
    const QString title = QApplication::translate("dvlink_trader", "Cancel Order");
    const QString text = QApplication::translate("dvlink_trader", "Cancel the order %1?").arg(what);
    if (ProgramEntry::LogTestBox(title, text))
        return true;
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

// The order dialog opens on the market's current price of the security,
// selected, so that a typed price replaces it; none when the terminal has
// no price for it. Futures contracts are looked for on each futures
// exchange's market.
inline void OfferCurrentPrice(DVOrderDialog& dialog, DV_SecurityID id, bool futures)
{
    double price = 0;
    const int markets[] = {id.market};
    const int futuresMarkets[] = {5, 6, 7, 8};  // Shanghai, Dalian, Zhengzhou, China Financial
    for (const int market : futures ? std::vector<int>(std::begin(futuresMarkets), std::end(futuresMarkets))
                                    : std::vector<int>(std::begin(markets), std::end(markets))) {
        id.market = market;
        DV_RtData rt{};
        if (DV_GetRtData(id, &rt) == DV_OK && rt.lastPrice > 0) {
            price = rt.lastPrice;
            break;
        }
    }
    if (price <= 0)
        return;
    dialog.PriceField()->setText(QString::number(price, 'f', 2));
    dialog.PriceField()->selectAll();
    dialog.PriceField()->setFocus();
}

// Runs a blocking request with the progress line shown.
template <typename Call>
int Busy(QWidget* parent, const QString& text, Call call)
{
    DVTradeProcessDialog progress(text, parent);
    progress.show();
    QApplication::processEvents();
    const int code = call();
    progress.hide();
    return code;
}

inline QTableWidget* Table(QWidget* parent, const QStringList& headers)
{
    auto* t = new QTableWidget(0, headers.size(), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

inline void SetRow(QTableWidget* t, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Set once the terminal is seen gone; the tabs then send nothing more.
inline bool& TerminalGone()
{
    static bool gone = false;
    return gone;
}

// With DV_TEST_TRADER_LOG set, appends the line (UTF-8).
inline void LogLine(const QString& line)
{
    const char* path = std::getenv("DV_TEST_TRADER_LOG");
    if (path == nullptr || *path == '\0')
        return;
    std::ofstream out(path, std::ios::app);
    out << line.toStdString() << "\n";
}

// With DV_TEST_TRADER_LOG set, appends "<prefix><kind> cell cell ..." per
// row of each table (an empty cell as "-"), the given head lines first and
// the end line last, as UTF-8.
inline void LogShown(const QStringList& head,
                     const std::vector<std::pair<const char*, const QTableWidget*>>& tables, const char* endLine)
{
    const char* path = std::getenv("DV_TEST_TRADER_LOG");
    if (path == nullptr || *path == '\0')
        return;
    std::ofstream out(path, std::ios::app);
    for (const QString& line : head)
        out << line.toStdString() << "\n";
    for (const auto& [kind, t] : tables) {
        for (int r = 0; r < t->rowCount(); ++r) {
            out << kind;
            for (int c = 0; c < t->columnCount(); ++c) {
                const QString cell = t->item(r, c) ? t->item(r, c)->text() : QString();
                out << " " << (cell.isEmpty() ? std::string("-") : cell.toStdString());
            }
            out << "\n";
        }
    }
    out << endLine << "\n";
}

} // namespace TraderTab
