// The top tab row's look on the offscreen platform: the palette and font as a
// table, tab shapes and labels drawn by the style onto an image, the tab
// buttons' rectangles against Qt's own placement, the tool bar's fill, and the
// anchor button's size, images and presses.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionTab>
#include <QTest>
#include <QToolBar>

#include "DVTopTab.h"
#include "DVTopTabBarStyle.h"
#include "TabAnchorButton.h"
#include "TabBar.h"
#include "TopTabProbes.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace DVTopTab_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

TEST(DVTopTabBarStyle, PaletteAndFont)
{
    struct Row
    {
        const char* name;
        QColor colour;
        QColor expected;
    };
    const Row rows[] = {
        {"TopTabNormalFill", TopTabNormalFill, QColor(0, 0, 0)},
        {"TopTabNormalPen", TopTabNormalPen, QColor(0, 255, 255)},
        {"TopTabSelectedFill", TopTabSelectedFill, QColor(230, 230, 230)},
        {"TopTabSelectedPen", TopTabSelectedPen, QColor(255, 60, 60)},
        {"tool bar fill", TopTabToolBarFill(), QColor(236, 233, 216)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.colour, row.expected) << row.name;
        // QColor's == already compares alpha; this separate check tells a wrong alpha from a wrong
        // hue in the output.
        EXPECT_EQ(row.colour.alpha(), 255) << row.name;
    }
    const QFont font = TopTabFont();
    EXPECT_EQ(font.family(), QStringLiteral("宋体"));
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic());
    // QFont::family() gives back the name that was asked for, whatever is installed. QFontInfo
    // reports the face Qt matched, so this line shows where the request really ends.
    EXPECT_EQ(QFontInfo(font).family(), WidgetTestSupport::SimSunFace());
}

// One tab drawn by the style onto a grey image.
QImage DrawTab(const QString& text, bool selected, QStyle::ControlElement element = QStyle::CE_TabBarTab)
{
    DVTopTabBarStyle style;
    QImage image(200, 30, QImage::Format_RGB32);
    // Grey is neither a fill nor a frame colour of the tabs, so a pixel that is still (100, 100,
    // 100) after drawing was not painted by the style.
    image.fill(QColor(100, 100, 100));
    QStyleOptionTab option;
    option.rect = QRect(0, 0, 200, 30);
    option.text = text;
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QPainter painter(&image);
    style.drawControl(element, &option, &painter);
    return image;
}

TEST(DVTopTabBarStyle, ShapesFillAndFrame)
{
    struct Row
    {
        bool selected;
        QColor fill;
        QColor frame;
    };
    for (const Row& row : {Row{true, QColor(230, 230, 230), QColor(255, 60, 60)},
                           Row{false, QColor(0, 0, 0), QColor(0, 255, 255)}}) {
        const QImage image = DrawTab(QString(), row.selected, QStyle::CE_TabBarTabShape);
        EXPECT_EQ(PixelAt(image, 100, 15), row.fill) << row.selected;
        EXPECT_EQ(PixelAt(image, 100, 0), row.frame) << "top";
        EXPECT_EQ(PixelAt(image, 0, 15), row.frame) << "left";
        EXPECT_EQ(PixelAt(image, 199, 15), row.frame) << "right";
        // The shape ends one pixel above the option's bottom.
        EXPECT_EQ(PixelAt(image, 100, 28), row.selected ? row.fill : row.frame) << "bottom edge";
        EXPECT_EQ(PixelAt(image, 100, 29), QColor(100, 100, 100)) << "below the shape";
    }
}

// Text pixels in the columns [from, to), inside the frame.
int InkIn(const QImage& image, int from, int to, bool selected)
{
    // Rows 1 to 26 leave out the frame at row 0 and the bottom line at row 28. The column range is
    // half open: (184, 199) looks at columns 184 to 198 and so misses the right frame at 199.
    return TopTabProbes::InkIn(image, QRect(from, 1, to - from, 26), selected);
}

