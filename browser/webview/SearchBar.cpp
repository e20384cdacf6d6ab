/*
 * Slides a banner of search widgets in and out by moving it inside a bar whose height is fixed to
 * the visible part. A time line supplies the banner's vertical offset, from minus its height
 * (hidden) to 0 (fully shown), and frameChanged turns each offset into a position and a height.
 * showFind runs it forward; animateHide runs it backward and hides the bar at the end. Buttons,
 * Return and typing all lead to the subclass's findNext or findPrevious.
 */
#include "SearchBar.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QSpacerItem>
#include <QStyle>
#include <QTimeLine>
#include <QToolButton>

#include "GUIFunction.h"
#include "LineEdit.h"

namespace {

// The layout places widgets in the order of the calls, so that order is the banner's order from
// the leading edge.
template <typename Widget>
Widget* AddToBanner(QWidget* banner, QHBoxLayout* layout, const char* name)
{
    auto* widget = new Widget(banner);
    widget->setObjectName(QLatin1String(name));
    layout->addWidget(widget);
    return widget;
}

} // namespace

void Ui::SearchBanner::setupUi(QWidget* banner)
{
    if (banner->objectName().isEmpty())
        banner->setObjectName(QStringLiteral("SearchBanner"));
    banner->resize(405, 36);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(banner->sizePolicy().hasHeightForWidth());
    banner->setSizePolicy(policy);

    horizontalLayout = new QHBoxLayout(banner);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const int right = banner->style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, banner);
    horizontalLayout->setContentsMargins(12, 0, right, 0);

    horizontalSpacer = new QSpacerItem(26, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);

    searchInfo = AddToBanner<QLabel>(banner, horizontalLayout, "searchInfo");
    highlightAllButton = AddToBanner<QToolButton>(banner, horizontalLayout, "highlightAllButton");
    highlightAllButton->setCheckable(true);
    // An explicit hide lasts when the bar is shown, so the button appears only once something
    // shows it by name.
    highlightAllButton->hide();
    previousButton = AddToBanner<QToolButton>(banner, horizontalLayout, "previousButton");
    nextButton = AddToBanner<QToolButton>(banner, horizontalLayout, "nextButton");
    searchLineEdit = AddToBanner<SearchLineEdit>(banner, horizontalLayout, "searchLineEdit");
    doneButton = AddToBanner<QPushButton>(banner, horizontalLayout, "doneButton");

    // Needs the label and buttons to exist already, since it sets their texts through the
    // pointers.
    retranslateUi(banner);
    QMetaObject::connectSlotsByName(banner);
}

void Ui::SearchBanner::retranslateUi(QWidget*)
{
    searchInfo->setText(QString());
    highlightAllButton->setText(QCoreApplication::translate("SearchBanner", "Highlight All"));
    previousButton->setText(QStringLiteral("<"));
    nextButton->setText(QStringLiteral(">"));
    doneButton->setText(QCoreApplication::translate("SearchBanner", "Done"));
}

SearchBar::SearchBar(QWidget* parent) : QWidget(parent), m_timeLine(new QTimeLine(150, this))
{
    buildBanner();
    setMaximumHeight(0);
    // Starts in the fully hidden state: no height, and the banner just above the bar's top edge.
    m_banner->setGeometry(0, -m_banner->height(), m_banner->width(), m_banner->height());
    hide();

    connect(ui.nextButton, &QToolButton::clicked, this, &SearchBar::findNext);
    connect(ui.previousButton, &QToolButton::clicked, this, &SearchBar::findPrevious);
    connect(ui.searchLineEdit, &QLineEdit::returnPressed, this, &SearchBar::findNext);
    // textEdited reports only the user's typing, so clear() does not start a search.
    connect(ui.searchLineEdit, &QLineEdit::textEdited, this, &SearchBar::findNext);
    connect(ui.doneButton, &QPushButton::clicked, this, &SearchBar::animateHide);
    connect(m_timeLine, &QTimeLine::frameChanged, this, &SearchBar::frameChanged);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the bar only while the focus is in it or in one of its children; elsewhere in
    // the window the key keeps its meaning.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SearchBar::animateHide);
}

void SearchBar::buildBanner()
{
    m_banner = new QWidget(this);
    m_banner->setContentsMargins(0, 0, 0, 0);
    // Colours of its own, filled: on the terminal's black window the label's
    // dark text would not be seen.
    m_banner->setPalette(StandardPalette(m_banner));
    m_banner->setAutoFillBackground(true);
    ui.setupUi(m_banner);
    // Replaces the "<" and ">" set by setupUi with triangles, swapped in right-to-left layouts so
    // that "next" points along the reading direction.
    const bool leftToRight = m_banner->layoutDirection() == Qt::LeftToRight;
    const QString left(QChar(0x25C0));
    const QString right(QChar(0x25B6));
    ui.previousButton->setText(leftToRight ? left : right);
    ui.nextButton->setText(leftToRight ? right : left);
    ui.searchInfo->setText(QString());
    setMinimumWidth(m_banner->minimumWidth());
    setMaximumWidth(m_banner->maximumWidth());
    setMinimumHeight(m_banner->minimumHeight());
}

void SearchBar::setSearchObject(QObject* object) { m_searchObject = object; }

QObject* SearchBar::searchObject() const { return m_searchObject; }

void SearchBar::showFind()
{
    if (!isVisible()) {
        show();
        // A banner 36 high runs from -36 to 0. The range is set at each showing because the
        // banner's height may have changed.
        m_timeLine->setFrameRange(-m_banner->height(), 0);
        m_timeLine->setDirection(QTimeLine::Forward);
        // Removes the hide connected by an earlier animateHide; left in place, it would hide the
        // bar as soon as the slide-in finished.
        disconnect(m_timeLine, &QTimeLine::finished, this, &QWidget::hide);
        m_timeLine->start();
    } else if (m_timeLine->state() == QTimeLine::Running && m_timeLine->direction() == QTimeLine::Backward) {
        // Asked for again while sliding out: slide back in from where it is
        // and keep the bar.
        disconnect(m_timeLine, &QTimeLine::finished, this, &QWidget::hide);
        m_timeLine->setDirection(QTimeLine::Forward);
    }
    // Also done when the bar is already open, so asking again returns to the field with the old
    // term selected and typing replaces it.
    ui.searchLineEdit->setFocus();
    ui.searchLineEdit->selectAll();
}

void SearchBar::animateHide()
{
    m_timeLine->setDirection(QTimeLine::Backward);
    m_timeLine->start();
    // Unique, so repeated calls leave one connection and the single disconnect in showFind matches
    // it.
    connect(m_timeLine, &QTimeLine::finished, this, &QWidget::hide, Qt::UniqueConnection);
}

void SearchBar::clear() { ui.searchLineEdit->clear(); }

void SearchBar::frameChanged(int frame)
{
    if (!m_banner)
        return;
    m_banner->move(0, frame);
    // For a banner 36 high, frame -10 leaves 26 pixels visible. Minimum and maximum are both set,
    // so a surrounding layout must give the bar exactly that height.
    const int height = std::max(0, m_banner->pos().y() + m_banner->height());
    setMinimumHeight(height);
    setMaximumHeight(height);
}

void SearchBar::resizeEvent(QResizeEvent* event)
{
    // No layout manages the banner, so its width follows the bar here. Its height is left alone,
    // because the bar's own height shrinks during the slide.
    if (event->size().width() != m_banner->width())
        m_banner->resize(event->size().width(), m_banner->height());
    QWidget::resizeEvent(event);
}
