#pragma once
// What both tabs of the demo trader share: texts out of DVLink's records,
// the terminal's failure text, the progress line around a blocking request
// and the shown-rows log of DV_TEST_TRADER_LOG. GUI thread only.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTableWidget>

#include "DVLink.h"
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
inline QString FailureText(int code)
{
    if (code == DV_ERR_TRADE) {
        DV_WChar text[ERROR_TEXT_LENGTH] = {};
        if (DV_STraderLastError(text, ERROR_TEXT_LENGTH) == DV_OK && text[0] != 0)
            return Wide(text);
    }
    const char* info = DV_GetErrorInfo(code);
    return info ? StrToQStr(info) : QString::number(code);
}

inline void ShowFailure(QWidget* parent, const QString& title, int code)
{
    const QString text = FailureText(code);
    if (!ProgramEntry::LogTestBox(title, text))
        QMessageBox::critical(parent, title, text);
}

inline void ShowWarning(QWidget* parent, const QString& title, const QString& text)
{
    if (!ProgramEntry::LogTestBox(title, text))
        QMessageBox::warning(parent, title, text);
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
