#pragma once
// The keyboard quick search: a small frameless popup in which the user types
// the start of a code or of a name's initials and picks the security from the
// matches (codes first, then initials, at most 200 of each). Every refresh
// reads the shown texts from the holder's tables under their read locks and
// keeps each row's identifier, so a holder refilled meanwhile cannot make the
// list and the choice disagree. Threads: GUI thread only.

#include <string>
#include <vector>

#include <QDialog>
#include <QListView>
#include <QPoint>
#include <QRect>

#include "GeneralInfo.h"
#include "KBQuickSearch.h"
#include "QuoteListRow.h"
#include "SecurityID_t.h"

class DVIGenInfoHolder;
class QLineEdit;
class QStringListModel;

// Moves through the list and activates; every other key goes to the popup.
class DVKBListView final : public QListView
{
public:
    explicit DVKBListView(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DVKBGhost : public QDialog, public KBQuickSearch
{
    Q_OBJECT

public:
    static constexpr int MAX_PART_ROWS = 200;
    static constexpr int WIDTH = 173;
    static constexpr int HEIGHT = 228;

    // The holder is not owned and outlives the popup. The background is
    // appDir + "/resource/KeyBoardGhost.bmp"; without it, a plain dark one.
    DVKBGhost(std::wstring appDir, DVIGenInfoHolder* holder, QWidget* parent);
    ~DVKBGhost() override;

    void SetEmitSelection(bool emitSelection);
    // Empty text, the first 200 codes shown.
    void Reset();
    void SetInputText(const std::string& text) override;
    SecurityID_t Selected() const override { return m_chosen; }
    // The widget to place, for a caller that holds the popup by interface.
    QWidget* Widget() override { return this; }
    int Exec() override { return exec(); }

    // For tests.
    QLineEdit* LineEdit() const { return m_lineEdit; }
    DVKBListView* ListView() const { return m_listView; }
    QStringListModel* Model() const { return m_model; }
    const std::vector<SecurityID_t>& RowIds() const { return m_rowIds; }
    int FirstPartRows() const { return m_firstRows; }
    std::string TypedText() const { return m_typedText; }
    bool HasBackground() const { return m_hasBackground; }
    static QRect CloseArea() { return QRect(158, 11, 6, 6); }

signals:
    void SecuritySelected_SIGNAL(SecurityID_s id);

public slots:
    void SecuritySelected_SLOT(QModelIndex index);
    void show();
    int exec() override;
    void hide();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void prepareOpen();
    void refresh();
    // Appends at most 200 rows of the range from table 1 (code) or 2 (initials).
    int appendPart(const PositionRange& range, bool firstTable, QStringList& texts);
    void install(const QStringList& texts);

    QStringListModel* m_model;
    QLineEdit* m_lineEdit;
    DVKBListView* m_listView;
    QPoint m_dragOffset;
    PositionRange m_firstRange;
    PositionRange m_secondRange;
    std::string m_typedText;
    SecurityID_t m_chosen;
    DVIGenInfoHolder* m_holder;
    bool m_emitSelection = true;
    bool m_hasBackground = false;
    std::vector<SecurityID_t> m_rowIds;
    int m_firstRows = 0;
};
