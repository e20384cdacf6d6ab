// The chat library's pictures: each registers with initChatImages and loads
// at the size its users lay out by, and the signing-in strip's frames differ
// (a strip of one repeated frame would show no movement).

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>

#include "ChatImages.h"

namespace ChatImages_test {

namespace {

// The frame width the login pane gives the animation.
constexpr int FRAME_WIDTH = 48;

// Pixels that are drawn at all (alpha above half).
int inkOf(const QImage& image, const QRect& area)
{
    // Both loops include their end, because QRect's bottom and right are the last row and column
    // inside it: a height of 16 from 0 ends at 15.
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 127 ? 1 : 0;
    return ink;
}

TEST(ChatImages, EachPictureLoadsAtItsSize)
{
    // Each test calls this itself, so that any one of them can be run alone.
    initChatImages();
    initChatImages();  // a second call is harmless
    struct Row
    {
        const char* path;
        QSize size;
    } const rows[] = {
        {":/images/dv_roster/online.png", QSize(32, 32)},
        {":/images/group_closed.png", QSize(16, 16)},
        {":/images/group_opened.png", QSize(16, 16)},
        {":/images/dv_roster/disconnected.png", QSize(32, 32)},
        {":/images/options.png", QSize(16, 16)},
        {":/images/quit.png", QSize(16, 16)},
        {":/images/signing_in.png", QSize(8 * FRAME_WIDTH, FRAME_WIDTH)},
        {":/images/logo.png", QSize(120, 40)},
        {":/images/dv_roster/freechat.png", QSize(32, 32)},
        {":/images/dv_roster/away.png", QSize(32, 32)},
        {":/images/dv_roster/xa.png", QSize(32, 32)},
        {":/images/dv_roster/dnd.png", QSize(32, 32)},
        {":/images/dv_roster/offline.png", QSize(32, 32)},
        {":/images/roster/freechat.png", QSize(16, 16)},
        {":/images/roster/online.png", QSize(16, 16)},
        {":/images/roster/away.png", QSize(16, 16)},
        {":/images/roster/xa.png", QSize(16, 16)},
        {":/images/roster/dnd.png", QSize(16, 16)},
        {":/images/roster/offline.png", QSize(16, 16)},
        {":/images/roster/noauth.png", QSize(16, 16)},
        {":/images/roster/ask.png", QSize(16, 16)},
        {":/images/roster/block.png", QSize(16, 16)},
        {":/images/roster/chat.png", QSize(16, 16)},
        {":/images/roster/system.png", QSize(16, 16)},
        {":/images/roster/remove.png", QSize(16, 16)},
        {":/images/roster/add_contact.png", QSize(16, 16)},
        {":/images/roster/roster.png", QSize(16, 16)},
        {":/images/tab_normal.png", QSize(40, 45)},
        {":/images/tab_hilighted.png", QSize(40, 45)},
        {":/images/tab_selected.png", QSize(40, 45)},
        {":/images/tab_roster.png", QSize(32, 32)},
        {":/images/roster_bg.png", QSize(96, 50)},
        {":/images/dropdown_buttons.png", QSize(54, 18)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QPixmap pixmap(QString::fromLatin1(row.path));
        // ASSERT, since the size and pixel checks below mean nothing for a picture that did not
        // load.
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), row.size);
        const QImage image = pixmap.toImage();
        // Without an alpha channel every pixel would read as opaque, and the ink count below would
        // say nothing about the drawing.
        EXPECT_TRUE(image.hasAlphaChannel());
        // Transparent around, drawn within.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // More than a twentieth of the area must be drawn. For 16 x 16 that is 256 / 20 = 12 in
        // whole numbers, so at least 13 pixels.
        EXPECT_GT(inkOf(image, image.rect()), image.width() * image.height() / 20);
    }
}

TEST(ChatImages, TheStatusDiscsTellOnlineFromDisconnected)
{
    initChatImages();
    const QImage online(QStringLiteral(":/images/dv_roster/online.png"));
    const QImage offline(QStringLiteral(":/images/dv_roster/disconnected.png"));
    // The rim, left of the centre: green, then grey.
    const QRgb green = online.pixel(2, 16);
    const QRgb grey = offline.pixel(2, 16);
    // The margin of 50 asks for a clear green; the other disc must have three equal channels, a
    // pure grey.
    EXPECT_GT(qGreen(green), qRed(green) + 50);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey));
}

TEST(ChatImages, TheSigningInFramesAllDiffer)
{
    initChatImages();
    const QImage strip(QStringLiteral(":/images/signing_in.png"));
    // A width that is no multiple of 48 would leave a partial last frame, and the division at the
    // end would not match the number of copies.
    ASSERT_EQ(strip.width() % FRAME_WIDTH, 0);
    QSet<QByteArray> frames;
    for (int x = 0; x < strip.width(); x += FRAME_WIDTH) {
        // In ARGB32 a pixel takes four bytes and rows have no padding, so equal bytes mean equal
        // pixels.
        const QImage frame = strip.copy(x, 0, FRAME_WIDTH, strip.height()).convertToFormat(QImage::Format_ARGB32);
        // An empty frame would still count as different from the others, so it is ruled out
        // separately.
        EXPECT_GT(inkOf(frame, frame.rect()), 0) << x;
        // QByteArray copies the bytes, so the entry outlives the frame of this pass.
        frames.insert(QByteArray(reinterpret_cast<const char*>(frame.constBits()), int(frame.sizeInBytes())));
    }
    // The set drops repeats. A strip of 384 pixels has 384 / 48 = 8 frames, so the set must hold
    // 8.
    EXPECT_EQ(frames.size(), strip.width() / FRAME_WIDTH);
}

// The roster tells shows, events and states apart by these pictures alone.
TEST(ChatImages, TheRosterPicturesAllDiffer)
{
    initChatImages();
    const char* const names[] = {"freechat", "online", "away", "xa", "dnd", "offline", "noauth",
                                 "ask", "block", "chat", "system", "remove", "add_contact", "roster"};
    for (const char* folder : {"roster", "dv_roster"}) {
        SCOPED_TRACE(folder);
        QSet<QByteArray> seen;
        int count = 0;
        for (const char* name : names) {
            const QImage image(QStringLiteral(":/images/%1/%2.png").arg(QLatin1String(folder), QLatin1String(name)));
            if (image.isNull())
                continue;  // the tray has the six shows only
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            // Pictures with the same pixels fall together in the set, while count goes up for each
            // one loaded; two alike make the sizes differ.
            seen.insert(QByteArray(reinterpret_cast<const char*>(pixels.constBits()), int(pixels.sizeInBytes())));
            ++count;
        }
        EXPECT_EQ(seen.size(), count);
        // Keeps the check from passing on nothing: with no picture loaded, 0 would equal 0 above.
        EXPECT_GE(count, 5);
    }
}

} // namespace

} // namespace ChatImages_test
