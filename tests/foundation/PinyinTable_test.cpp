/*
 * Checks a table that gives the pinyin initial of a character, filled by a background thread that
 * signals when it ends. The tests connect a waiter to that signal before starting the table, then
 * block until the result arrives. Tests that only read share one filled table, while those about
 * starting and stopping make their own. Lookups go in by wide character and by GBK bytes, and
 * security names must give the same abbreviation both ways.
 */
#include "PinyinTable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CodePage.h"

namespace PinyinTable_test {

namespace {

// Waits for the Ready signal of one table.
class ReadyWaiter
{
public:
    // The slot may run on another thread as soon as the table starts, so a waiter must be made
    // before Start or it can miss the signal. m_connection is declared last for the same reason:
    // the mutex, the condition variable and the results exist before the slot is connected.
    explicit ReadyWaiter(PinyinTable& table)
        : m_connection(table.ConnectReady([this](bool complete) {
              // Runs on the emitting thread, whose id is kept so that a test can compare it with
              // its own.
              std::lock_guard<std::mutex> lock(m_mutex);
              m_results.push_back(complete);
              m_thread = std::this_thread::get_id();
              m_cv.notify_all();
          }))
    {
    }
    ~ReadyWaiter() { m_connection.disconnect(); }

    // The argument of the first emission.
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a signal that came before the wait began, as well as spurious
        // wake-ups. After 30 seconds without a signal the test is marked failed and Wait returns
        // false, without touching the empty vector.
        EXPECT_TRUE(m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return !m_results.empty(); }));
        return !m_results.empty() && m_results.front();
    }
    std::size_t Emissions()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results.size();
    }
    std::thread::id Thread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_thread;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<bool> m_results;
    std::thread::id m_thread;
    boost::signals2::scoped_connection m_connection;
};

// One table filled for all the tests that read it.
const PinyinTable& filledTable()
{
    static PinyinTable table;
    // The first caller fills the table and blocks until it is done; later callers find both
    // statics ready. The waiter lives only inside the lambda, so its slot is disconnected before
    // the table is shared. An incomplete fill fails each test that asks for the table.
    static const bool complete = [] {
        ReadyWaiter waiter(table);
        table.Start();
        return waiter.Wait();
    }();
    EXPECT_TRUE(complete);
    return table;
}

// The abbreviation as the quote loops build it: every non-zero initial.
std::string abbreviation(const PinyinTable& table, const std::wstring& name)
{
    // Characters without an initial are dropped, not replaced: the star of "*ST辅仁" gives 0, which
    // leaves "stfr".
    std::string out;
    for (const wchar_t c : name)
        if (const char initial = table.GetInitial(c))
            out += initial;
    return out;
}

// The same from the name's code-page-936 bytes.
std::string abbreviationGB(const PinyinTable& table, const std::wstring& name)
{
    const std::string gb = CodePage::WideToGBK(name);
    std::string out;
    for (std::size_t i = 0; i < gb.size();) {
        // The cast matters where char is signed: a lead byte such as 0xB0 would be negative and
        // pass for ASCII. A byte below 0x80 stands alone, any other starts a pair, so "万科A" is
        // read at offsets 0, 2 and 4.
        const auto lead = static_cast<unsigned char>(gb[i]);
        const char initial = lead < 0x80 ? table.GetInitial(static_cast<wchar_t>(lead)) : table.GetInitialGB(&gb[i]);
        i += lead < 0x80 ? 1 : 2;
        if (initial != 0)
            out += initial;
    }
    return out;
}

