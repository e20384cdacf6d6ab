// Four threads log 10,000 statements each into one page's stream, as the
// relay's and the interface's threads do; the GUI thread shows them.

#include "DVADLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "WidgetTestSupport.h"

namespace LogPageStress_test {

namespace {

constexpr int THREADS = 4;
constexpr int STATEMENTS = 10000;

class PrefixLog final : public EWNormalLogPage
{
public:
    PrefixLog() : EWNormalLogPage(nullptr) {}
    bool HasLinePrefix() const override { return true; }
    std::wstring LinePrefix() const override { return L"relay"; }
};

// Every paragraph is one whole statement with its header, and each thread's
// statements come in the order it wrote them.
void checkPage(EWNormalLogPage& page, const std::wstring& afterHeader)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([&page, t] {
            for (int i = 0; i < STATEMENTS; ++i) {
                const std::wstring text = L"线程" + std::to_wstring(t) + L" " + std::to_wstring(i);
                Logger::WriteStatement(page.LogStream(), "Stress", Logger::LOG_INFO, std::wstring_view(text));
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    const QTextDocument* doc = page.TextView()->document();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return doc->blockCount() >= THREADS * STATEMENTS; }, 120000));
    ASSERT_EQ(doc->blockCount(), THREADS * STATEMENTS);

    const std::wregex line(LR"(^\[星期[日一二三四五六],\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\])"
                           + afterHeader + LR"(线程(\d) (\d+)$)");
    int next[THREADS] = {};
    int bad = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const std::wstring text = b.text().toStdWString();
        std::wsmatch m;
        if (!std::regex_match(text, m, line)) {
            if (++bad <= 3)
                ADD_FAILURE() << "not one statement: " << b.text().toStdString();
            continue;
        }
        const int t = std::stoi(m[1].str());
        const int i = std::stoi(m[2].str());
        if (t >= THREADS || i != next[t]) {
            if (++bad <= 3)
                ADD_FAILURE() << "out of order: " << b.text().toStdString();
            continue;
        }
        ++next[t];
    }
    EXPECT_EQ(bad, 0);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(next[t], STATEMENTS) << "thread " << t;
}

TEST(LogPageStress, FourThreadsFillOnePageWholeAndInOrder)
{
    DVADLog page(nullptr);
    checkPage(page, L"");
}

TEST(LogPageStress, APrefixedPageTheSame)
{
    PrefixLog page;
    checkPage(page, LR"(\[relay\]: )");
}

// Append and Flush straight from two threads, without the stream: the page
// lock keeps the pending text whole, so every character reaches the view.
TEST(LogPageStress, DirectAppendsFromTwoThreadsLoseNothing)
{
    DVADLog page(nullptr);
    constexpr int ROUNDS = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&page] {
            for (int i = 0; i < ROUNDS; ++i) {
                page.Append(L"x");
                page.Flush();
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    const QTextDocument* doc = page.TextView()->document();
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return doc->blockCount() >= 2 * ROUNDS; }, 120000));
    EXPECT_EQ(doc->blockCount(), 2 * ROUNDS);
    EXPECT_EQ(doc->toPlainText().count(QLatin1Char('x')), 2 * ROUNDS);
}

} // namespace

} // namespace LogPageStress_test
