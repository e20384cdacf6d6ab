#include "GUIFunction.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "CodePage.h"
#include "WidgetTestSupport.h"

namespace GUIFunction_test {

namespace {

// Every character of GB2312 as its two bytes, by glibc's own table of that
// code page: the check is then independent of the converter under test.
std::vector<std::string> gb2312Characters()
{
    std::vector<std::string> out;
    iconv_t cd = iconv_open("WCHAR_T", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t wide[2] = {};
            char* inPtr = in;
            char* outPtr = reinterpret_cast<char*>(wide);
            size_t inLeft = 2;
            size_t outLeft = sizeof(wide);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0)
                out.emplace_back(in, 2);
        }
    }
    iconv_close(cd);
    return out;
}

TEST(GUIFunction, EveryGB2312CharacterCrossesQStringAndBack)
{
    const std::vector<std::string> characters = gb2312Characters();
    ASSERT_EQ(characters.size(), 7445u);
    int failures = 0;
    for (const std::string& bytes : characters) {
        const QString text = StrToQStr(bytes);
        const std::wstring wide = CodePage::GBKToWide(bytes);
        const bool same = text == QString::fromStdWString(wide) && text.size() == 1 && QStrToStr(text) == bytes
                          && QStrToStr(text) == CodePage::WideToGBK(QStrToWStr(text));
        if (!same && ++failures <= 5)
            ADD_FAILURE() << "GB2312 " << std::hex << (static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
    }
    EXPECT_EQ(failures, 0);

    // A whole line in both directions.
    const std::string line = CodePage::WideToGBK(L"浦发银行 600000 上证指数");
    EXPECT_EQ(StrToQStr(line), QString::fromUtf8("浦发银行 600000 上证指数"));
    EXPECT_EQ(QStrToStr(QString::fromUtf8("浦发银行 600000 上证指数")), line);
}

TEST(GUIFunction, TextEndsAtTheFirstZeroCharacterOnTheWayOut)
{
    const QString text = QStringLiteral("600000") + QChar(0) + QStringLiteral("hidden");
    EXPECT_EQ(QStrToStr(text), "600000");
    EXPECT_EQ(QStrToStr(QString()), "");
    EXPECT_EQ(WStrToQStr(std::wstring(L"ab\0cd", 5)), QStringLiteral("ab"));
    // The wide form keeps everything, as the QString does.
    EXPECT_EQ(QStrToWStr(text).size(), 13u);
}

TEST(GUIFunction, CharactersAboveTheBasicPlaneSurviveTheWideFunctions)
{
    // U+20BB7 (a rare hanzi) and U+1F600: one wchar_t each here, a surrogate
    // pair each in the QString.
    const std::wstring wide = L"\U00020BB7\U0001F600x";
    const QString text = WStrToQStr(wide);
    EXPECT_EQ(text.size(), 5);
    EXPECT_TRUE(text.at(0).isHighSurrogate());
    EXPECT_EQ(QStrToWStr(text), wide);
    EXPECT_EQ(text.toUcs4().at(0), 0x20BB7u);
}

TEST(GUIFunction, GlobalPosOfSumsTheParentsUpToTheWindow)
{
    int x = -1;
    int y = -1;
    GlobalPosOf(nullptr, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    QWidget outer;  // not part of the sum: the dialog is a window of its own
    outer.move(1000, 1000);
    QDialog window(&outer);
    window.setGeometry(50, 60, 600, 400);
    QWidget middle(&window);
    middle.move(10, 20);
    QWidget inner(&middle);
    inner.move(3, 4);
    GlobalPosOf(&inner, x, y);
    EXPECT_EQ(x, 50 + 10 + 3);
    EXPECT_EQ(y, 60 + 20 + 4);
    GlobalPosOf(&window, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
}

TEST(GUIFunction, CenterWidgetPlacesOverTheReferenceOrAtItsCorner)
{
    struct Row
    {
        const char* name;
        QSize size;
        QPoint expected;
    };
    const Row rows[] = {
        {"centred", QSize(200, 100), QPoint(250, 210)},
        {"odd difference rounds down", QSize(201, 101), QPoint(249, 209)},
        {"same size", QSize(600, 400), QPoint(50, 60)},
        {"wider", QSize(601, 100), QPoint(50, 60)},
        {"higher", QSize(200, 401), QPoint(50, 60)},
    };
    QWidget reference;
    reference.setGeometry(50, 60, 600, 400);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDialog dialog;
        dialog.resize(row.size);
        CenterWidget(&reference, &dialog, false);
        EXPECT_EQ(dialog.pos(), row.expected);
    }

    // Adjust first: the dialog takes its size hint, then is centred.
    QDialog hinted;
    auto* layout = new QVBoxLayout(&hinted);
    layout->addWidget(new QLabel(QStringLiteral("600000"), &hinted));
    hinted.resize(500, 300);
    CenterWidget(&reference, &hinted, true);
    EXPECT_EQ(hinted.size(), hinted.sizeHint());
    EXPECT_EQ(hinted.pos(), QPoint(50 + (600 - hinted.width()) / 2, 60 + (400 - hinted.height()) / 2));

    // Over the parent.
    QDialog child(&reference);
    child.resize(200, 100);
    CenterOnParent(&child, false);
    EXPECT_EQ(child.pos(), QPoint(250, 210));
}

// Shown windows, so that they have frames (the offscreen platform gives
// each a thin one): the corners that meet are the frames'.
TEST(GUIFunction, AlignWidgetBottomRightMeetsTheFramesCorners)
{
    QWidget reference;
    reference.resize(600, 400);
    reference.move(50, 60);
    reference.show();
    QDialog dialog;
    dialog.resize(200, 100);
    dialog.show();
    AlignWidgetBottomRight(&reference, &dialog, false);
    EXPECT_EQ(dialog.frameGeometry().bottomRight(), reference.frameGeometry().bottomRight());

    QDialog larger;
    larger.resize(700, 100);
    larger.show();
    AlignWidgetBottomRight(&reference, &larger, false);
    EXPECT_EQ(larger.pos(), reference.pos());

    // Centring counts the sizes without frames, from the frame's corner.
    QDialog centred;
    centred.resize(200, 100);
    centred.show();
    CenterWidget(&reference, &centred, false);
    EXPECT_EQ(centred.pos(), QPoint(250, 210));
}

} // namespace

} // namespace GUIFunction_test
