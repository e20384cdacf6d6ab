/*
 * Lets a test drive the window through text lines: a notifier on standard input wakes readInput,
 * which gathers bytes in m_buffer, cuts them into lines and writes one reply line for each. Verbs
 * either report state or give the screen point of a widget, so that the test can click there
 * itself; show-sheet calls the window's slot directly. It all runs on the GUI thread, so widgets
 * are read without locks, and SetupUi must have run before the first line arrives.
 */
#include "DVRelay_TestVerbs.h"

#include <sstream>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <unistd.h>

#include "ClientDBSheet.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVRelay_MainFrame.h"
#include "EWNormalLogPage.h"

namespace {

// Screen coordinates in the form "at 120 45", shared by the verbs that locate something to click.
std::string at(const QPoint& global)
{
    return "at " + std::to_string(global.x()) + " " + std::to_string(global.y());
}

// Searches direct children in column 0 and returns the first match, so duplicates further down are
// not seen. An invalid parent means the model's top level; an invalid result means no match.
QModelIndex childNamed(const QAbstractItemModel* model, const QModelIndex& parent, const QString& text)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->data(index, Qt::DisplayRole).toString() == text)
            return index;
    }
    return QModelIndex();
}

} // namespace

DVRelay_TestVerbs::DVRelay_TestVerbs(DVRelay_MainFrame* window) : QObject(window), m_window(window)
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    // With this object as context, the connection ends when the object does.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
}

void DVRelay_TestVerbs::readInput()
{
    char chunk[4096];
    // One read per activation: a second could block the GUI thread when the input is drained.
    // Bytes beyond the chunk make the notifier fire again.
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof(chunk));
    if (n <= 0) {
        // A closed input stays readable, so an enabled notifier would keep firing without end.
        m_notifier->setEnabled(false);  // the test's end went away
        return;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    // A chunk may hold several lines or part of one. After "tab-at 1\nmenu" the first line is
    // answered and "menu" stays in the buffer until its newline comes.
    for (auto end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
        const std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        // One write: the decoder's lines on the same output stay whole.
        const std::string reply = answer(line) + "\n";
        if (write(STDOUT_FILENO, reply.data(), reply.size()) < 0)
            m_notifier->setEnabled(false);
    }
}

