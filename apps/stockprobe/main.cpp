// stockprobe: the stock quote engine end to end in one process. The
// simulator's server loop serves an application folder on a free 127.0.0.1
// port and DVQuoteMLoop runs its local start-up on the real holders, with a
// recording stand-in for the main loop. The probe subscribes two stocks,
// shows block group 0 from row 10, asks one stock's package, K bars, ticks
// and F10 list, and every 2 s prints what the engine holds. With --check it
// stops the simulator's clock at the end, waits for one sweep and one page
// refresh, and fails when the terminal's securities differ from what the
// simulator serves.
//
//   stockprobe [--app DIR] [--seconds N] [--check]
//
// DIR is used as it is when it holds stored code lists ("/vipdoc/data/SH.cl");
// a new or empty DIR gets the demo folder. Exit 0, 1 when the check fails,
// 2 on bad arguments or a failed start.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppPathConstants.h"
#include "BlockPar.h"
#include "CodePage.h"
#include "DVQuoteMLoop.h"
#include "DVSecurity.h"
#include "DVVSDataBase.h"
#include "FileSystem.h"
#include "LocalStockEngine.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "ReferenceIndexID.h"
#include "ShowItemSort.h"
#include "StockDemoFolder.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"
#include "TradingMinute.h"

namespace {

using Clock = std::chrono::steady_clock;

// This is also the moment of the first report, so a run shorter than this prints none.
constexpr int REPORT_MS = 2000;
constexpr int PAGE_FIRST_ROW = 10;
constexpr int PAGE_ROWS = 10;
// The real-time monitor sweeps every 2 s and the page refreshes every 6 s;
// the check waits for two of each, well within this.
constexpr int CHECK_WAIT_MS = 30000;
// What may still be in flight when the simulator's clock is told to stop.
constexpr int CLOCK_SETTLE_MS = 300;
// Prices are doubles, so they count as equal when they lie no further apart than this. Volumes,
// times and counters are compared exactly.
constexpr double PRICE_TOLERANCE = 1e-6;

// An empty appDir makes main create a temporary folder and lay the demo out in it, so the probe
// can run with no arguments at all.
struct Arguments
{
    std::string appDir;
    int seconds = 10;
    bool check = false;
};

void usage()
{
    std::fprintf(stderr, "usage: stockprobe [--app DIR] [--seconds N] [--check]\n");
}

// Fills out from left to right, so a repeated option keeps its last value. On false, out may
// already be partly filled, and main then uses none of it.
bool parseArguments(int argc, char** argv, Arguments& out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check") {
            out.check = true;
        } else if (a == "--app" && i + 1 < argc) {
            out.appDir = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            // atoi gives 0 for text that does not start with a number, so "abc" fails the test
            // below just as 0 and -3 do, while "5x" counts as 5.
            out.seconds = std::atoi(argv[++i]);
            if (out.seconds < 1)
                return false;
        } else {
            // An unknown word ends up here, and so does a last --app or --seconds with no value
            // after it, because the i + 1 < argc test fails for it.
            return false;
        }
    }
    return true;
}

// The reading counts minutes from midnight: minute 571 with 5 seconds gives 571 / 60 = 9 and 571 %
// 60 = 31, so "09:31:05".
std::string clockText(const DVVSDataBase::Reading& r)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", r.minute / 60 % 100, r.minute % 60, r.seconds);
    return text;
}

// A null security is allowed, since the page or the probe can name one the pool does not hold.
std::string nameOf(DVSecurity* security)
{
    return security ? CodePage::WideToUTF8(security->GetName()) : std::string("(unknown)");
}

// The place of a time-share point in its series gives its time, so the index must count from the
// first point of the day.
std::string pointTime(std::size_t index)
{
    return MinuteToHM(static_cast<unsigned>(StockIndexToMinute(static_cast<unsigned>(index))));
}

