/*
 * A popup for finding a security by typing letters and digits. Keys reach the list view first,
 * which keeps the navigation keys and lets the rest rise to the dialog; there they extend
 * m_typedText, and refresh searches both tables and refills the list. m_rowIds runs parallel to
 * the list rows and turns a chosen row into a security id. A choice is stored in m_chosen,
 * optionally signalled, and closes the popup. Opening must go through show or exec, which clear
 * the previous choice.
 */
#include "DVKBGhost.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QStringListModel>

#include "AppPathConstants.h"
#include "DVIGenInfoHolder.h"
#include "GUIFunction.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"

namespace {

constexpr std::string_view LogTag = "DVKBGhost";

constexpr int GHOST_FONT_POINT_SIZE = 11;
const QRect LINE_EDIT_GEOMETRY(5, 25, 163, 20);
const QRect LIST_GEOMETRY(5, 49, 163, 174);
const QColor PLAIN_BACKGROUND(16, 24, 48);

// Limited to ASCII, so the later conversion to a single char loses nothing. Backspace and Enter
// may also carry a one-character text, but it lies outside these ranges and they go on to the key
// switch.
bool isTypedKey(const QString& text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0);
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace

DVKBListView::DVKBListView(QWidget* parent) : QListView(parent) {}

void DVKBListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        QListView::keyPressEvent(event);
        return;
    default:
        // Ignoring the key makes Qt offer it to the parent dialog. If the base class got it, the
        // view's own keyboard search would take the letters meant for the search text.
        event->ignore();
    }
}

DVKBGhost::DVKBGhost(std::wstring appDir, DVIGenInfoHolder* holder, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_model(new QStringListModel(this)),
      m_lineEdit(new QLineEdit(this)),
      m_listView(new DVKBListView(this)),
      m_holder(holder)
{
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(WIDTH, HEIGHT);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);

    const QString path = WStrToQStr(appDir + AppPathConstants::ResourceFolder
                                    + AppPathConstants::KeyBoardGhostPicture);
    QPixmap picture;
    // The load is tried only if the file exists, and its result counts too: a file that is no
    // readable picture also leads to the plain background.
    m_hasBackground = QFile::exists(path) && picture.load(path);
    QPalette palette = this->palette();
    if (m_hasBackground) {
        palette.setBrush(QPalette::Active, QPalette::Window, QBrush(picture));
        palette.setBrush(QPalette::Inactive, QPalette::Window, QBrush(picture));
    } else {
        ELLOG_WARN("Quick search background missing: " << path.toStdString());
        palette.setColor(QPalette::Window, PLAIN_BACKGROUND);
    }
    setPalette(palette);
    setAutoFillBackground(true);

    QFont font = this->font();
    font.setFamily(ViewConstants::ViewFontFamily());
    font.setPointSize(GHOST_FONT_POINT_SIZE);
    // The field just displays m_typedText. Without focus and read-only, it cannot take keys away
    // from the list or drift from that string.
    m_lineEdit->setReadOnly(true);
    m_lineEdit->setGeometry(LINE_EDIT_GEOMETRY);
    m_lineEdit->setFont(font);
    m_lineEdit->setFocusPolicy(Qt::NoFocus);
    m_listView->setGeometry(LIST_GEOMETRY);
    m_listView->setFont(font);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setModel(m_model);
    connect(m_listView, &QListView::activated, this, &DVKBGhost::SecuritySelected_SLOT);
    connect(m_listView, &QListView::doubleClicked, this, &DVKBGhost::SecuritySelected_SLOT);
}

DVKBGhost::~DVKBGhost() = default;

// With false a choice is still kept in m_chosen and the popup still closes; only the signal is
// left out.
void DVKBGhost::SetEmitSelection(bool emitSelection)
{
    m_emitSelection = emitSelection;
}

void DVKBGhost::Reset()
{
    m_typedText.clear();
    m_lineEdit->clear();
    // Shows the head of the first table before anything is typed. No search runs here; refresh
    // with an empty text would leave the list empty instead.
    m_firstRange = PositionRange{0, MAX_PART_ROWS - 1, 0};
    m_secondRange = PositionRange{};
    m_rowIds.clear();
    QStringList texts;
    m_firstRows = appendPart(m_firstRange, true, texts);
    install(texts);
}

void DVKBGhost::SetInputText(const std::string& text)
{
    m_typedText = text;
    refresh();
}