TEST(DVTopTabBarStyle, LabelsCentredAndClippedBeforeTheAnchor)
{
    for (bool selected : {true, false}) {
        const QImage shortText = DrawTab(QStringLiteral("股票"), selected);
        // Centred in the 184 pixels left of the anchor's room.
        EXPECT_EQ(InkIn(shortText, 1, 70, selected), 0);
        EXPECT_GT(InkIn(shortText, 75, 110, selected), 0);
        EXPECT_EQ(InkIn(shortText, 120, 199, selected), 0);

        // Centring alone would let a title this long overflow on both sides, so the label also
        // needs clipping at column 184, where the anchor's 16 pixels begin.
        const QImage longText = DrawTab(QStringLiteral("一个很长很长很长很长很长很长很长很长很长的网页标题"), selected);
        EXPECT_GT(InkIn(longText, 170, 184, selected), 0) << "the text runs up to the anchor";
        EXPECT_EQ(InkIn(longText, 184, 199, selected), 0) << "and stops there";
    }
}

TEST(DVTopTabBarStyle, ToolBarFilled)
{
    QToolBar bar;
    DVTopTabBarStyle style;
    bar.setStyle(&style);
    bar.addAction(QStringLiteral("A"));
    bar.resize(200, 30);
    const QImage image = bar.grab().toImage();
    // The only action sits at the left end of the bar, so column 150 shows the bar's own
    // background and not a tool button.
    EXPECT_EQ(PixelAt(image, 150, 15), QColor(236, 233, 216));
}

// The anchors sit 2 pixels from the tab's edge where Qt keeps half the tab's
// spacing; everything else is Qt's placement.
TEST(DVTopTabBarStyle, TabButtonRectsPadTwoPixels)
{
    DVTopTabBarStyle style;
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);
    // This repeats Qt's rule for the gap beside a tab button: half of PM_TabBarTabHSpace, but at
    // least 4. With a metric of 24, for example, Qt keeps 12 pixels, and a padding of 2 makes
    // delta 10, the distance our button lies nearer to the edge.
    const int qtPadding = std::max(windows->pixelMetric(QStyle::PM_TabBarTabHSpace) / 2, 4);
    const int delta = qtPadding - DVTopTabBarStyle::BUTTON_PADDING;

    struct Row
    {
        QTabBar::Shape shape;
        Qt::LayoutDirection direction;
        QStyle::SubElement element;
        bool selected;
        QPoint move; // of our rectangle against Qt's
    };
    const auto L = QStyle::SE_TabBarTabLeftButton;
    const auto R = QStyle::SE_TabBarTabRightButton;
    // The sign of a move follows the edge the button belongs to. Left to right, R moves right and
    // L moves left; right to left swaps them. West and East tabs stand upright, so the move is in
    // y: down for West L and East R, up for West R and East L.
    const Row rows[] = {
        {QTabBar::RoundedNorth, Qt::LeftToRight, R, false, {delta, 0}},
        {QTabBar::RoundedNorth, Qt::LeftToRight, R, true, {delta, 0}},
        {QTabBar::RoundedNorth, Qt::LeftToRight, L, false, {-delta, 0}},
        {QTabBar::RoundedNorth, Qt::RightToLeft, R, false, {-delta, 0}},
        {QTabBar::RoundedNorth, Qt::RightToLeft, L, true, {delta, 0}},
        {QTabBar::TriangularSouth, Qt::LeftToRight, R, true, {delta, 0}},
        {QTabBar::RoundedWest, Qt::LeftToRight, L, false, {0, delta}},
        {QTabBar::RoundedWest, Qt::LeftToRight, R, false, {0, -delta}},
        {QTabBar::RoundedEast, Qt::LeftToRight, R, true, {0, delta}},
        {QTabBar::TriangularEast, Qt::LeftToRight, L, false, {0, -delta}},
    };
    for (const Row& row : rows) {
        QStyleOptionTab option;
        option.shape = row.shape;
        option.direction = row.direction;
        // The tab starts at x = 40 and the two buttons differ in size, so a rectangle computed
        // from 0 or with the other button's size does not match.
        option.rect = QRect(40, 0, 120, 26);
        option.leftButtonSize = QSize(16, 16);
        option.rightButtonSize = QSize(14, 12);
        option.state = QStyle::State_Enabled | (row.selected ? QStyle::State_Selected : QStyle::State_None);
        const QRect ours = style.subElementRect(row.element, &option);
        const QRect qt = windows->subElementRect(row.element, &option);
        EXPECT_EQ(ours, qt.translated(row.move)) << row.shape << " " << row.direction << " " << row.element;
        EXPECT_EQ(ours.size(), row.element == L ? QSize(16, 16) : QSize(14, 12));
    }
    // The right anchor of a top tab leaves 2 pixels free before the tab's
    // right edge, mirrored right to left; the tab's shift moves it down.
    QStyleOptionTab option;
    option.rect = QRect(40, 0, 120, 26);
    option.rightButtonSize = QSize(16, 16);
    const int shift = style.pixelMetric(QStyle::PM_TabBarTabShiftVertical, &option);
    // QRect::right() is 40 + 120 - 1 = 159, so the 16 pixel button covers columns 141 to 156. The
    // + 1 rounds an odd leftover height up: a shift of 1 gives (26 + 1 - 16 + 1) / 2 = 6, where
    // plain division gives 5.
    EXPECT_EQ(style.subElementRect(R, &option), QRect(159 - 2 - 16, (26 + shift - 16 + 1) / 2, 16, 16));
    option.direction = Qt::RightToLeft;
    // Mirroring columns 141 to 156 inside the tab's 40 to 159 gives 43 to 58, hence the extra 1.
    EXPECT_EQ(style.subElementRect(R, &option).left(), 40 + 2 + 1);
    // Other elements and options are the Windows style's.
    QStyleOption plain;
    plain.rect = option.rect;
    EXPECT_EQ(style.subElementRect(R, &plain), windows->subElementRect(R, &plain));
    EXPECT_EQ(style.subElementRect(QStyle::SE_TabBarTabText, &option),
              windows->subElementRect(QStyle::SE_TabBarTabText, &option));
}

