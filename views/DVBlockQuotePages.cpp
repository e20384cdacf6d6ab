// The two variants of the quote list page: their columns, bars and the
// requests of show and hide.
#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"

#include <QCoreApplication>

#include "Logger.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVBlockQuoteBase";

// One block on a bar. The table holds untranslated keys, because static data is set up before a
// translator can be asked; barsOf turns them into display text.
struct BarEntry
{
    int bar;  // 0 .. 4
    // Looked up under the context named in QT_TRANSLATE_NOOP, which must equal the context passed
    // to barsOf, or the translation is not found and the key itself is shown.
    const char* key;
    // Becomes the blockKind of the request when the entry is picked.
    int id;
};

// Rows of one bar appear in table order. Ids must stay unique across the table, because
// setBlockValues finds an entry by its id; the text will not do, as ALL stands on bar 3 with
// 0xFF1B and on bar 4 with 11.
const BarEntry STOCK_BARS[] = {
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHA"), 0},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZA"), 2},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZA"), 6},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SCOR"), 12},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "ENTRE"), 14},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "TPLATE"), 0xFF01},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHB"), 1},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZB"), 3},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZB"), 7},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHGOV"), 0xFF02},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZGOV"), 0xFF03},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZGOV"), 0xFF04},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHCOR"), 0xFF05},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZCOR"), 0xFF06},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZCOR"), 0xFF07},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHCBOND"), 0xFF0C},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZCBOND"), 0xFF0D},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZCBOND"), 0xFF0E},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHDIVBOND"), 0xFF08},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZDIVBOND"), 0xFF09},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZDIVBOND"), 0xFF0A},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "ALLBOND"), 8},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHGC"), 0xFF0F},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZGC"), 0xFF10},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZGC"), 0xFF11},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHETF"), 0xFF12},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZETF"), 0xFF13},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZETF"), 0xFF14},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHCLOSE"), 0xFF15},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZCLOSE"), 0xFF16},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHSZCLOSE"), 0xFF17},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "NEWCLOSE"), 0xFF18},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHOPNE"), 0xFF19},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZOPNE"), 0xFF1A},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "ALL"), 0xFF1B},
    {4, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SHIND"), 0xFF1E},
    {4, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "SZIND"), 0xFF1F},
    {4, QT_TRANSLATE_NOOP("DVBlockQuoteStock", "ALL"), 11},
};

// Holds FIRST_KIND, 0xFF23, as its first row. NO_BLOCK_KIND, 0xFF39, must not be given to a row
// here, since it is what a hidden page asks for.
const BarEntry FUTURES_BARS[] = {
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "SH_FUTURES"), 0xFF23},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "DL_COMMODITY"), 0xFF24},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "ZZ_COMMODITY"), 0xFF25},
    {0, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "CHINA_FINA_FUR"), 0xFF26},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "LONDON_FUTURES"), 0xFF2E},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "LONDON_OIL"), 0xFF2F},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "NEWYORK_METAL"), 0xFF30},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "NEWYORK_GS"), 0xFF31},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "NEWYORK_ENERGY"), 0xFF32},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "CHICAGO_FUTURES"), 0xFF33},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "NYBOT_SUGAR"), 0xFF34},
    {1, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "NYBOT_COTTON"), 0xFF35},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "SING_FUR"), 0xFF28},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "JAPAN_FUTURES"), 0xFF2B},
    {2, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "MALAY_FUTURES"), 0xFF2D},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "GINDEX_ASIA"), 0xFF36},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "GINDEX_USA"), 0xFF37},
    {3, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "GNDEX_FUTURES"), 0xFF38},
    {4, QT_TRANSLATE_NOOP("DVBlockQuoteFutures", "MONEY_EXCHANGE"), 0xFF27},
};

// These two must equal the user block kinds in DVBlockQuoteBase.cpp. BlockChanged_SLOT lets a
// repeated id through only for those values, so with a different number here a switch from one
// user block to another would be dropped.
constexpr int PAGE_STOCK_USER_BLOCK = 0xFF20;
constexpr int PAGE_FUTURES_USER_BLOCK = 0xFF3A;

// Takes the table by reference so that its length is deduced and the loop covers each row. The bar
// number is used as an index without a check, so it must stay below BAR_COUNT. No row names bar 5,
// so the last list comes back empty for the user's blocks.
template <std::size_t N>
std::array<std::list<BlockEntry>, DVBlockQuoteBase::BAR_COUNT> barsOf(const BarEntry (&table)[N],
                                                                      const char* context)
{
    std::array<std::list<BlockEntry>, DVBlockQuoteBase::BAR_COUNT> bars;
    // Translation happens once, at this point, so the translator has to be installed before the
    // page is constructed.
    for (const BarEntry& entry : table)
        bars[static_cast<std::size_t>(entry.bar)].push_back(
            BlockEntry{entry.id, QCoreApplication::translate(context, entry.key)});
    return bars;
}

} // namespace