// Adds up to MAX_PART_ROWS rows and returns how many. Each row appends one text and one id, which
// keeps m_rowIds in step with the list. The first table shows the code, the second the spelling,
// but the id uses the code in both cases.
int DVKBGhost::appendPart(const PositionRange& range, bool firstTable, QStringList& texts)
{
    if (!m_holder || range.Empty())
        return 0;
    // The reference may be used only until the matching unlock below, so texts and ids are copied
    // out inside the loop. A return added in between would leave the table locked.
    const std::vector<GeneralInfo>& table =
        firstTable ? m_holder->LockTable1(__FILE__, __LINE__) : m_holder->LockTable2(__FILE__, __LINE__);
    // The range may come from an older build of the table: check it here.
    const int size = static_cast<int>(table.size());
    int rows = 0;
    // A range of 10 to 30 on a table of 25 entries stops after index 24, or earlier once
    // MAX_PART_ROWS is reached.
    for (int i = range.first; i <= range.last && i < size && rows < MAX_PART_ROWS; ++i, ++rows) {
        const GeneralInfo& info = table[static_cast<std::size_t>(i)];
        texts << StrToQStr(firstTable ? info.code : info.spell) + QStringLiteral("  ") + WStrToQStr(info.name);
        m_rowIds.emplace_back(static_cast<int>(info.market), info.code);
    }
    if (firstTable)
        m_holder->UnlockTable1(__FILE__, __LINE__);
    else
        m_holder->UnlockTable2(__FILE__, __LINE__);
    return rows;
}

void DVKBGhost::install(const QStringList& texts)
{
    m_model->setStringList(texts);
    if (texts.isEmpty())
        return;
    // Preselecting the first row lets Enter take the best-placed hit at once. An empty list has no
    // such row, hence the return above.
    const QModelIndex first = m_model->index(0);
    m_listView->setCurrentIndex(first);
}

void DVKBGhost::refresh()
{
    m_lineEdit->setText(QString::fromLatin1(m_typedText.c_str()));
    // Both ranges are emptied first, so when the search is skipped for an empty text or a missing
    // holder, no earlier hits come back.
    m_firstRange = PositionRange{};
    m_secondRange = PositionRange{};
    if (m_holder && !m_typedText.empty())
        m_holder->FindIndex(m_typedText, m_firstRange, m_secondRange);
    m_rowIds.clear();
    QStringList texts;
    // The order matters: rows of the first table come before those of the second, and m_firstRows
    // marks where the second part begins.
    m_firstRows = appendPart(m_firstRange, true, texts);
    appendPart(m_secondRange, false, texts);
    install(texts);
}

void DVKBGhost::SecuritySelected_SLOT(QModelIndex index)
{
    const int r = index.row();
    // An invalid index has row -1 and is dropped here, as is a row without an id.
    if (r < 0 || r >= static_cast<int>(m_rowIds.size()))
        return;
    // Stored before the signal, so a directly connected slot finds the choice in place; the popup
    // is hidden after the slot returns.
    m_chosen = m_rowIds[static_cast<std::size_t>(r)];
    if (m_emitSelection)
        emit SecuritySelected_SIGNAL(m_chosen);
    hide();
}

void DVKBGhost::prepareOpen()
{
    m_listView->setFocus(Qt::ActiveWindowFocusReason);
    m_listView->setFocusPolicy(Qt::StrongFocus);
    // Market 0 with an empty code means nothing chosen, so a popup dismissed without a choice does
    // not report the one from last time.
    m_chosen = SecurityID_t(0, std::string());
}

void DVKBGhost::show()
{
    prepareOpen();
    QWidget::show();
}

// Blocks until the dialog is hidden; the hide() in SecuritySelected_SLOT or in the key handling
// ends the loop.
int DVKBGhost::exec()
{
    prepareOpen();
    return QDialog::exec();
}

// Drops the typed text so the next search starts empty. QWidget::hide is not virtual, so a call
// through a base class pointer would skip this.
void DVKBGhost::hide()
{
    m_typedText.clear();
    QWidget::hide();
}

void DVKBGhost::mousePressEvent(QMouseEvent* event)
{
    if (CloseArea().contains(event->pos())) {
        hide();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Keeps the distance from the window corner to the pointer. With the frame at (300, 200)
        // and a press at (310, 215) the offset is (10, 15); dragging to (350, 265) then moves the
        // window to (340, 250).
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void DVKBGhost::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no single button, so the set of held buttons is tested instead.
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void DVKBGhost::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    const QString text = event->text();
    // Typed characters are handled before the switch, so no letter or digit falls into the default
    // branch, which closes the popup.
    if (isTypedKey(text)) {
        m_typedText += static_cast<char>(text.at(0).toLatin1());
        refresh();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        hide();
        return;
    case Qt::Key_Backspace:
        // Backspace on an empty text closes the popup; this also protects pop_back, which must not
        // be called on an empty string.
        if (m_typedText.empty()) {
            hide();
            return;
        }
        m_typedText.pop_back();
        refresh();
        return;
    default:
        hide();
        event->ignore();
        // A popup is a window of its own, so Qt would not pass the key on:
        // the owner (the main window) still gets it.
        if (QWidget* owner = parentWidget()) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                           static_cast<ushort>(event->count()));
            // sendEvent returns after the owner has handled the key, so a copy on the stack lives
            // long enough. The popup is already hidden by then.
            QCoreApplication::sendEvent(owner, &copy);
        }
    }
}
