// The line edits with side widgets on the offscreen platform: text margins
// and where the side widgets go, the inactive text, the drawn clear and
// search buttons, and the search field made of them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTranslator>

#include "LineEdit.h"
#include "WidgetTestSupport.h"

using WidgetTestSupport::PixelAt;

namespace {

// Side widgets settle when the containers' posted layout requests ran.
void SettleLayouts()
{
    // A child shows from a queued call, and its showing asks for a layout.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

QWidget* FixedWidget(int width)
{
    auto* widget = new QWidget;
    widget->setFixedSize(width, 16);
    return widget;
}

// The widget drawn alone on a transparent image of its size.
QImage RenderAlone(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The first column from the left that holds a pixel far from the field's
// base colour, between the field's frame rows; -1 when none.
int FirstInkColumn(const QImage& image, const QColor& base)
{
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
            const QColor c = PixelAt(image, x, y);
            if (qAbs(c.red() - base.red()) + qAbs(c.green() - base.green()) + qAbs(c.blue() - base.blue()) > 60)
                return x;
        }
    }
    return -1;
}

// The darkest pixel of the image's middle rows.
QColor DarkestInk(const QImage& image)
{
    QColor darkest = Qt::white;
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
            const QColor c = PixelAt(image, x, y);
            if (c.value() < darkest.value())
                darkest = c;
        }
    }
    return darkest;
}

} // namespace

TEST(LineEditSides, MarginsFollowTheSideWidgets)
{
    LineEdit edit;
    edit.resize(300, 26);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    EXPECT_EQ(edit.textMargin(LineEdit::Left), 0);
    EXPECT_EQ(edit.textMargin(LineEdit::Right), 0);
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(edit.widgetSpacing(), 3);

    QWidget* left = FixedWidget(16);
    edit.addWidget(left, LineEdit::Left);
    SettleLayouts();
    EXPECT_EQ(edit.textMargin(LineEdit::Left), 22);
    EXPECT_EQ(edit.textMargins().left(), 22);
    EXPECT_EQ(edit.textMargins().right(), 0);

    edit.setWidgetSpacing(5);
    EXPECT_EQ(edit.textMargins().left(), 26);
    edit.setWidgetSpacing(3);

    edit.removeWidget(left);
    SettleLayouts();
    EXPECT_TRUE(left->isHidden());
    EXPECT_EQ(edit.textMargin(LineEdit::Left), 0);
    EXPECT_EQ(edit.textMargins().left(), 0);

    // Nulls change nothing.
    edit.addWidget(nullptr, LineEdit::Right);
    edit.removeWidget(nullptr);
    SettleLayouts();
    EXPECT_EQ(edit.textMargins(), QMargins(0, 0, 0, 0));
}

TEST(LineEditSides, RightWidgetsAndRightToLeft)
{
    struct Row
    {
        const char* name;
        Qt::LayoutDirection direction;
    };
    for (const Row& row : {Row{"left to right", Qt::LeftToRight}, Row{"right to left", Qt::RightToLeft}}) {
        SCOPED_TRACE(row.name);
        QWidget window;
        window.setLayoutDirection(row.direction);
        auto* edit = new LineEdit(&window);
        edit->setGeometry(0, 0, 300, 26);
        QWidget* a = FixedWidget(16);
        QWidget* b = FixedWidget(20);
        QWidget* l = FixedWidget(16);
        edit->addWidget(a, LineEdit::Right);
        edit->addWidget(b, LineEdit::Right);
        edit->addWidget(l, LineEdit::Left);
        window.show();
        SettleLayouts();
        const auto xOf = [edit](QWidget* w) { return w->mapTo(edit, QPoint(0, 0)).x(); };
        const auto centreYOf = [edit](QWidget* w) { return w->mapTo(edit, QPoint(0, 0)).y() + w->height() / 2; };
        if (row.direction == Qt::LeftToRight) {
            // The one added last sits leftmost of the right side; all clear of the text.
            EXPECT_LT(xOf(l), xOf(b));
            EXPECT_LT(xOf(b), xOf(a));
            EXPECT_GT(xOf(b), 300 / 2);
            EXPECT_EQ(edit->textMargin(LineEdit::Left), 16 + 6);
            EXPECT_EQ(edit->textMargin(LineEdit::Right), 16 + 20 + 3 + 6);
            // The right end of the last widget stays inside the field.
            EXPECT_LE(xOf(a) + a->width(), 300);
        } else {
            // The sides swap: "left" went to the right container, the two
            // "right" ones to the left container.
            EXPECT_NE(l->parentWidget(), a->parentWidget());
            EXPECT_EQ(a->parentWidget(), b->parentWidget());
            EXPECT_GT(xOf(l), 300 / 2);
            EXPECT_LT(xOf(a), 300 / 2);
            EXPECT_LT(xOf(b), 300 / 2);
            EXPECT_EQ(edit->textMargin(LineEdit::Right), 16 + 6);
            EXPECT_EQ(edit->textMargin(LineEdit::Left), 16 + 20 + 3 + 6);
        }
        // Vertically centred, whatever the side.
        for (QWidget* w : {a, b, l})
            EXPECT_NEAR(centreYOf(w), 26 / 2, 2);
    }
}

