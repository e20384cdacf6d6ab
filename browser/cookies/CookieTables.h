#pragma once
// What the cookie list and the exceptions table share: their cells' 10-point
// font, their header size hint, and the view options and sizing both
// dialogs give their tables. GUI thread only.

#include <QFont>
#include <QMap>
#include <QSize>
#include <QString>

class QTableView;

namespace CookieTables {

// The sample websites that size the first column: three labels, 22
// characters in the cookie list and 29 in the exceptions table.
inline constexpr char COOKIE_LIST_SAMPLE_HOST[] = "quote.drovane-demo.com";
inline constexpr char EXCEPTIONS_SAMPLE_HOST[] = "www.exchanges-information.com";

// A default font of 10 points: the cells' font role.
QFont cellFont();
// The header size hint of a section titled `text`: the text's width in
// cellFont(), and that font's height plus a third of it.
QSize headerSizeHint(const QString& text);
// Hidden vertical header, whole rows, alternating colours, middle elision,
// no grid. Sorting is the caller's: switched on after the model is set, it
// sorts at once; before, the rows keep the model's order until a header is
// clicked.
void setUpView(QTableView* view);
// Rows as tall as the dialog's font at 10 points plus a third; each column
// as wide as its header's size hint, or its sample text when `samples` has
// one, plus "xx". REQUIRES: the view has its model.
void sizeColumnsAndRows(QTableView* view, const QFont& dialogFont, const QMap<int, QString>& samples);

} // namespace CookieTables