bool contains(const std::list<SecurityID_t>& ids, const SecurityID_t& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The terminal's side as the main loop would ask it.
class Probe
{
public:
    // The engine is kept by reference and must outlive the probe. Nothing is sent until Subscribe.
    Probe(LocalStockEngine& engine, SecurityID_t first, SecurityID_t second)
        : m_engine(engine), m_first(std::move(first)), m_second(std::move(second))
    {
    }

    // Posts all requests without waiting for answers; Report and Check look at the results later.
    // Call it once per engine, because checkAnswers counts the answers over the whole run and a
    // second call would add to them.
    void Subscribe()
    {
        DVQuoteMLoop& loop = m_engine.Loop();
        // Payloads come from the pool of their type and travel as bare pointers. The probe neither
        // touches nor releases one after posting it.
        auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *ids = {m_first, m_second};
        loop.PostMessage(RTMONITOR_ADD_SECURITYMONITOR, 0, ids);

        // Assigning a new BlockPar first gives the fields not set below their defaults, whatever
        // the pooled object held before.
        BlockPar* par = BlockParPool().Acquire();
        *par = BlockPar();
        par->blockKind = 0;
        par->sortColumn = ShowItemSort::CODE;
        par->firstRow = PAGE_FIRST_ROW;
        par->rowCount = PAGE_ROWS;
        // The parameters go ahead of BLOCK_RUN, so that the run finds the page and sort column
        // already set.
        loop.PostMessage(BLOCK_SETPAR, 0, par);
        loop.PostMessage(BLOCK_RUN, 0, nullptr);

        // Each of the four requests gets a payload of its own, because one object must not belong
        // to two messages. Only the first stock is asked for these series, so only its series are
        // printed and compared.
        for (int code : {FILLER_TSPPACKAGE, FILLER_K, FILLER_TDP, FILLER_F10_LIST})
            loop.PostMessage(code, 0, securityPayload(m_first));
    }

    // Prints what the pool holds at this moment. The request below is posted, so the index line
    // may still show the quote from before it. start serves only to work out the seconds in the
    // heading.
    void Report(Clock::time_point start)
    {
        // The index's quote comes with its package, which the loop fills on this request.
        m_engine.Loop().PostMessage(QUOTE_FRESH_PACKAGE_TIME, 0, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("== simulator clock %s, %.0f s into the run ==\n", clockText(m_engine.Market().Now()).c_str(),
                    seconds);
        const std::list<SecurityID_t> page = Page();
        std::printf("page: block group 0 from row %d, %zu rows\n", PAGE_FIRST_ROW, page.size());
        for (const SecurityID_t& id : page) {
            // When the pool does not hold the id, rt stays as constructed and the row is still
            // printed, with "(unknown)" as its name.
            DVSecurity* s = m_engine.Pool().GetSecurity(id);
            RTData_t rt;
            if (s)
                s->GetRTData(rt);
            std::printf("  %s %s %10.2f\n", id.code.c_str(), nameOf(s).c_str(), rt.lastPrice);
        }
        std::printf("subscribed:\n");
        printQuote(m_first);
        printQuote(m_second);
        std::printf("index:\n");
        printQuote(ReferenceIndexID);
        printSeries();
        printNotifications();
        // Output to a pipe or a file is buffered in full, so without the flush a reader would not
        // see each report as it is made.
        std::fflush(stdout);
    }

    // The page of the newest BLOCK_CUR_LIST.
    std::list<SecurityID_t> Page() const
    {
        // An empty result can mean that no list has arrived or that the newest one has no rows.
        // Check treats both as a missing page.
        const std::vector<RecordedMessage> lists = m_engine.Main().Of(BLOCK_CUR_LIST);
        return lists.empty() ? std::list<SecurityID_t>() : PayloadOf<std::list<SecurityID_t>>(lists.back());
    }

    // Stops the simulator's clock, lets one sweep and one page refresh bring
    // what it serves then, asks the stock's package and the index's again,
    // and compares. The number of differences; each is printed.
    int Check()
    {
        DVVSDataBase& market = m_engine.Market();
        market.TEST_PauseClock();
        std::this_thread::sleep_for(std::chrono::milliseconds(CLOCK_SETTLE_MS));
        // The simulator is asked for its values at this one reading in all comparisons below, so
        // both sides are judged at the same moment.
        const DVVSDataBase::Reading stopped = market.Now();
        // Taken after the settling pause, so that messages recorded during the pause do not count
        // as coming after the stop.
        const Clock::time_point since = Clock::now();
        std::printf("== check: simulator clock stopped at %s ==\n", clockText(stopped).c_str());

        // One copy of the page serves the whole check: the wait for its first row and the list of
        // quotes to compare stay the same even if a newer list arrives meanwhile.
        const std::list<SecurityID_t> page = Page();
        // Counts failed waits and wrong numbers of answers as well as differing values. A failure
        // does not end the check, so one run prints everything that is wrong.
        int failures = 0;
        if (page.empty()) {
            std::printf("FAIL no page of block group 0 arrived\n");
            ++failures;
        }
        // The first notification after the stop may close a fill begun
        // before it; the second comes from a fill begun after it.
        const auto afterStop = [&](const SecurityID_t& id) {
            // id is copied because the returned predicate outlives this call of afterStop. since
            // is still held by reference, so the predicate must not be used after Check returns.
            return [&, id](const std::vector<RecordedMessage>& messages) {
                return std::count_if(messages.begin(), messages.end(), [&](const RecordedMessage& m) {
                           // The code is tested before the payload is read, because only these two
                           // codes are known here to carry a list of ids. With one matching
                           // message after the stop the count is 1 and the wait goes on; the
                           // second one ends it.
                           return m.when > since && (m.code == FILLER_RT_NOTIFY || m.code == BLOCK_CUR_LIST) &&
                                  contains(PayloadOf<std::list<SecurityID_t>>(m), id);
                       }) >= 2;
            };
        };
        if (!m_engine.Main().WaitFor(afterStop(m_first), CHECK_WAIT_MS)) {
            std::printf("FAIL no sweep of the subscribed stocks after the stop\n");
            ++failures;
        }
        // The test for an empty page must come first: front() of an empty list is undefined, and
        // the missing page has already been counted.
        if (!page.empty() && !m_engine.Main().WaitFor(afterStop(page.front()), CHECK_WAIT_MS)) {
            std::printf("FAIL no refresh of the page after the stop\n");
            ++failures;
        }
        // The pool is read right after these two calls, so they use SendMessage where Subscribe
        // and Report post. The second call is also why checkAnswers expects two package answers.
        m_engine.Loop().SendMessage(QUOTE_FRESH_PACKAGE_TIME, 0, nullptr);
        m_engine.Loop().SendMessage(FILLER_TSPPACKAGE, 0, securityPayload(m_first));

        // A subscribed stock that is also on the page is compared twice, and its differences count
        // twice. With a full page of 10 rows the list holds 13 entries.
        std::list<SecurityID_t> compared{m_first, m_second, ReferenceIndexID};
        compared.insert(compared.end(), page.begin(), page.end());
        for (const SecurityID_t& id : compared)
            failures += compareQuote(id, stopped);
        failures += compareSeries(m_first, stopped);
        failures += checkAnswers();

        // Read again after the comparisons: had the clock moved meanwhile, the terminal could have
        // taken in values newer than the stopped reading, and the differences above would prove
        // nothing.
        const DVVSDataBase::Reading after = market.Now();
        if (after.minute != stopped.minute || after.seconds != stopped.seconds) {
            std::printf("FAIL the simulator's clock moved on to %s during the check\n", clockText(after).c_str());
            ++failures;
        }
        if (failures == 0)
            std::printf("check passed: %zu quotes, the time-share and ticks of %s agree with the simulator at %s\n",
                        compared.size(), m_first.code.c_str(), clockText(stopped).c_str());
        else
            std::printf("check FAILED: %d differences\n", failures);
        return failures;
    }

private:
    // Takes a new pooled object on each call, for exactly one message.
    static SecurityID_t* securityPayload(const SecurityID_t& id)
    {
        SecurityID_t* p = PayloadPool<SecurityID_t>().Acquire();
        *p = id;
        return p;
    }

    // Shows only the best bid and ask, while compareQuote goes through five levels. An id the pool
    // does not hold is printed from an RTData_t as constructed.
    void printQuote(const SecurityID_t& id)
    {
        DVSecurity* s = m_engine.Pool().GetSecurity(id);
        RTData_t rt;
        if (s)
            s->GetRTData(rt);
        const RTStockBlock& b = rt.block.stock;
        std::printf("  %s %s last %9.2f open %9.2f high %9.2f low %9.2f prev %9.2f vol %10.0f bid %9.2f ask %9.2f "
                    "#%u\n",
                    id.code.c_str(), nameOf(s).c_str(), rt.lastPrice, rt.openPrice, rt.highPrice, rt.lowPrice,
                    b.prevClose, rt.volume, b.bid[0].price, b.ask[0].price, b.updateCounter);
    }

    void printSeries()
    {
        DVSecurity* s = m_engine.Pool().GetSecurity(m_first);
        if (!s)
            return;
        std::vector<TSPData_t> points;
        s->GetTSPDataVector(points);
        std::printf("time-share of %s: %zu points", m_first.code.c_str(), points.size());
        // back() needs at least one point. The time comes from the last index: 3 points give index
        // 2.
        if (!points.empty())
            std::printf(", last %s %.2f (average %.4f, volume %d)", pointTime(points.size() - 1).c_str(),
                        points.back().price, points.back().average, points.back().volume);
        std::vector<DayData_t> bars;
        s->CopyKData(bars, 0, false);
        std::printf("\nK bars of %s: %zu", m_first.code.c_str(), bars.size());
        // Newest first.
        for (std::size_t i = 0; i < std::min<std::size_t>(bars.size(), 3); ++i)
            std::printf("%s %d o %.2f h %.2f l %.2f c %.2f", i == 0 ? ":" : ",", bars[i].date, bars[i].open,
                        bars[i].high, bars[i].low, bars[i].close);
        std::vector<TDPData_t> ticks;
        s->GetTDPDataVector(ticks);
        std::printf("\nticks of %s: %zu", m_first.code.c_str(), ticks.size());
        // Prints the last three ticks, or all when there are fewer: 20 ticks start at index 17 and
        // 2 start at 0. The test comes before the subtraction because size() is unsigned, and 2 -
        // 3 would wrap to a huge index.
        for (std::size_t i = ticks.size() > 3 ? ticks.size() - 3 : 0; i < ticks.size(); ++i)
            std::printf(" %s %.2f x %d", MinuteToHM(ticks[i].time).c_str(), ticks[i].price, ticks[i].volume);
        std::list<F10Item> items;
        s->GetF10Items(items);
        std::printf("\nF10 items of %s: %zu", m_first.code.c_str(), items.size());
        for (const F10Item& item : items)
            std::printf(" [%s]", CodePage::WideToUTF8(item.title).c_str());
        std::printf("\n");
    }

    // Counts every message recorded since the start, not just since the last report. The map sorts
    // by name, which keeps the order steady from one report to the next.
    void printNotifications()
    {
        std::map<std::string, int> counts;
        for (const RecordedMessage& m : m_engine.Main().Messages())
            ++counts[MessageName(static_cast<unsigned>(m.code))];
        std::printf("notifications:");
        for (const auto& [name, count] : counts)
            std::printf(" %s %d", name.c_str(), count);
        std::printf("\n");
    }

    // Gets the simulator's quote for the given reading and the terminal's quote from the pool, and
    // gathers one entry per differing field, so a single stock can add many failures. A security
    // missing from the pool is compared as an RTData_t as constructed.
    int compareQuote(const SecurityID_t& id, const DVVSDataBase::Reading& clock)
    {
        RTData_t served;
        m_engine.Market().RealTimeAt(served, id, clock);
        DVSecurity* s = m_engine.Pool().GetSecurity(id);
        RTData_t held;
        if (s)
            s->GetRTData(held);
        std::vector<std::string> differences;
        // Adds at most one difference per call: 10.00 against 10.01 is recorded, 10.0000001
        // against 10 is not.
        const auto price = [&](const std::string& what, double got, double want) {
            if (std::fabs(got - want) > PRICE_TOLERANCE)
                differences.push_back(what + " " + std::to_string(got) + " != " + std::to_string(want));
        };
        // served starts out new, so a code other than the one asked for means that RealTimeAt did
        // not fill in this security.
        if (served.code != id.code)
            differences.push_back("not served");
        price("last", held.lastPrice, served.lastPrice);
        price("open", held.openPrice, served.openPrice);
        price("high", held.highPrice, served.highPrice);
        price("low", held.lowPrice, served.lowPrice);
        price("prev", held.block.stock.prevClose, served.block.stock.prevClose);
        for (int l = 0; l < 5; ++l) {
            // Labels count from 1 while the arrays count from 0, so bid[0] is reported as "bid1".
            const std::string level = std::to_string(l + 1);
            price("bid" + level, held.block.stock.bid[l].price, served.block.stock.bid[l].price);
            price("ask" + level, held.block.stock.ask[l].price, served.block.stock.ask[l].price);
        }
        if (held.block.stock.updateCounter != served.block.stock.updateCounter)
            differences.push_back("update counter " + std::to_string(held.block.stock.updateCounter) +
                                  " != " + std::to_string(served.block.stock.updateCounter));
        for (const std::string& d : differences)
            std::printf("FAIL quote of %s: %s\n", id.code.c_str(), d.c_str());
        return static_cast<int>(differences.size());
    }

    // After a package fill at the stopped clock, the time-share and the
    // newest ticks are the simulator's.
    int compareSeries(const SecurityID_t& id, const DVVSDataBase::Reading& clock)
    {
        DVSecurity* s = m_engine.Pool().GetSecurity(id);
        if (!s) {
            // Everything below reads through s, so a missing security ends this comparison as a
            // single failure.
            std::printf("FAIL no security %s in the terminal's pool\n", id.code.c_str());
            return 1;
        }
        int failures = 0;
        std::list<TSPData_t> servedPoints;
        m_engine.Market().TimeShareUpTo(servedPoints, id, clock);
        std::vector<TSPData_t> points;
        s->GetTSPDataVector(points);
        // An empty series from the simulator fails too, or two empty series would pass as
        // agreement. Equal sizes are also what keeps points[i] within range in the loop below.
        if (points.size() != servedPoints.size() || servedPoints.empty()) {
            std::printf("FAIL time-share of %s: %zu points, the simulator serves %zu\n", id.code.c_str(),
                        points.size(), servedPoints.size());
            ++failures;
        } else {
            std::size_t i = 0;
            // The simulator's points come in a list, which has no index, so i walks the terminal's
            // vector beside it. A point counts once even if both its price and its volume differ.
            for (const TSPData_t& p : servedPoints) {
                const TSPData_t& q = points[i];
                if (std::fabs(p.price - q.price) > PRICE_TOLERANCE || p.volume != q.volume) {
                    std::printf("FAIL time-share of %s at %s: %.2f x %d, the simulator %.2f x %d\n", id.code.c_str(),
                                pointTime(i).c_str(), q.price, q.volume, p.price, p.volume);
                    ++failures;
                }
                ++i;
            }
        }
        std::list<TDPData_t> servedTicks;
        m_engine.Market().TicksUpTo(servedTicks, id, clock);
        std::vector<TDPData_t> ticks;
        s->GetTDPDataVector(ticks);
        // The terminal is expected to hold no more than the newest 20 ticks: 57 served ticks give
        // 20, and 5 give 5.
        const std::size_t newest = std::min<std::size_t>(servedTicks.size(), 20);
        if (ticks.size() != newest || newest == 0) {
            std::printf("FAIL ticks of %s: %zu, expected the simulator's newest %zu\n", id.code.c_str(), ticks.size(),
                        newest);
            ++failures;
        } else {
            // Steps back from the end to the first tick expected: with 57 served and 20 expected,
            // that is index 37. Both sequences are then walked forward together, so the terminal's
            // ticks must be in the simulator's order.
            auto served = std::prev(servedTicks.end(), static_cast<std::ptrdiff_t>(newest));
            for (const TDPData_t& t : ticks) {
                if (std::fabs(t.price - served->price) > PRICE_TOLERANCE || t.volume != served->volume ||
                    t.time != served->time) {
                    std::printf("FAIL tick of %s: %s %.2f x %d, the simulator %s %.2f x %d\n", id.code.c_str(),
                                MinuteToHM(t.time).c_str(), t.price, t.volume, MinuteToHM(served->time).c_str(),
                                served->price, served->volume);
                    ++failures;
                }
                ++served;
            }
        }
        std::vector<DayData_t> bars;
        s->CopyKData(bars, 0, false);
        // The bars come from the stored data and not from the simulator's clock, so only their
        // presence is tested.
        if (bars.empty()) {
            std::printf("FAIL no K bars of %s from the repository\n", id.code.c_str());
            ++failures;
        }
        return failures;
    }

    // Each request of the probe answered once.
    int checkAnswers()
    {
        int failures = 0;
        for (int code : {FILLER_TSPPACKAGE_NOTIFY, FILLER_K_NOTIFY, FILLER_TDP_NOTIFY, FILLER_F10_LIST_NOTIFY}) {
            // Counts over the whole run, so this must come after Check has sent its own package
            // request: one answer to Subscribe and one to Check make the 2 expected below. A
            // missing answer and a repeated one both fail.
            const std::size_t n = m_engine.Main().Count(code);
            const std::size_t expected = code == FILLER_TSPPACKAGE_NOTIFY ? 2 : 1;  // the check asked once more
            if (n != expected) {
                std::printf("FAIL %s %zu times, expected %zu\n", MessageName(static_cast<unsigned>(code)).c_str(), n,
                            expected);
                ++failures;
            }
        }
        return failures;
    }

    LocalStockEngine& m_engine;
    // The first stock gets the package, K bars, ticks and F10 list; the second is followed for its
    // quotes only.
    const SecurityID_t m_first;
    const SecurityID_t m_second;
};

// The first stock of each exchange's list; two of one exchange when the
// other has none.
bool pickStocks(const std::vector<GeneralInfo>& securities, SecurityID_t& first, SecurityID_t& second)
{
    // Indexes are left out, and any market other than SH goes into sz. Both lists keep the stored
    // order.
    std::vector<SecurityID_t> sh;
    std::vector<SecurityID_t> sz;
    for (const GeneralInfo& info : securities) {
        if (info.kind == INDEX)
            continue;
        (info.market == SH ? sh : sz).emplace_back(info.market, info.code);
    }
    std::vector<SecurityID_t> picked;
    if (!sh.empty())
        picked.push_back(sh.front());
    if (!sz.empty())
        picked.push_back(sz.front());
    // Starts at 1 because the front of each list has been picked already. With two SH stocks and
    // no others, the second SH stock is added here; with one stock of each exchange, two are
    // picked already and the loop adds nothing.
    for (const std::vector<SecurityID_t>* list : {&sh, &sz})
        for (std::size_t i = 1; i < list->size() && picked.size() < 2; ++i)
            picked.push_back((*list)[i]);
    // On false, first and second are left as they were.
    if (picked.size() < 2)
        return false;
    first = picked[0];
    second = picked[1];
    return true;
}

} // namespace

// Settles the folder first, then reads the securities from it, and only then starts the engine on
// them. Up to that point any failure returns before a server or loop is running.
int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        usage();
        return 2;
    }
    // Declared outside the engine's block, so the temporary folder lasts until the engine is gone.
    // It stays null when --app names a folder, which the log line at the end relies on.
    std::unique_ptr<TestSupport::TempDir> temporary;
    std::wstring appDir;
    if (arguments.appDir.empty()) {
        temporary = std::make_unique<TestSupport::TempDir>();
        appDir = CodePage::UTF8ToWide(temporary->path());
    } else {
        appDir = CodePage::UTF8ToWide(arguments.appDir);
    }
    std::string error;
    const std::wstring storedList =
        appDir + AppPathConstants::RepositoryFolder + AppPathConstants::DataFolder + AppPathConstants::SHCodeListFile;
    // The SH code list alone decides whether the folder counts as filled.
    if (!FileSystem::IsFile(storedList)) {
        // Never lay the demo over a folder of someone's own files.
        std::error_code ec;
        const std::filesystem::path folder(FileSystem::nativePath(appDir));
        // A missing or empty folder goes on to the demo. If is_empty fails it returns false, so an
        // existing folder that cannot be read is refused too.
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec)) {
            std::fprintf(stderr, "stockprobe: %s holds no stored code lists (%s) and is not empty\n",
                         arguments.appDir.c_str(), CodePage::WideToUTF8(storedList).c_str());
            return 2;
        }
        if (!StockDemo::WriteDemoFolder(appDir, error)) {
            std::fprintf(stderr, "stockprobe: %s\n", error.c_str());
            return 2;
        }
        std::printf("demo application folder laid out in %s\n", CodePage::WideToUTF8(appDir).c_str());
    }
    std::vector<GeneralInfo> securities;
    int tradeDate = 0;
    SecurityID_t first;
    SecurityID_t second;
    // Runs for a demo folder just written as well as for a given one, so both reach the engine by
    // the same path.
    if (!StockDemo::ReadStoredSecurities(appDir, securities, tradeDate, error)) {
        std::fprintf(stderr, "stockprobe: %s\n", error.c_str());
        return 2;
    }
    if (!pickStocks(securities, first, second)) {
        std::fprintf(stderr, "stockprobe: the code lists hold fewer than two stocks\n");
        return 2;
    }
    const std::wstring logDir = appDir + AppPathConstants::DVLogFolder;
    // Set before the engine is constructed, so that messages from its start-up can already go to
    // this folder.
    g_Logger.SetLogDir(logDir);

    int failures = 0;
    {
        // The inner block destroys the probe and then the engine before main finishes, ahead of
        // the temporary folder they work on.
        LocalStockEngine engine(appDir, securities, tradeDate);
        if (!engine.Start(LocalStockEngine::Options(), error)) {
            std::fprintf(stderr, "stockprobe: %s\n", error.c_str());
            return 2;
        }
        std::printf("trade date %d, simulator on 127.0.0.1:%d, %zu securities; subscribed %s and %s\n", tradeDate,
                    engine.Port(), securities.size(), first.code.c_str(), second.code.c_str());
        Probe probe(engine, first, second);
        probe.Subscribe();
        // Taken after Subscribe, so the run time counts from the moment the requests were posted.
        const Clock::time_point start = Clock::now();
        // Waits for fixed points after start, so the time a report takes does not push back the
        // later ones. With --seconds 5 reports come at 2 s and 4 s and the loop then ends; with
        // --seconds 1 there is none.
        for (int elapsed = REPORT_MS; elapsed <= arguments.seconds * 1000; elapsed += REPORT_MS) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(elapsed));
            probe.Report(start);
        }
        // Must come before Stop, because the check still sends requests to the loop and waits for
        // its notifications.
        if (arguments.check)
            failures = probe.Check();
        engine.Stop();
    }
    // The path is worth printing only for a folder the user named; the temporary one is given up
    // when main returns.
    if (!temporary)
        std::printf("log in %s\n", CodePage::WideToUTF8(logDir).c_str());
    // The count itself is not returned, because POSIX systems keep only the low eight bits of an
    // exit status, and 256 differences would then read as success.
    return failures == 0 ? 0 : 1;
}