TEST(PinyinTable, SingleCharacters)
{
    const PinyinTable& table = filledTable();
    // Full-width forms lie 0xFEE0 above their ASCII twins: 0xFF22 - 0xFEE0 = 0x42, the letter B,
    // which comes out in lower case. Digits stand for themselves, while punctuation, spaces and
    // hanzi outside GB2312 give 0.
    const struct
    {
        wchar_t c;
        char initial;
    } cases[] = {
        {L'B', 'b'},     {L'b', 'b'},      {L'7', '7'},       {0xFF22, 'b'},  // full-width B
        {0xFF42, 'b'},   {0xFF15, '5'},    {0xFF3A, 'z'},     {L'啊', 'a'},
        {L'驴', 'l'},    {L'齄', 'z'},     {L'长', 'c'},      {L'厦', 'x'},   // filed under chang and xia
        {L'，', 0},      {L',', 0},        {L' ', 0},         {L'龍', 0},     // not in GB2312
        {0x3400, 0},     {0x1F600, 0},     {L'\0', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(table.GetInitial(c.c), c.initial);
    }
    // Row 0xA3 holds the full-width ASCII forms with the high bit set: 0xC2 - 0x80 = 0x42 is B,
    // and 0xE1 - 0x80 = 0x61 is a.
    const char capitalB[] = {'\xA3', '\xC2'};
    const char smallA[] = {'\xA3', '\xE1'};
    const char unused[] = {'\xD7', '\xFA'};  // an empty place of GB2312
    EXPECT_EQ(table.GetInitialGB(capitalB), 'b');
    EXPECT_EQ(table.GetInitialGB(smallA), 'a');
    EXPECT_EQ(table.GetInitialGB(unused), 0);
}

// Every hanzi of GB2312 is known; the first level is ordered by pinyin, so
// its initials never go backwards in code order.
TEST(PinyinTable, HoldsEveryGB2312HanziAndFollowsTheFirstLevelOrder)
{
    const PinyinTable& table = filledTable();
    // Rows 0xB0 to 0xF7 are 72 rows of 94 places, 6768 in all; less the five empty ones that makes
    // 6763.
    EXPECT_EQ(table.TEST_Size(), 6763u);
    char previous = 'a';
    int known = 0;
    for (unsigned row = 0xB0; row <= 0xF7; ++row) {
        for (unsigned col = 0xA1; col <= 0xFE; ++col) {
            if (row == 0xD7 && col >= 0xFA)
                continue;  // the five empty places at the end of the first level
            const char bytes[] = {static_cast<char>(row), static_cast<char>(col)};
            const char initial = table.GetInitialGB(bytes);
            ASSERT_GE(initial, 'a') << std::hex << row << col;
            ASSERT_LE(initial, 'z') << std::hex << row << col;
            ++known;
            // Only rows up to 0xD7 belong to the first level. The second level is ordered by
            // radical, so its initials may jump back.
            if (row <= 0xD7) {
                ASSERT_GE(initial, previous) << std::hex << row << col;
                previous = initial;
            }
        }
    }
    EXPECT_EQ(known, 6763);
    // Shows that the order check really ran from a to z and was not met by one repeated letter.
    EXPECT_EQ(previous, 'z');
}

TEST(PinyinTable, SecurityNamesGetTheirInitials)
{
    // A name is looked up character by character, so a hanzi with several readings has one fixed
    // initial: 长 gives c in each name here. Latin letters count in either width, which is why both
    // spellings of 万科A give "wka".
    const PinyinTable& table = filledTable();
    const struct
    {
        const wchar_t* name;
        const char* initials;
    } names[] = {
        {L"贵州茅台", "gzmt"}, {L"五粮液", "wly"}, {L"万科A", "wka"}, {L"万科Ａ", "wka"},
        {L"中国平安", "zgpa"}, {L"中国石化", "zgsh"}, {L"中国石油", "zgsy"}, {L"中国神华", "zgsh"},
        {L"中国联通", "zglt"}, {L"中国中铁", "zgzt"}, {L"中国铁建", "zgtj"}, {L"中国建筑", "zgjz"},
        {L"中国中车", "zgzc"}, {L"中国交建", "zgjj"}, {L"中国核电", "zghd"}, {L"中国电建", "zgdj"},
        {L"中国太保", "zgtb"}, {L"中国人寿", "zgrs"}, {L"中国国航", "zggh"}, {L"中国银河", "zgyh"},
        {L"中信证券", "zxzq"}, {L"海通证券", "htzq"}, {L"华泰证券", "htzq"}, {L"国泰君安", "gtja"},
        {L"招商证券", "zszq"}, {L"东方财富", "dfcf"}, {L"格力电器", "gldq"}, {L"美的集团", "mdjt"},
        {L"海尔智家", "hezj"}, {L"伊利股份", "ylgf"}, {L"海天味业", "htwy"}, {L"恒瑞医药", "hryy"},
        {L"药明康德", "ymkd"}, {L"云南白药", "ynby"}, {L"同仁堂", "trt"}, {L"长江电力", "cjdl"},
        {L"三峡能源", "sxny"}, {L"宁德时代", "ndsd"}, {L"比亚迪", "byd"}, {L"隆基绿能", "ljln"},
        {L"通威股份", "twgf"}, {L"紫金矿业", "zjky"}, {L"万华化学", "whhx"}, {L"海螺水泥", "hlsn"},
        {L"宝钢股份", "bggf"}, {L"上汽集团", "sqjt"}, {L"长安汽车", "caqc"}, {L"长城汽车", "ccqc"},
        {L"福耀玻璃", "fybl"}, {L"京东方A", "jdfa"}, {L"立讯精密", "lxjm"}, {L"海康威视", "hkws"},
        {L"科大讯飞", "kdxf"}, {L"中兴通讯", "zxtx"}, {L"徐工机械", "xgjx"}, {L"潍柴动力", "wcdl"},
        {L"TCL科技", "tclkj"}, {L"用友网络", "yywl"}, {L"金山办公", "jsbg"}, {L"恒生电子", "hsdz"},
        {L"泸州老窖", "lzlj"}, {L"山西汾酒", "sxfj"}, {L"洋河股份", "yhgf"}, {L"古井贡酒", "gjgj"},
        {L"双汇发展", "shfz"}, {L"牧原股份", "mygf"}, {L"温氏股份", "wsgf"}, {L"新希望", "xxw"},
        {L"大北农", "dbn"}, {L"爱尔眼科", "aeyk"}, {L"迈瑞医疗", "mryl"}, {L"智飞生物", "zfsw"},
        {L"长春高新", "ccgx"}, {L"复星医药", "fxyy"}, {L"白云山", "bys"}, {L"上海机场", "shjc"},
        {L"白云机场", "byjc"}, {L"中远海控", "zyhk"}, {L"招商轮船", "zslc"}, {L"顺丰控股", "sfkg"},
        {L"大秦铁路", "dqtl"}, {L"京沪高铁", "jhgt"}, {L"上港集团", "sgjt"}, {L"保利发展", "blfz"},
        {L"金地集团", "jdjt"}, {L"华侨城A", "hqca"}, {L"厦门国贸", "xmgm"}, {L"陆家嘴", "ljz"},
        {L"申万宏源", "swhy"}, {L"东方证券", "dfzq"}, {L"兴业证券", "xyzq"}, {L"光大证券", "gdzq"},
        {L"国投电力", "gtdl"}, {L"华能国际", "hngj"}, {L"国电南瑞", "gdnr"}, {L"许继电气", "xjdq"},
        {L"特变电工", "tbdg"}, {L"正泰电器", "ztdq"}, {L"阳光电源", "ygdy"}, {L"亿纬锂能", "ywln"},
        {L"赣锋锂业", "gfly"}, {L"天齐锂业", "tqly"}, {L"北方稀土", "bfxt"}, {L"洛阳钼业", "lymy"},
        {L"江西铜业", "jxty"}, {L"山东黄金", "sdhj"}, {L"青岛啤酒", "qdpj"}, {L"燕京啤酒", "yjpj"},
        {L"安琪酵母", "aqjm"}, {L"汤臣倍健", "tcbj"}, {L"分众传媒", "fzcm"}, {L"芒果超媒", "mgcm"},
        {L"歌尔股份", "gegf"}, {L"蓝思科技", "lskj"}, {L"工业富联", "gyfl"}, {L"韦尔股份", "wegf"},
        {L"北方华创", "bfhc"}, {L"中芯国际", "zxgj"}, {L"紫光国微", "zggw"}, {L"三安光电", "sagd"},
        {L"鹏鼎控股", "pdkg"}, {L"东方电气", "dfdq"}, {L"中国船舶", "zgcb"}, {L"航发动力", "hfdl"},
        {L"中航沈飞", "zhsf"}, {L"中国卫星", "zgwx"}, {L"ST康美", "stkm"}, {L"*ST辅仁", "stfr"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(CodePage::WideToUTF8(n.name));
        EXPECT_EQ(abbreviation(table, n.name), n.initials);
        EXPECT_EQ(abbreviationGB(table, n.name), n.initials);
    }
}

TEST(PinyinTable, ReadyComesOnceFromTheBuilderThread)
{
    // A table of its own, since the shared one may already be filled. ASCII letters need no
    // builder and are answered before Start; hanzi are not.
    PinyinTable table;
    EXPECT_EQ(table.GetInitial(L'茅'), 0);  // nothing known before the builder ends
    EXPECT_EQ(table.GetInitial(L'M'), 'm');
    ReadyWaiter waiter(table);
    table.Start();
    table.Start();  // a second start changes nothing
    EXPECT_TRUE(waiter.Wait());
    EXPECT_NE(waiter.Thread(), std::this_thread::get_id());
    EXPECT_EQ(table.GetInitial(L'茅'), 'm');
    EXPECT_EQ(waiter.Emissions(), 1u);
}

TEST(PinyinTable, AStoppedBuilderReportsFalse)
{
    PinyinTable table;
    ReadyWaiter waiter(table);
    // A stop that comes before the start still holds. Start must nevertheless emit Ready, with
    // false, or a waiter would sit out its whole timeout.
    table.Stop();
    table.Start();
    EXPECT_FALSE(waiter.Wait());
    EXPECT_EQ(table.TEST_Size(), 0u);
    EXPECT_EQ(table.GetInitial(L'啊'), 0);

    // Destroyed while it may still be filling: the destructor stops and joins it.
    auto running = std::make_unique<PinyinTable>();
    running->Start();
    running.reset();
}

} // namespace

} // namespace PinyinTable_test
