// Threads of one program calling at once: each answer is for the security
// its thread asked, also for two threads sharing one reply slot, while
// pushes arrive.

#include <gtest/gtest.h>

#include <atomic>

#include "DVLinkState.h"
#include "LinkTestSupport.h"

namespace LinkThreads_test {

namespace LinkThreadsTest {

using LinkTest::Reply;
using LinkTest::Request;

// Relies on the security being the first object in the body and on the terminal keeping bodies.
SecurityID_t askedSecurity(const Request& request)
{
    EPIFIArchive in = LinkTest::ReadBody(request);
    SecurityID_t id;
    LoadObject(in, id);
    return id;
}

// Cuts the code at its first zero character, so "100003" followed by padding gives "100003"; a
// code without one comes back whole.
std::string bareCode(const std::string& code)
{
    return code.substr(0, code.find('\0'));
}

// Each answer is made from the code that was asked: the name is its digits, the last price or
// close its number. An answer that reaches the wrong thread therefore carries a wrong value and is
// counted.
TEST(LinkThreads, EveryAnswerIsForTheSecurityAsked)
{
    LinkTest::UseOwnChannelTag("link-threads");
    // Each round trip costs a few milliseconds of the channel's 1 ms polls at
    // both ends; DV_LINK_THREAD_CALLS=2000 runs the long form.
    const int calls = std::getenv("DV_LINK_THREAD_CALLS") ? std::atoi(std::getenv("DV_LINK_THREAD_CALLS")) : 600;
    LinkTest::ScriptedTerminal terminal;
    ASSERT_TRUE(terminal.Opened());
    terminal.KeepBodies(true);
    terminal.Answer(MES_EPIF_GET_NAME, [](const Request& r) {
        const SecurityID_t id = askedSecurity(r);
        Reply reply;
        reply.code = MES_EPIF_NAME;
        // The id is captured by value because this body runs later, on the terminal's worker, when
        // the responder has already returned.
        reply.body = [id](EPIFOArchive& out) {
            SaveObject(out, id);
            out.WideText(std::wstring(id.code.begin(), id.code.begin() + static_cast<long>(bareCode(id.code).size())));
        };
        return std::vector<Reply>{reply};
    });
    terminal.Answer(MES_EPIF_GET_RTDATA, [](const Request& r) {
        const SecurityID_t id = askedSecurity(r);
        Reply reply;
        reply.code = MES_EPIF_RTDATA;
        reply.body = [id](EPIFOArchive& out) {
            RTData_t quote;
            quote.market = id.market;
            quote.code = bareCode(id.code);
            // Six-digit whole numbers are exact in floating point, so the worker can compare
            // prices with != and needs no tolerance.
            quote.lastPrice = std::stod(quote.code);
            // The security goes ahead of the data in all three replies; keep that order when
            // changing one.
            SaveObject(out, id);
            SaveObject(out, quote);
        };
        return std::vector<Reply>{reply};
    });
    terminal.Answer(MES_EPIF_GET_KDATA, [](const Request& r) {
        const SecurityID_t id = askedSecurity(r);
        Reply reply;
        reply.code = MES_EPIF_KDATA;
        reply.body = [id](EPIFOArchive& out) {
            DayData_t bar;
            bar.close = std::stod(bareCode(id.code));
            SaveObject(out, id);
            SaveVector(out, std::vector<DayData_t>{bar});
        };
        return std::vector<Reply>{reply};
    });
    ASSERT_EQ(DV_Link(), 0);
    ASSERT_EQ(DV_RegiInterFun(), 0);
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    // The kind picks the call: 0 the quote, 1 one day bar, anything else the name. A refused call
    // counts as failed only, since its output is compared just when rc is 0.
    auto worker = [&](int kind, int base) {
        for (int i = 0; i < calls; ++i) {
            // Successive calls ask for different securities, so an answer left over from the
            // previous call shows up as wrong. With base 200000 and i = 9 the code is 200002 and
            // the expected price 200002. The bases lie far enough apart that no two threads ask
            // for the same code.
            const int number = base + i % 7;
            const std::string code = std::to_string(number);
            const DV_SecurityID id = LinkTest::Security(1, code.c_str());
            if (kind == 0) {
                DV_RtData rt;
                const int rc = DV_GetRtData(id, &rt);
                failed += rc != 0;
                wrong += rc == 0 && (rt.lastPrice != number || std::string(rt.code, 6) != code);
            } else if (kind == 1) {
                DV_KData bar;
                unsigned got = 0;
                const int rc = DV_GetKData(id, &bar, 1, 0, 0, 0, &got);
                failed += rc != 0;
                wrong += rc == 0 && (got != 1 || bar.close != number);
            } else {
                // Eight zeroed units for at most seven written keep the name terminated.
                char16_t name[8] = {};
                const int rc = DV_GetName(id, name, 7);
                failed += rc != 0;
                wrong += rc == 0 && DVLinkText::FromUTF16(name) != std::wstring(code.begin(), code.end());
            }
        }
    };
    // These notices pass through the same queue and segment lock as the replies, so they land
    // between the answers the workers wait for.
    std::thread pusher([&] {
        LinkTest::Reply push;
        push.code = MES_EPIF_RTNOTIFY_STOCK;
        while (!done.load()) {
            for (unsigned id : terminal.Clients())
                terminal.Push(id, push);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> threads;
    threads.emplace_back(worker, 0, 100000);
    threads.emplace_back(worker, 0, 200000);  // shares the real-time slot
    threads.emplace_back(worker, 1, 300000);
    threads.emplace_back(worker, 2, 400000);
    for (std::thread& t : threads)
        t.join();
    // Set only after the workers have been joined, so that pushes keep coming for as long as calls
    // are made.
    done.store(true);
    pusher.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(DV_IsRtFreshed(0), 1);
    EXPECT_EQ(DV_UnLink(), 0);
}

} // namespace LinkThreadsTest

} // namespace LinkThreads_test