TEST(LineEditInactiveText, DrawnInTheDisabledColourWhereTypedTextStarts)
{
    QWidget window;
    auto* edit = new LineEdit(&window);
    auto* other = new QLineEdit(&window);
    edit->setGeometry(0, 0, 300, 26);
    other->setGeometry(0, 30, 300, 26);
    QWidget* left = FixedWidget(16);
    edit->addWidget(left, LineEdit::Left);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(40, 160, 40));
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    edit->setPalette(palette);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SettleLayouts();
    edit->setInactiveText(QStringLiteral("MMMM"));
    other->setFocus();

    const QImage inactive = RenderAlone(*edit);
    const int inactiveStart = FirstInkColumn(inactive, Qt::white);
    edit->setText(QStringLiteral("MMMM"));
    const QImage typed = RenderAlone(*edit);
    const int typedStart = FirstInkColumn(typed, Qt::white);
    ASSERT_GE(inactiveStart, 0);
    // QLineEdit starts its text 2 px inside the margin: the two agree.
    EXPECT_NEAR(inactiveStart, typedStart, 1);
    EXPECT_GE(inactiveStart, edit->textMargin(LineEdit::Left) + 2);
    EXPECT_LE(inactiveStart, edit->textMargin(LineEdit::Left) + 2 + 3);
    const QColor ink = DarkestInk(inactive);
    EXPECT_GT(ink.green(), ink.red() + 60) << ink.name().toStdString();
    EXPECT_LT(DarkestInk(typed).value(), 80);

    struct Row
    {
        const char* name;
        bool text;
        bool focus;
        bool inactiveShown;
    };
    for (const Row& row : {Row{"empty, unfocused", false, false, true}, Row{"empty, focused", false, true, false},
                           Row{"text, unfocused", true, false, false}}) {
        SCOPED_TRACE(row.name);
        edit->setText(row.text ? QStringLiteral("x") : QString());
        if (row.focus) {
            QApplication::setActiveWindow(&window);
            edit->setFocus();
            ASSERT_TRUE(WidgetTestSupport::WaitUntil([edit] { return edit->hasFocus(); }));
        } else {
            other->setFocus();
        }
        const QImage shot = RenderAlone(*edit);
        bool green = false;
        for (int x = 0; x < shot.width() && !green; ++x)
            for (int y = 0; y < shot.height() && !green; ++y)
                green = PixelAt(shot, x, y).green() > PixelAt(shot, x, y).red() + 60
                        && PixelAt(shot, x, y).green() > PixelAt(shot, x, y).blue() + 60;
        EXPECT_EQ(green, row.inactiveShown);
    }
}