DVBlockQuoteStock::DVBlockQuoteStock(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent)
    : DVBlockQuoteBase(pool, mainLoop, parent)
{
    // Block 6, the SHSZA entry of the first bar, is stored as the first block; the request for it
    // waits for showEvent.
    Construct(0, FIRST_KIND);
}

DVBlockQuoteStock::~DVBlockQuoteStock() = default;

void DVBlockQuoteStock::DefineColumns()
{
    using namespace ShowItem;
    // The order here is the order on screen. SerNum, Code and Name must stay in front, because the
    // scroll range leaves out three leading columns.
    m_columns = {SerNum, Code, Name, UpRate, CurPrice, DayUp, BuyPrice, SellPrice, ToQuantity,
                 CurQuantity, UpSpeed, ChangeRate, OpenPrice, YClosePrice, HighPrice, LowPrice, TOCap,
                 Amplitude, QuaRatio, AverPrice, ComRation, SellOrder, BuyOrder, DORatio, DiffOrder};
}

void DVBlockQuoteStock::DefineBlockBars()
{
    // Must come before the reload: setBars fills all six bars, the last one with an empty list,
    // and would wipe out user blocks loaded earlier.
    setBars(barsOf(STOCK_BARS, "DVBlockQuoteStock"));
    ReloadSelfDefBlocks();
}

// Replaces the whole of bar 6 from list 0 of the holder, so it can be called again after the
// user's blocks have changed.
void DVBlockQuoteStock::ReloadSelfDefBlocks()
{
    reloadUserBar(0, PAGE_STOCK_USER_BLOCK);
}

void DVBlockQuoteStock::SetBlock(int kind, int sortColumn, int sortOrder)
{
    setBlockValues(kind, sortColumn, sortOrder);
}

void DVBlockQuoteStock::showEvent(QShowEvent* event)
{
    ELLOG_DEBUG("DVBlockQuoteBase show event");
    // The parameters go into the queue ahead of BLOCK_RUN, so that the block to run is named
    // first. They still hold the sorting and first row from before the page was hidden.
    postBlockPar();
    post(BLOCK_RUN);
    DVBlockQuoteBase::showEvent(event);
}

void DVBlockQuoteStock::hideEvent(QHideEvent* event)
{
    ELLOG_DEBUG("DVBlockQuoteBase hide event");
    post(BLOCK_PAUSE);
    DVBlockQuoteBase::hideEvent(event);
}

DVBlockQuoteFutures::DVBlockQuoteFutures(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent)
    : DVBlockQuoteBase(pool, mainLoop, parent)
{
    Construct(1, FIRST_KIND);
}

DVBlockQuoteFutures::~DVBlockQuoteFutures() = default;

void DVBlockQuoteFutures::DefineColumns()
{
    using namespace ShowItem;
    // The same three leading columns as on the stock page; 19 columns give a scroll range of 0 to
    // 16.
    m_columns = {SerNum, Code, Name, UpRate, CurPrice, DayUp, BuyPrice, SellPrice, CurQuantity, BuyQuan,
                 SellQuan, ToQuantity, FurPosition, FurPositionDif, SettlePrice, OpenPrice, HighPrice, LowPrice,
                 SettlePriceYe};
}

void DVBlockQuoteFutures::DefineBlockBars()
{
    setBars(barsOf(FUTURES_BARS, "DVBlockQuoteFutures"));
    ReloadSelfDefBlocks();
}

void DVBlockQuoteFutures::ReloadSelfDefBlocks()
{
    // The futures blocks are list 1 of the holder, and the stock blocks list 0.
    reloadUserBar(1, PAGE_FUTURES_USER_BLOCK);
}

void DVBlockQuoteFutures::SetBlock(int kind, int sortColumn, int sortOrder)
{
    setBlockValues(kind, sortColumn, sortOrder);
}

void DVBlockQuoteFutures::showEvent(QShowEvent* event)
{
    // Posting the page's own kind replaces the NO_BLOCK_KIND request sent on hiding. Unlike the
    // stock page, this one posts neither BLOCK_RUN nor BLOCK_PAUSE.
    postBlockPar();
    DVBlockQuoteBase::showEvent(event);
}

void DVBlockQuoteFutures::hideEvent(QHideEvent* event)
{
    // The kind is replaced only in the pooled copy. Setting m_blockPar.blockKind instead would
    // lose the block that showEvent has to ask for again.
    postBlockPar(NO_BLOCK_KIND);
    DVBlockQuoteBase::hideEvent(event);
}
