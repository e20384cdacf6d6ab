#pragma once
// The spreadsheet host's window over the application model: the menu bar the
// command bars describe (kept in step as the add-in changes its controls),
// a tab per worksheet of the active workbook with an editable grid, a menu of
// the open workbooks, and File (new, open, save, close). It follows the model
// by its application events and by a short poll for what has no event
// (controls, renames, closed workbooks). Application thread only.

#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include "SheetModel.h"

class QAction;
class QMenu;
class QMessageBox;
class QTabWidget;

namespace sheethost {

class SheetGridModel;
class WindowEvents;

class SheetHostWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit SheetHostWindow(sheetapp::Ref<sheetapp::Application> app, QWidget* parent = nullptr);
    ~SheetHostWindow() override;

    // Reads workbooks, sheets and controls again and shows what changed.
    void refresh();

    // For the tests: the grid of the tab showing this sheet of the active
    // workbook, or null.
    SheetGridModel* gridOf(const std::wstring& sheet) const;
    // The middle of a cell (1-based) of that sheet's tab in the window's own
    // coordinates, the tab shown and the cell scrolled into view; false when
    // the active workbook has no such tab.
    bool CellPlace(const std::wstring& sheet, int row, int column, QPoint* place);

    // Opens the workbook file, or says in a box why not (the reader's reason
    // in the user's words). File > Open after its dialog.
    void OpenFile(const QString& path);
    // A workbook reader's or the office's reason (English, as the readers
    // give it) in the catalogue's words; one it does not know as it is.
    static QString ReasonText(const std::string& why);

    // Closes the window without asking about unsaved changes (SIGTERM: nobody
    // to ask; the host keeps them beside their files); a question already
    // open goes.
    void CloseUnasked();

signals:
    // The window closed (its close box, File > Exit once every workbook the
    // user changed was saved or its changes dropped, or CloseUnasked).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowEvents;
    void onEvent(sheetapp::DispatchId id, const std::vector<sheetapp::Variant>& args);
    void scheduleRefresh();

    void syncWorkbooks();
    void syncTabs();
    void syncMenus();
    void buildControls(sheetapp::CommandBarControls* controls, QMenu* into);
    void updateControls();

    void newWorkbook();
    void openWorkbook();
    void saveWorkbook(bool askName);
    // Saves it (asking for a name when it has none or askName); false when
    // not saved.
    bool saveBook(sheetapp::Workbook* book, bool askName);
    // For each workbook the user changed: save, drop the changes, or cancel
    // (false: the window stays).
    bool askToSaveChanges();
    void closeWorkbook();
    void tabChosen(int index);
    void showError(const QString& title, const QString& text);

    sheetapp::Ref<sheetapp::Application> m_app;
    sheetapp::Ref<WindowEvents> m_events;
    sheetapp::Ref<sheetapp::ConnectionPoint> m_point;
    sheetapp::ConnectionCookie m_cookie = sheetapp::COOKIE_NONE;

    QTabWidget* m_tabs = nullptr;
    QMenu* m_workbooksMenu = nullptr;
    bool m_refreshQueued = false;
    bool m_ask = true;          // a close asks about the user's changes
    bool m_asking = false;      // while that question is open
    QPointer<QMessageBox> m_question;
    bool m_syncingTabs = false;

    // What is shown: the workbooks' names with the active one, the active
    // workbook's worksheet names, and the command bar's shape.
    bool m_booksShown = false;
    QStringList m_books;
    QString m_activeBook;
    QString m_tabsBook;
    QStringList m_sheets;
    QString m_controlShape;

    // One shown control: the model's control and its action on the menu bar
    // or in a menu.
    struct ShownControl {
        sheetapp::Ref<sheetapp::CommandBarControl> control;
        QPointer<QAction> action;
    };
    std::vector<ShownControl> m_controls;
    std::vector<QPointer<QAction>> m_controlRoots;   // the menu bar's own entries for them
};

} // namespace sheethost