TEST(TabAnchorButton, SizeImagesAndNoClicks)
{
    QTabBar bar;
    bar.addTab(QStringLiteral("A"));
    bar.addTab(QStringLiteral("B"));
    // The bar is the buttons' parent and deletes them. The side is asked of the style because the
    // close button's place differs between platforms.
    auto* first = new TabAnchorButton(&bar);
    auto* second = new TabAnchorButton(&bar);
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar.style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, &bar));
    bar.setTabButton(0, side, first);
    bar.setTabButton(1, side, second);

    const QSize close(first->style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, first),
                      first->style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, first));
    EXPECT_EQ(first->sizeHint(), close);
    EXPECT_EQ(first->minimumSizeHint(), close);
    EXPECT_EQ(first->size(), close);
    EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(first->toolTip(), QStringLiteral("Anchor Tab"));

    EXPECT_TRUE(first->ShowsSelected());
    EXPECT_FALSE(second->ShowsSelected());
    const QImage selected = first->grab().toImage();
    const QImage notSelected = second->grab().toImage();
    // Each image is tested for its own colour and for the absence of the other's, so swapped
    // images or one image used twice are caught.
    EXPECT_TRUE(HasPixel(selected, selected.rect(), QColor(20, 70, 180)));
    EXPECT_FALSE(HasPixel(selected, selected.rect(), QColor(128, 128, 128)));
    EXPECT_TRUE(HasPixel(notSelected, notSelected.rect(), QColor(128, 128, 128)));
    EXPECT_FALSE(HasPixel(notSelected, notSelected.rect(), QColor(20, 70, 180)));

    // Not a button of the current tab's anchor side: the not-selected image.
    auto* loose = new TabAnchorButton(&bar);
    EXPECT_FALSE(loose->ShowsSelected());
    // With no parent there is no tab bar to ask, and the answer still has to be false.
    TabAnchorButton orphan(nullptr);
    EXPECT_FALSE(orphan.ShowsSelected());

    bar.resize(300, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy clicked(second, &QAbstractButton::clicked);
    QSignalSpy pressed(second, &QAbstractButton::pressed);
    // The button leaves the press unaccepted, so Qt offers it to the parent widget, and the tab
    // bar selects the tab under the mouse. That is why the index changes while the button emits
    // neither signal and is not left down.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(bar.currentIndex(), 1) << "the press reached the tab bar";
    EXPECT_TRUE(second->ShowsSelected());
    EXPECT_FALSE(first->ShowsSelected());
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_FALSE(second->isDown());
}

