/*
 * Keeps a list of painted buttons and the one that is current. A mouse press is offered to the
 * buttons in turn; a button's Clicked_SIGNAL leads through ItemPressed_SLOT to SetCurrentIndex,
 * which moves the selection and emits ItemChanged_SIGNAL. Relayout is left to the derived class,
 * which gives each button its rectangle, and paintEvent asks the buttons to paint themselves.
 */
#include "DVItemButtonGroup.h"

#include <iterator>

#include <QMouseEvent>
#include <QPainter>

#include "DVWidgetBase.h"
#include "QuoteViewStyles.h"

namespace {

constexpr int F10_TEXT_POINT_SIZE = 12;
constexpr int F10_ITEM_HEIGHT = 27;
constexpr int F10_ITEM_WIDTH = 75;
constexpr int F10_MARGIN = 2;

} // namespace

DVItemButtonGroup::DVItemButtonGroup(QWidget* parent) : DVDynPage(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

DVItemButtonGroup::~DVItemButtonGroup()
{
    // In a destructor this virtual call runs this class's own Clear, not an override.
    Clear();
}

DVItemButton* DVItemButtonGroup::newButton(const QString& text)
{
    auto* button = new DVItemButton(text, this);
    button->SetMinSize(m_itemWidth, m_verticalMargin);
    connect(button, &DVItemButton::Clicked_SIGNAL, this, &DVItemButtonGroup::ItemPressed_SLOT);
    return button;
}

void DVItemButtonGroup::AddItem(const QString& text)
{
    DVItemButton* button = newButton(text);
    m_items.push_back(button);
    if (m_items.size() == 1) {
        m_current = button;
        button->SetSelected(true);
    }
}

void DVItemButtonGroup::RemoveItemAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    RemoveItem(*std::next(m_items.begin(), index));
}

void DVItemButtonGroup::RemoveItem(DVItemButton* item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    // Taken off the list before the delete, so the list does not hold a dead pointer.
    m_items.erase(it);
    const bool wasCurrent = item == m_current;
    delete item;
    if (m_items.empty()) {
        m_current = nullptr;
        return;
    }
    if (wasCurrent) {
        m_current = m_items.front();
        m_current->SetSelected(true);
        emit ItemChanged_SIGNAL(0);
    }
}

void DVItemButtonGroup::SetItems(const std::list<QString>& texts)
{
    Clear();
    for (const QString& text : texts)
        m_items.push_back(newButton(text));
    // Runs for an empty list too, so the bar takes its height without items.
    Relayout();
    if (!m_items.empty()) {
        m_current = m_items.front();
        m_current->SetSelected(true);
    }
}

void DVItemButtonGroup::Clear()
{
    for (DVItemButton* item : m_items)
        delete item;
    m_items.clear();
    m_current = nullptr;
}

int DVItemButtonGroup::IndexOf(const DVItemButton* item) const
{
    int index = 0;
    for (const DVItemButton* i : m_items) {
        if (i == item)
            return index;
        ++index;
    }
    return -1;
}

void DVItemButtonGroup::SetCurrentIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    DVItemButton* item = *std::next(m_items.begin(), index);
    // Choosing the current item again emits nothing, so listeners hear of real changes only.
    if (item == m_current)
        return;
    if (m_current)
        m_current->SetSelected(false);
    m_current = item;
    item->SetSelected(true);
    update();
    // Emitted last, when CurrentItem already returns the new item.
    emit ItemChanged_SIGNAL(static_cast<uint>(index));
}

void DVItemButtonGroup::ItemPressed_SLOT(DVItemButton* pBu)
{
    const int index = IndexOf(pBu);
    if (index >= 0)
        SetCurrentIndex(index);
}

void DVItemButtonGroup::paintEvent(QPaintEvent*)
{
    for (DVItemButton* item : m_items)
        item->Paint();
}

void DVItemButtonGroup::resizeEvent(QResizeEvent*)
{
    Relayout();
}

void DVItemButtonGroup::mousePressEvent(QMouseEvent* event)
{
    for (DVItemButton* item : m_items)
        if (item->Press(event))
            break;
}

DVF10ItemButtonGroup::DVF10ItemButtonGroup(QWidget* parent) : DVItemButtonGroup(parent)
{
    // The base leaves these sizes at 0. They must be set before a button is made, since newButton
    // passes them on.
    m_textPointSize = F10_TEXT_POINT_SIZE;
    m_itemHeight = F10_ITEM_HEIGHT;
    m_itemWidth = F10_ITEM_WIDTH;
    m_verticalMargin = F10_MARGIN;
}

// Uses one centred row if the items fit, else two. Ten items of 75 in a width of 800 take one row
// from x = 25; in a width of 600 eight go in the first row and two in the second.
void DVF10ItemButtonGroup::Relayout()
{
    const int w = frameGeometry().width();
    const int n = static_cast<int>(m_items.size());
    // Nothing to place: one row's height, and no division by the count.
    if (n == 0 || m_itemWidth < w / static_cast<double>(n)) {
        // The height change can bring a resize event and so a nested Relayout. At the same width
        // that call sets the same height, which ends the recursion.
        setFixedHeight(m_itemHeight + m_verticalMargin);
        const int x0 = (w - n * m_itemWidth) / 2;
        int i = 0;
        for (DVItemButton* item : m_items)
            item->SetRect(QRectF(x0 + i++ * m_itemWidth, 0, m_itemWidth, m_itemHeight));
        return;
    }
    setFixedHeight(m_verticalMargin + 2 * m_itemHeight);
    // Items per row. Items from 2 * k on get an empty rectangle; in a bar narrower than one item k
    // is 0 and that applies to all of them.
    const int k = w / m_itemWidth;
    const int x0 = (w - k * m_itemWidth) / 2;
    int i = 0;
    for (DVItemButton* item : m_items) {
        if (i < k)
            item->SetRect(QRectF(x0 + i * m_itemWidth, 0, m_itemWidth, m_itemHeight));
        else if (i < 2 * k)
            item->SetRect(QRectF(x0 + (i - k) * m_itemWidth, m_itemHeight, m_itemWidth, m_itemHeight));
        else
            item->SetRect(QRectF());
        ++i;
    }
}

void DVF10ItemButtonGroup::paintEvent(QPaintEvent* event)
{
    if (!m_items.empty()) {
        DVItemButtonGroup::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(ViewConstants::NeutralColour());
    painter.setFont(ViewConstants::NoItemsFont());
    painter.drawText(QRect(0, 0, contentsRect().width(), contentsRect().height()), Qt::AlignVCenter | Qt::AlignHCenter,
                     tr("No F10 material"));
}
