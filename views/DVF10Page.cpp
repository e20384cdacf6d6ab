/*
 * Shows the F10 texts of one security, with a bar of item buttons above a read-only text area.
 * SetSecurity reads the list the security already holds, or posts a request for it when that is
 * empty. The answers come back through F10ListNotify and F10ItemNotify, which carry no data: they
 * read the security again and emit ContentChange_SIGNAL, whose slot fills the text area. A pressed
 * button follows the same path, but asks only when its text is not there yet.
 */
#include "DVF10Page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSplitter>
#include <QTextEdit>

#include "DVSecurity.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"
#include "StockPayloadPools.h"

namespace {

constexpr std::string_view LogTag = "DVF10Page";

constexpr int TEXT_POINT_SIZE = 11;

} // namespace

DVF10Page::DVF10Page(ELThread* loop, std::unique_ptr<F10ItemButtonsAccess> buttons, QWidget* parent)
    : DVDynPage(parent),
      m_loop(loop),
      m_splitter(new QSplitter(Qt::Vertical, this)),
      m_textArea(new QTextEdit(m_splitter)),
      m_buttons(std::move(buttons))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    m_splitter->setFrameStyle(0);
    m_splitter->setHandleWidth(1);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->setAutoFillBackground(true);
    // Keeps a drag of the handle from shrinking the bar or the text to nothing.
    m_splitter->setChildrenCollapsible(false);
    // The text area is already in the splitter, so index 0 puts the bar above it. The splitter
    // also becomes the bar's parent and deletes it.
    m_splitter->insertWidget(0, m_buttons->Widget());

    QFont font = m_textArea->font();
    font.setFamily(ViewConstants::ViewFontFamily());
    font.setPointSize(TEXT_POINT_SIZE);
    m_textArea->setFont(font);
    QPalette palette = m_textArea->palette();
    palette.setColor(QPalette::Text, QColor(255, 255, 0, 255));
    palette.setColor(QPalette::Base, QColor(0, 0, 0, 255));
    m_textArea->setPalette(palette);
    // Plain text only: markup from the server could make Qt load local files.
    m_textArea->setAcceptRichText(false);
    m_textArea->setReadOnly(true);
    // Set after setReadOnly, which changes these flags itself; the text can still be selected and
    // copied.
    m_textArea->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_buttons->SetChosenCallback([this](unsigned index) { F10ItemChanged_SLOT(index); });
    connect(this, &DVF10Page::ContentChange_SIGNAL, this, &DVF10Page::ContentChange_SLOT);
}

DVF10Page::~DVF10Page()
{
    ELLOG_DEBUG("DVF10Page destructed!");
}

// A button is resolved in two steps, from position to item number and from number to item. Items
// numbered 7 and 3 give positions 0 and 1, so pressing the second button finds 7 nowhere and 3 at
// once. If two items share a number, the later one answers for both buttons.
void DVF10Page::buildItems()
{
    m_itemMap.clear();
    m_indexMap.clear();
    std::list<QString> titles;
    unsigned i = 0;
    for (const F10Item& item : m_items) {
        titles.push_back(WStrToQStr(item.title));
        m_indexMap[i++] = item.index;
        m_itemMap[item.index] = item;
    }
    m_currentItem = m_items.empty() ? F10Item() : m_items.front();
    m_buttons->SetItems(titles);
}

// The text is empty when the security has none for the current item; the callers decide whether to
// ask for it.
void DVF10Page::readText()
{
    m_text = m_security ? m_security->GetF10Text(m_currentItem) : std::wstring();
}

void DVF10Page::postItemRequest()
{
    // Tested before Acquire, so no payload is taken from the pool without being posted.
    if (!m_loop || !m_security)
        return;
    F10ItemRequest* request = F10ItemRequestPool().Acquire();
    request->id = m_security->GetSecurityID();
    request->item = m_currentItem;
    m_loop->PostMessage(FILLER_F10_ITEM, 0, request);
}

// Carries the identifier alone, without an item, and so serves for a missing list as well as a
// missing text.
void DVF10Page::postFuturesRequest()
{
    if (!m_loop || !m_security)
        return;
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = m_security->GetSecurityID();
    m_loop->PostMessage(FUR_FILLER_F10, 0, id);
}

void DVF10Page::SetSecurity(DVSecurity* security)
{
    // The same identifier keeps the chosen item and its text instead of going back to the first
    // one.
    if (m_security && security && m_security->GetSecurityID() == security->GetSecurityID())
        return;
    m_security = security;
    // Everything of the previous security goes before any return below, so its text is not left
    // showing while an answer is awaited or when the new security is null.
    m_buttons->Clear();
    m_textArea->setPlainText(QString());
    m_items.clear();
    m_itemMap.clear();
    m_indexMap.clear();
    m_currentItem = F10Item();
    m_text.clear();
    if (!m_security)
        return;
    m_security->GetF10Items(m_items);
    if (m_items.empty()) {
        if (!m_loop)
            return;
        if (m_security->IsFuturesKind()) {
            postFuturesRequest();
        } else {
            SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
            *id = m_security->GetSecurityID();
            m_loop->PostMessage(FILLER_F10_LIST, 0, id);
        }
        return;
    }
    buildItems();
    readText();
    emit ContentChange_SIGNAL();
}

void DVF10Page::F10ListNotify()
{
    if (!m_security)
        return;
    // A list already held is not rebuilt, as buildItems would move the reader back to the first
    // item.
    if (m_items.empty()) {
        m_itemMap.clear();
        m_indexMap.clear();
        m_security->GetF10Items(m_items);
        if (m_items.empty()) {
            ELLOG_WARN("F10 list is empty!");
        } else {
            buildItems();
            // A futures contract's one item comes with its text; the stock
            // loop is never asked for a futures identifier.
            if (!m_security->IsFuturesKind())
                postItemRequest();
        }
    }
    readText();
    emit ContentChange_SIGNAL();
}

void DVF10Page::F10ItemNotify()
{
    if (!m_security)
        return;
    // Builds a list that is still missing, but unlike F10ListNotify posts no request.
    if (m_items.empty()) {
        m_security->GetF10Items(m_items);
        if (m_items.empty())
            ELLOG_WARN("F10 list is empty!");
        else
            buildItems();
    }
    // Reads the item current now, not the one that was asked for: after a quick second press, an
    // answer for the first item does not bring back its text.
    readText();
    emit ContentChange_SIGNAL();
}

void DVF10Page::F10ItemChanged_SLOT(uint index)
{
    if (!m_security)
        return;
    const auto number = m_indexMap.find(index);
    if (number == m_indexMap.end())
        return;
    const auto item = m_itemMap.find(number->second);
    if (item == m_itemMap.end())
        return;
    m_currentItem = item->second;
    readText();
    // A text already held is shown at once. Otherwise the previous text stays on screen until a
    // notify arrives.
    if (!m_text.empty()) {
        ContentChange_SLOT();
        return;
    }
    if (m_security->IsFuturesKind())
        postFuturesRequest();
    else
        postItemRequest();
}

void DVF10Page::ContentChange_SLOT()
{
    m_textArea->setPlainText(WStrToQStr(m_text));
    if (QWidget* buttons = m_buttons->Widget())
        buttons->update();
    update();
}

void DVF10Page::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The page does not hide itself; it takes the key and leaves the reaction to whoever receives
    // the signal.
    if (isVisible() && (key == Qt::Key_Escape || key == Qt::Key_F5 || key == Qt::Key_F10)) {
        event->accept();
        emit Escape_SIGNAL();
        return;
    }
    event->ignore();
}