// The grey "Search" follows a language change; a text the owner set (an
// engine's name) stays.
TEST(LineEditInactiveText, SearchFollowsTheLanguageUnlessTheOwnerSetAnother)
{
    struct Chinese final : QTranslator
    {
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            return qstrcmp(context, "SearchLineEdit") == 0 && qstrcmp(source, "Search") == 0 ? QStringLiteral("搜索")
                                                                                              : QString();
        }
    };
    SearchLineEdit plain;
    SearchLineEdit engine;
    engine.setInactiveText(QStringLiteral("Fixture"));
    Chinese translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(plain.inactiveText(), QStringLiteral("搜索"));
    EXPECT_EQ(engine.inactiveText(), QStringLiteral("Fixture"));
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    EXPECT_EQ(plain.inactiveText(), QStringLiteral("Search"));
}

TEST(LineEditButtons, DrawnClearButtonGeometry)
{
    // No icon theme: the button draws itself.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("dv-no-such-theme"));
    ClearButton button;
    QIcon::setThemeName(theme);
    EXPECT_TRUE(button.isHidden());
    EXPECT_EQ(button.minimumSize(), QSize(22, 22));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    button.resize(22, 22);
    const QColor mid(200, 0, 0);
    const QColor dark(0, 0, 160);
    const QColor window(0, 200, 0);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Mid, mid);
    palette.setColor(QPalette::Dark, dark);
    palette.setColor(QPalette::Window, window);
    button.setPalette(palette);

    enum Expect { Transparent, Circle, CircleEdge, Cross, NoCross };
    struct Probe
    {
        int x, y;
        Expect expect;
    };
    // The circle spans 4..18 around (11, 11), its outline half a pixel
    // more: pixels 4 and 17 are covered (to a shade), 2 and 19 not at all.
    // The cross lines run (8, 8)..(14, 14) and (8, 14)..(14, 8) with square
    // caps: their end pixels are mostly the pen's, the next ones out get a
    // corner of it.
    const Probe probes[] = {
        {2, 11, Transparent}, {19, 11, Transparent}, {11, 2, Transparent}, {11, 19, Transparent},
        {20, 11, Transparent}, {11, 1, Transparent},
        {4, 11, CircleEdge},  {17, 11, CircleEdge},  {11, 4, CircleEdge},  {11, 17, CircleEdge},
        {6, 11, Circle},      {16, 11, Circle},      {11, 6, Circle},      {11, 16, Circle},
        {8, 8, Cross},        {13, 13, Cross},       {8, 13, Cross},       {13, 8, Cross},
        {9, 9, Cross},        {12, 12, Cross},       {9, 12, Cross},       {12, 9, Cross},
        {7, 7, NoCross},      {14, 14, NoCross},     {7, 14, NoCross},     {14, 7, NoCross},
    };
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "released");
        button.setDown(pressed);
        const QImage image = RenderAlone(button);
        const QColor fill = pressed ? dark : mid;
        for (const Probe& p : probes) {
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
            const QRgb pixel = image.pixel(p.x, p.y);
            const QColor c = PixelAt(image, p.x, p.y);
            switch (p.expect) {
            case Transparent:
                EXPECT_EQ(qAlpha(pixel), 0);
                break;
            case Circle:
                EXPECT_EQ(c, fill) << c.name().toStdString();
                break;
            case CircleEdge:
                EXPECT_GE(qAlpha(pixel), 250);
                EXPECT_LE(qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()), 6)
                    << c.name().toStdString();
                break;
            case Cross:
                // Antialiased: half the pen's colour over the fill at least.
                EXPECT_GE(c.green(), 95) << c.name().toStdString();
                EXPECT_LE(c.red() + c.blue(), 110) << c.name().toStdString();
                break;
            case NoCross:
                // A corner of the pen at most: the fill still shows through.
                EXPECT_LE(c.green(), 80) << c.name().toStdString();
                EXPECT_GE(c.red() + c.blue(), 120) << c.name().toStdString();
                break;
            }
        }
    }
}