TEST(DVTopTab, StyleOnTheTabBarOnly)
{
    DVTopTab tabs(nullptr);
    ASSERT_NE(tabs.TabBarStyle(), nullptr);
    EXPECT_EQ(tabs.tabBar()->style(), tabs.TabBarStyle());
    EXPECT_NE(tabs.style(), tabs.TabBarStyle());
    // methodCount() includes inherited methods, so equal counts mean that DVTopTab adds no signal,
    // slot or invokable of its own to TabWidget.
    EXPECT_EQ(tabs.metaObject()->methodCount(), TabWidget::staticMetaObject.methodCount());

    const int stock = tabs.addTab(new QLabel(QStringLiteral("stock")), QStringLiteral("股票"));
    tabs.addPlaceholderLineEdit();
    const int web = tabs.addTab(new QLabel(QStringLiteral("web")), QStringLiteral("web"));
    tabs.addPlaceholderLineEdit();
    auto* anchor = new TabAnchorButton(&tabs);
    tabs.SetTabButton(stock, QTabBar::RightSide, anchor);
    EXPECT_EQ(anchor->parentWidget(), tabs.tabBar());
    EXPECT_EQ(tabs.tabBar()->tabButton(stock, QTabBar::RightSide), anchor);
    // qobject_cast turns a button of another class, or no button at all, into null, which also
    // differs from anchor.
    EXPECT_NE(qobject_cast<TabAnchorButton*>(tabs.tabBar()->tabButton(web, QTabBar::RightSide)), anchor);
}

// A web tab's title beside its site icon and close button, in the bar's
// font: a short Chinese one is shown whole, a long one is elided with the
// title's room capped at 18 "M" widths.
TEST(DVTopTab, ShortChineseTitlesAreWholeAndLongOnesElided)
{
    DVTopTab tabs(nullptr);
    tabs.resize(1000, 400);
    const int stock = tabs.addTab(new QLabel(QStringLiteral("stock")), QStringLiteral("股票"));
    tabs.addPlaceholderLineEdit();
    tabs.SetTabButton(stock, QTabBar::RightSide, new TabAnchorButton(&tabs));
    tabs.show();
    tabs.makeNewTab(true);
    const int web = tabs.count() - 1;
    tabs.setTabIcon(web, tabs.style()->standardIcon(QStyle::SP_DirIcon));
    QTabBar* bar = tabs.tabBar();
    // The text QTabBar draws: the title elided to the style's text rectangle.
    const auto shown = [&] {
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(web);
        option.text = bar->tabText(web);
        option.icon = bar->tabIcon(web);
        option.iconSize = bar->iconSize();
        option.shape = bar->shape();
        if (QWidget* button = bar->tabButton(web, QTabBar::RightSide))
            option.rightButtonSize = button->size();
        const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        return bar->fontMetrics().elidedText(option.text, Qt::ElideRight, text.width(), Qt::TextShowMnemonic);
    };
    const int cap = TabBar::MAX_TAB_WIDTH_IN_M * bar->fontMetrics().horizontalAdvance(QLatin1Char('M'));
    for (const char* title : {"广告过滤演示", "GBK 编码的页面", "上证指数 分时 K线 深证成指 创业板指 行情 资讯"}) {
        SCOPED_TRACE(title);
        tabs.setTabText(web, QString::fromUtf8(title));
        // Changing the text makes the bar lay its tabs out again; pending events are run first so
        // that tabRect() belongs to the new title.
        QCoreApplication::processEvents();
        const QString full = QString::fromUtf8(title);
        if (bar->fontMetrics().horizontalAdvance(full) <= cap) {
            EXPECT_EQ(shown(), full);
        } else {
            EXPECT_TRUE(shown().endsWith(QChar(0x2026))) << shown().toStdString();
            EXPECT_LE(bar->fontMetrics().horizontalAdvance(shown()), cap);
            // The lower bound catches a title cut much too early. With an "M" 8 pixels wide the
            // cap is 18 * 8 = 144, and the elided text has to measure 108 to 144 pixels.
            EXPECT_GE(bar->fontMetrics().horizontalAdvance(shown()), cap * 3 / 4);
        }
    }
}

} // namespace

} // namespace DVTopTab_test
