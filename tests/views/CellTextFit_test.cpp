// The cells that ran into each other or were cut, with this platform's CJK
// font at the widths the views give them: each text's pixels stay inside its
// own cell, two neighbours keep a blank column between them, and a text that
// had to be cut leaves its whole text for the tool tip.

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "CellText.h"
#include "DVFinanceInfo.h"
#include "DetailCells.h"
#include "QuoteViewStyles.h"
#include "WidgetTestSupport.h"

namespace CellTextFit_test {

namespace {

struct Piece
{
    QString text;
    double width;
    Qt::Alignment align;
};

// The columns of the ink a text leaves in its cell, drawn alone; none when blank.
std::optional<std::pair<int, int>> inkColumns(const QImage& image)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) > 40) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    if (first < 0)
        return std::nullopt;
    return std::make_pair(first, last);
}

class CellTextFit : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }
};

TEST_F(CellTextFit, EveryTextStaysInItsOwnCell)
{
    using namespace ShowItem;
    const ColumnStyleMap& stock = StockColumnStyles();
    const ColumnStyleMap& futures = FuturesColumnStyles();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centre = Qt::AlignCenter;
    // The trade detail at a 1600-pixel page: four columns to a group.
    const double group = 1600.0 / DetailCells::TickGroupsForWidth(1600);
    // The summary's label cells: a quarter of the page's right column.
    DVFinanceInfo finance(nullptr);
    const QuotePanelCells::Cells financeCells = finance.Cells(RTData_t{}, std::nullopt, 230, DVFinanceInfo::HEIGHT);
    ASSERT_EQ(financeCells.size(), 12u);
    const QuotePanelCells::Cell& peLabel = financeCells[10];
    ASSERT_EQ(peLabel.text, QString::fromUtf8("市盈(动)"));
    struct Case
    {
        const char* name;
        QFont font;
        std::vector<Piece> pieces;
        std::vector<bool> cut;
    };
    const Case cases[] = {
        {"a financial future's code and name",
         ViewConstants::LineFont(),
         {{QStringLiteral("IC2403"), futures.at(Code).width, right},
          {QString::fromUtf8("沪深300股指2403"), futures.at(Name).width, right}},
         {false, true}},
        {"an index row's prices",
         ViewConstants::LineFont(),
         {{QStringLiteral("4639.54"), stock.at(CurPrice).width, right},
          {QStringLiteral("4639.56"), stock.at(OpenPrice).width, right},
          {QStringLiteral("4639.51"), stock.at(HighPrice).width, right}},
         {false, false, false}},
        {"a Shenzhen bond's three-decimal prices",
         ViewConstants::LineFont(),
         {{QStringLiteral("100.390"), stock.at(YClosePrice).width, right},
          {QStringLiteral("100.420"), stock.at(OpenPrice).width, right},
          {QStringLiteral("100.310"), stock.at(HighPrice).width, right}},
         {false, false, false}},
        {"a wide volume sheds its decimal",
         ViewConstants::LineFont(),
         {{QString::fromUtf8("194336.6万"), stock.at(TOCap).width, right}},
         {true}},
        {"the trade detail's volume before the next group's time",
         [] {
             QFont f(ViewConstants::ViewFontFamily());
             f.setPointSize(12);
             return f;
         }(),
         {{QStringLiteral("10.52"), group / 4, centre},
          {QStringLiteral("764"), group / 4, right},
          {QStringLiteral("09:45"), group / 4, left}},
         {false, false, false}},
        {"the summary's P/E label",
         QuotePanelCells::Font(12),
         {{peLabel.text, peLabel.rect.width(), peLabel.align}, {QStringLiteral("--"), financeCells[11].rect.width(), right}},
         {true, false}},
    };
    // The face "宋体" maps to here, and the proportional one a machine
    // without that mapping draws (its digits wider).
    // Wider digits may cut what fitted there; the tip then carries it.
    for (const auto& [asGiven, family] :
         [&] {
             std::vector<std::pair<Case, QString>> runs;
             for (const Case& c : cases)
                 for (const QString& f : {QString(), QStringLiteral("WenQuanYi Zen Hei")})
                     runs.emplace_back(c, f);
             return runs;
         }()) {
        Case c = asGiven;
        if (!family.isEmpty())
            c.font.setFamily(family);
        SCOPED_TRACE(std::string(c.name) + " " + QFontInfo(c.font).family().toStdString());
        double x = 0;
        std::optional<int> previousEnd;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& piece = c.pieces[i];
            SCOPED_TRACE(piece.text.toStdString());
            const QRectF cell(x, 0, piece.width, 24);
            // The whole row's width, so ink outside the cell would show.
            QImage image(800, 24, QImage::Format_RGB32);
            image.fill(Qt::black);
            CellText::Tips tips;
            CellText::Fitted fitted;
            {
                QPainter painter(&image);
                painter.setFont(c.font);
                painter.setPen(Qt::white);
                fitted = CellText::Draw(painter, cell, piece.align, piece.text, &tips);
            }
            if (family.isEmpty()) {
                EXPECT_EQ(fitted.cut, c.cut[i]) << fitted.text.toStdString();
            }
            EXPECT_EQ(tips.At(cell.center()), fitted.cut ? piece.text : QString());
            const std::optional<std::pair<int, int>> ink = inkColumns(image);
            ASSERT_TRUE(ink);
            EXPECT_GE(ink->first, cell.left());
            EXPECT_LT(ink->second, cell.right());
            if (previousEnd) {
                EXPECT_GT(ink->first, *previousEnd + 1) << "touches the cell before";
            }
            previousEnd = ink->second;
            x += piece.width;
        }
    }
}

} // namespace

} // namespace CellTextFit_test