TEST(LineEditButtons, ClearButtonFollowsTheText)
{
    SearchLineEdit edit;
    edit.resize(300, 26);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    SettleLayouts();
    ClearButton* clear = edit.clearButton();
    ASSERT_NE(clear, nullptr);
    const int emptyRight = edit.textMargins().right();
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(emptyRight, 0);
    // The magnifier of 12 px and twice the spacing.
    EXPECT_EQ(edit.textMargins().left(), 12 + 6);
    EXPECT_EQ(edit.inactiveText(), QStringLiteral("Search"));

    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_A);
    SettleLayouts();
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(edit.textMargins().right(), 22 + 6);
    // The button lies inside the field, right of the text.
    const QRect inEdit(clear->mapTo(&edit, QPoint(0, 0)), clear->size());
    EXPECT_TRUE(edit.rect().contains(inEdit)) << inEdit.x() << "," << inEdit.y();

    QTest::keyClick(&edit, Qt::Key_Backspace);
    SettleLayouts();
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(edit.textMargins().right(), 0);

    QTest::keyClicks(&edit, QStringLiteral("abc"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(clear->isVisible());

    // Text given while the field is hidden (a background tab's field): the
    // margin is right when it shows.
    edit.hide();
    SettleLayouts();
    edit.setText(QStringLiteral("given while hidden"));
    SettleLayouts();
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(edit.textMargins().right(), 22 + 6);
}

TEST(LineEditButtons, SearchButtonSizeAndMagnifier)
{
    struct Row
    {
        const char* name;
        bool triangle;
        QSize size;
    };
    for (const Row& row : {Row{"without triangle", false, QSize(12, 16)}, Row{"with triangle", true, QSize(16, 16)}}) {
        SCOPED_TRACE(row.name);
        SearchButton button;
        button.setShowMenuTriangle(row.triangle);
        EXPECT_EQ(button.sizeHint(), row.size);
        EXPECT_EQ(button.minimumSize(), row.size);
        const QImage drawn = SearchButton::drawMagnifier(row.triangle);
        EXPECT_EQ(drawn.size(), row.size);
        EXPECT_EQ(drawn.format(), QImage::Format_ARGB32_Premultiplied);
        int ink = 0;
        for (int x = 0; x < drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y)
                ink += qAlpha(drawn.pixel(x, y)) > 128 ? 1 : 0;
        EXPECT_GT(ink, 20);
        // The corners stay clear; the lens is near the top left.
        EXPECT_EQ(qAlpha(drawn.pixel(0, 15)), 0);
        EXPECT_EQ(qAlpha(drawn.pixel(drawn.width() - 1, 0)), 0);
        EXPECT_GT(qAlpha(drawn.pixel(1, 5)), 128);
    }
    // The triangle is drawn right of the handle, in the 4 extra columns.
    const QImage with = SearchButton::drawMagnifier(true);
    int triangleInk = 0;
    for (int x = 11; x < 16; ++x)
        for (int y = 7; y < 11; ++y)
            triangleInk += qAlpha(with.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(triangleInk, 3);
}

TEST(LineEditButtons, SearchButtonFlagAfterFirstPaintChangesSizeNotImage)
{
    SearchButton button;
    button.resize(16, 16);
    const QImage first = RenderAlone(button);
    button.setShowMenuTriangle(true);
    EXPECT_TRUE(button.showMenuTriangle());
    EXPECT_EQ(button.sizeHint(), QSize(16, 16));
    EXPECT_EQ(button.minimumSize(), QSize(16, 16));
    const QImage second = RenderAlone(button);
    EXPECT_EQ(first, second);
    // Nothing but the 12-px magnifier: no triangle in the new columns.
    for (int x = 12; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            EXPECT_EQ(qAlpha(second.pixel(x, y)), 0) << x << "," << y;

    // An image from outside gives the size and is what is drawn.
    QImage red(10, 10, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    button.setImage(red);
    EXPECT_EQ(button.sizeHint(), QSize(10, 10));
    button.resize(10, 10);
    EXPECT_EQ(PixelAt(RenderAlone(button), 5, 5), QColor(Qt::red));
}