std::string DVRelay_TestVerbs::answer(const std::string& line) const
{
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    // Only the first space separates, so sheet names may contain spaces; fields within the
    // argument are split by tabs. With no space, the whole line is the verb and the argument is
    // empty.
    const QString argument = space == std::string::npos ? QString() : QString::fromStdString(line.substr(space + 1));
    QTabWidget* tabs = m_window->TEST_Tabs();
    if (verb == "window") {
        std::ostringstream out;
        out << "window " << m_window->windowTitle().toStdString() << '\t' << m_window->minimumWidth() << 'x'
            << m_window->minimumHeight() << '\t';
        for (int i = 0; i < tabs->count(); ++i)
            out << (i > 0 ? "," : "") << tabs->tabText(i).toStdString();
        // The current tab's index, then 1 or 0 for the Edit menu, which shows whether the tab
        // switch reached it.
        out << '\t' << tabs->currentIndex() << '\t' << (m_window->TEST_EditMenu()->isEnabled() ? 1 : 0) << '\t';
        const QList<QAction*> menus = m_window->menuBar()->actions();
        for (int i = 0; i < menus.size(); ++i)
            out << (i > 0 ? "," : "") << menus[i]->text().toStdString();
        return out.str();
    }
    if (verb == "tab-at") {
        bool ok = false;
        const int index = argument.toInt(&ok);
        // toInt gives 0 for text that is no number, so without ok such input would pass for the
        // first tab.
        if (!ok || index < 0 || index >= tabs->count())
            return "none";
        QTabBar* bar = tabs->tabBar();
        return at(bar->mapToGlobal(bar->tabRect(index).center()));
    }
    if (verb == "item-at") {
        const QStringList names = argument.split(QLatin1Char('\t'));
        DVAITreeView* view = m_window->TEST_TreeView();
        const QAbstractItemModel* model = view->model();
        if (names.size() != 2 || model == nullptr)
            return "none";
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex server = model->index(row, 0);
            const QModelIndex book = childNamed(model, server, names[0]);
            // The test of book matters: an invalid index passed as parent would make childNamed
            // search the top level instead.
            const QModelIndex sheet = book.isValid() ? childNamed(model, book, names[1]) : QModelIndex();
            if (!sheet.isValid())
                continue;
            // The order counts: an item under a collapsed parent has no visible rectangle, and
            // scrolling moves it, so expand and scroll come before measuring.
            view->expand(server);
            view->expand(book);
            view->scrollTo(sheet);
            return at(view->viewport()->mapToGlobal(view->visualRect(sheet).center()));
        }
        return "none";
    }
    if (verb == "menu-at") {
        QMenuBar* bar = m_window->menuBar();
        return at(bar->mapToGlobal(bar->actionGeometry(m_window->TEST_EditMenu()->menuAction()).center()));
    }
    if (verb == "action-at") {
        QMenu* menu = m_window->TEST_EditMenu();
        // The entries are on screen only while the menu is open, so a test clicks the menu-at
        // point first.
        if (!menu->isVisible())
            return "none";
        for (QAction* action : menu->actions())
            if (action->text() == argument)
                return at(menu->mapToGlobal(menu->actionGeometry(action).center()));
        return "none";
    }
    if (verb == "show-sheet") {
        const QStringList fields = argument.split(QLatin1Char('\t'));
        bool ok = false;
        // With a field count other than 3, toUInt is not called and ok stays false, so a wrong
        // count and a bad number both end in "none".
        const uint id = fields.size() == 3 ? fields[0].toUInt(&ok) : 0;
        if (!ok)
            return "none";
        m_window->SheetSelected_SLOT(id, fields[1], fields[2]);
        // Answered before the fetch is done; a test has to ask again with "view" to see the
        // result.
        return "posted";
    }
    if (verb == "sheet") {
        std::wstring workbook, worksheet;
        ClientDBSheet* sheet = m_window->TEST_Sheet();
        // The cells are a reference into the shared sheet, so the size is turned into text before
        // UnlockCells. This sheet can differ from what "view" reports, which is the window's own
        // copy.
        const SheetContent& cells = sheet->LockCells(workbook, worksheet);
        const std::string size = std::to_string(cells.rows) + "x" + std::to_string(cells.columns);
        sheet->UnlockCells();
        return "sheet " + QString::fromStdWString(workbook).toStdString() + '\t'
            + QString::fromStdWString(worksheet).toStdString() + '\t' + size;
    }
    if (verb == "view") {
        const QAbstractItemModel* model = m_window->TEST_SheetView()->model();
        const int rows = model ? model->rowCount() : 0;
        const int columns = model ? model->columnCount() : 0;
        std::string last;
        // Joins the last row, so a 3x2 sheet ending in a and b gives "view 3x2", a tab and "a,b".
        // The rows test keeps an empty model from being asked for row -1.
        for (int c = 0; rows > 0 && c < columns; ++c)
            last += (c > 0 ? "," : "") + model->data(model->index(rows - 1, c), Qt::DisplayRole).toString().toStdString();
        return "view " + std::to_string(rows) + "x" + std::to_string(columns) + '\t' + last;
    }
    if (verb == "log") {
        EWNormalLogPage* page = argument == QLatin1String("ailog")   ? m_window->TEST_AILog()
                                : argument == QLatin1String("adlog") ? m_window->TEST_ADLog()
                                                                      : nullptr;
        if (page == nullptr)
            return "none";
        const QString text = page->TextView()->toPlainText();
        // Counting newlines plus one would report one line for an empty page, hence the separate
        // answer.
        if (text.isEmpty())
            return "log 0";
        // Line count, first line and last line: "a\nb\nc" gives 3, a and c. With a single line the
        // last two fields are equal.
        return "log " + std::to_string(text.count(QLatin1Char('\n')) + 1) + '\t'
            + text.section(QLatin1Char('\n'), 0, 0).toStdString() + '\t'
            + text.section(QLatin1Char('\n'), -1).toStdString();
    }
    if (verb == "dialog") {
        // A modal box runs its own event loop, which still serves the notifier, so this can be
        // answered while the box is open.
        QWidget* modal = QApplication::activeModalWidget();
        return modal ? "dialog " + modal->windowTitle().toStdString() : std::string("dialog");
    }
    // Unknown verbs and empty lines get a reply too, so a test can pair replies with its lines in
    // order.
    return "bad " + verb;
}
