#include "Logger.h"

#include <filesystem>
#include <regex>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "ELException.h"
#include "LogCapture.h"
#include "ProgramStatics.h"
#include "TestSupport.h"

namespace Logger_test {

namespace {

constexpr std::string_view LogTag = "LoggerTest";

using TestSupport::ReadFile;

// A buffer of the test's own that keeps whatever reaches it.
template <typename CharT>
class Collected final : public std::basic_streambuf<CharT>
{
public:
    using traits_type = std::char_traits<CharT>;
    using int_type = typename traits_type::int_type;

    std::basic_string<CharT> text;

protected:
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof()))
            text.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const CharT* s, std::streamsize n) override
    {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }
};

// Statements of a unit's static initialiser, which runs before main and
// before the initialisers of the libraries linked after this unit: the narrow
// line is taken with its level and tag as the program logger's buffer holds
// them, the wide one from a buffer put into the wide logger for the moment.
struct BeforeMain
{
    std::vector<TestSupport::LogLine> narrow;
    std::wstring wide;

    BeforeMain()
    {
        {
            TestSupport::LogCapture capture;
            ELLOG_WARN("logged before main " << 1);
            narrow = capture.Lines();
        }
        Collected<wchar_t> wideLines;
        std::wstreambuf* previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_WLogger.Mutex());
            previous = g_WLogger.rdbuf(&wideLines);
        }
        ELWLOG(3, L"宽 " << 2);
        {
            std::lock_guard<std::mutex> lock(g_WLogger.Mutex());
            g_WLogger.rdbuf(previous);
        }
        wide = wideLines.text;
    }
};
const BeforeMain g_beforeMain;

class LoggerTest : public testing::Test
{
protected:
    LoggerTest() : m_logDir(m_dir.file("log")) { m_logger.SetLogDir(wide(m_logDir)); }

    static std::wstring wide(const std::string& s) { return CodePage::UTF8ToWide(s); }
    std::string file(const char* name) const { return ReadFile(m_logDir + "/" + name); }
    void bareHeaders()
    {
        m_logger.SetTimeStampOn(false);
        m_logger.SetThreadIdOn(false);
    }

    TestSupport::TempDir m_dir;
    std::string m_logDir;
    Logger::LoggerStream m_logger;
};

TEST_F(LoggerTest, LevelOneLineGoesToDetailAndInfoOnly)
{
    EL_LOG_TO(m_logger, 1, "hello " << 42);
    const std::string detail = file("detail.log");
    const std::regex line(R"(\[(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\[(\d+)\]\[INFO\]:\thello 42\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(detail, m, line)) << detail;
    EXPECT_EQ(std::stoul(m[2]), Logger::CurrentThreadId());
    EXPECT_EQ(file("info.log"), detail);
    EXPECT_EQ(file("warnning.log"), "");
    EXPECT_EQ(file("error.log"), "");
}

TEST_F(LoggerTest, LevelsRouteToTheirFiles)
{
    bareHeaders();
    EL_LOG_TO(m_logger, 2, "warn");
    EL_LOG_TO(m_logger, 3, "err");
    EL_LOG_TO(m_logger, 4, "debug");
    EL_LOG_TO(m_logger, 0, "mute");
    EL_LOG_TO(m_logger, 7, "seven");
    EXPECT_EQ(file("detail.log"), "[WARNNING]:\twarn\n[ERROR]:\terr\n[]:\tseven\n");
    EXPECT_EQ(file("warnning.log"), "[WARNNING]:\twarn\n");
    EXPECT_EQ(file("error.log"), "[ERROR]:\terr\n");
    EXPECT_EQ(file("info.log"), "");
}

TEST_F(LoggerTest, DebugLinesReachTheDetailFileOnlyWhenSwitchedOn)
{
    bareHeaders();
    EXPECT_FALSE(m_logger.DebugReaches());
    EL_LOG_TO(m_logger, 4, "unseen");
    m_logger.SetDebugWritten(true);
    EXPECT_TRUE(m_logger.DebugReaches());
    EL_LOG_TO(m_logger, 4, "frame 0.25 ms");
    EL_LOG_TO(m_logger, 1, "info");
    m_logger.SetDebugWritten(false);
    EL_LOG_TO(m_logger, 4, "unseen again");
    EXPECT_EQ(file("detail.log"), "[DEBUG]:\tframe 0.25 ms\n[INFO]:\tinfo\n");
    EXPECT_EQ(file("info.log"), "[INFO]:\tinfo\n");
    EXPECT_EQ(file("error.log"), "");
    // A buffer in the stream's place (a capture, the log pages) gets them anyway.
    Collected<char> outside;
    m_logger.rdbuf(&outside);
    EXPECT_TRUE(m_logger.DebugReaches());
    m_logger.rdbuf(&m_logger.Buffer());
}

TEST_F(LoggerTest, EveryLineOfOneInsertionGetsItsHeader)
{
    bareHeaders();
    EL_LOG_TO(m_logger, 1, "first\nsecond");
    m_logger.SetLevelTagOn(false);
    EL_LOG_TO(m_logger, 1, "bare");
    EXPECT_EQ(file("detail.log"), "[INFO]:\tfirst\n[INFO]:\tsecond\nbare\n");
}

TEST_F(LoggerTest, ATrailingNewlineDefersTheHeader)
{
    bareHeaders();
    {
        std::lock_guard<std::mutex> lock(m_logger.Mutex());
        m_logger.SetLevel(1);
        m_logger << "line\n";
        m_logger.flush();
        EXPECT_EQ(file("detail.log"), "[INFO]:\tline\n");
        m_logger << "x" << std::endl;
    }
    EXPECT_EQ(file("detail.log"), "[INFO]:\tline\n[INFO]:\tx\n");
}

TEST_F(LoggerTest, AnExceptionTraceIsLoggedLineByLine)
{
    bareHeaders();
    ELException e("CommonFunction", "StrToUL(std::string str)", "", 1, "Input parameter is wrong");
    EL_LOG_TO(m_logger, 3, e);
    EXPECT_EQ(file("error.log"), "[ERROR]:\tException trace: 1\n"
                                 "[ERROR]:\t\tCommonFunction().StrToUL(std::string str) \terror 1: \tInput parameter is wrong\n"
                                 "[ERROR]:\t\n");
}

TEST_F(LoggerTest, TheTagIsKeptOnlyForTheStatement)
{
    bareHeaders();
    EL_LOG_TO(m_logger, 1, (m_logger.Buffer().TagSet() ? "tagged " : "untagged ") << m_logger.Buffer().Tag());
    EXPECT_FALSE(m_logger.Buffer().TagSet());
    // Formatting runs before the statement takes the stream, so the tag is
    // not set yet while the operands are evaluated.
    EXPECT_EQ(file("detail.log"), "[INFO]:\tuntagged \n");
    Logger::WriteStatement<char>(m_logger, "", 1, "no tag");
    EXPECT_EQ(file("detail.log"), "[INFO]:\tuntagged \n[INFO]:\tno tag\n");
}

TEST_F(LoggerTest, AnOperandThatLogsDoesNotDeadlock)
{
    bareHeaders();
    auto inner = [this] {
        EL_LOG_TO(m_logger, 1, "inner");
        return std::string("value");
    };
    EL_LOG_TO(m_logger, 1, "outer " << inner());
    EXPECT_EQ(file("detail.log"), "[INFO]:\tinner\n[INFO]:\touter value\n");
}

TEST_F(LoggerTest, FolderAndFileSwitches)
{
    bareHeaders();
    EL_LOG_TO(m_logger, 1, "one");
    TestSupport::WriteFile(m_logDir + "/keep.txt", "x");
    // The same folder again: nothing is removed or truncated.
    m_logger.SetLogDir(wide(m_logDir));
    EXPECT_EQ(file("keep.txt"), "x");
    EL_LOG_TO(m_logger, 1, "two");
    EXPECT_EQ(file("info.log"), "[INFO]:\tone\n[INFO]:\ttwo\n");

    // Off and on again truncates the file.
    m_logger.SetFileOn(1, false);
    EL_LOG_TO(m_logger, 1, "three");
    m_logger.SetFileOn(1, true);
    EXPECT_EQ(file("info.log"), "");
    EL_LOG_TO(m_logger, 1, "four");
    EXPECT_EQ(file("info.log"), "[INFO]:\tfour\n");
    m_logger.SetFileOn(9, false);  // no such file: nothing happens

    // A new folder is emptied first, what it held kept one generation back
    // (an older generation one further); the old folder keeps its contents.
    const std::string other = m_dir.file("other");
    std::filesystem::create_directory(other);
    std::filesystem::create_directory(other + ".1");
    TestSupport::WriteFile(other + ".1/older.txt", "older");
    TestSupport::WriteFile(other + "/old.txt", "old");
    m_logger.SetLogDir(wide(other));
    EXPECT_FALSE(std::filesystem::exists(other + "/old.txt"));
    EXPECT_EQ(ReadFile(other + ".1/old.txt"), "old");
    EXPECT_EQ(ReadFile(other + ".2/older.txt"), "older");
    EL_LOG_TO(m_logger, 1, "five");
    EXPECT_EQ(ReadFile(other + "/info.log"), "[INFO]:\tfive\n");
    EXPECT_EQ(file("keep.txt"), "x");
    EXPECT_EQ(file("info.log"), "[INFO]:\tfour\n");

    // A folder that cannot be made leaves the current one in use.
    m_logger.SetLogDir(wide(m_dir.file("missing/parent")));
    EXPECT_FALSE(m_logger.Buffer().FolderUsable());
    EL_LOG_TO(m_logger, 1, "six");
    EXPECT_EQ(ReadFile(other + "/info.log"), "[INFO]:\tfive\n[INFO]:\tsix\n");
    m_logger.SetLogDir(L"");
    EXPECT_EQ(m_logger.Buffer().LogDir(), wide(other));
}

// Each start sets the folder anew: the last five runs before it keep their
// logs, newest in ".1", and the run before those is dropped; a generation
// missing in between (a user removed it) leaves a gap that moves on.
TEST(Logger, TheLastFiveRunsKeepTheirLogs)
{
    TestSupport::TempDir dir;
    const std::string folder = dir.file("DV_log");
    const auto start = [&](int run) {
        Logger::LoggerStream logger;
        logger.SetTimeStampOn(false);
        logger.SetThreadIdOn(false);
        logger.SetLogDir(CodePage::UTF8ToWide(folder));
        EL_LOG_TO(logger, 1, "run " << run);
    };
    const auto runIn = [&](const std::string& suffix) {
        const std::string info = folder + suffix + "/info.log";
        return std::filesystem::exists(info) ? ReadFile(info) : std::string("none");
    };
    const auto line = [](const std::string& run) { return run == "none" ? run : "[INFO]:\t" + run + "\n"; };
    for (int run = 1; run <= 7; ++run)
        start(run);
    const std::pair<const char*, const char*> kept[] = {
        {"", "run 7"}, {".1", "run 6"}, {".2", "run 5"}, {".3", "run 4"}, {".4", "run 3"}, {".5", "run 2"}, {".6", "none"}};
    for (const auto& [suffix, run] : kept)
        EXPECT_EQ(runIn(suffix), line(run)) << suffix;

    std::filesystem::remove_all(folder + ".2");
    start(8);
    const std::pair<const char*, const char*> afterGap[] = {
        {"", "run 8"}, {".1", "run 7"}, {".2", "run 6"}, {".3", "none"}, {".4", "run 4"}, {".5", "run 3"}};
    for (const auto& [suffix, run] : afterGap)
        EXPECT_EQ(runIn(suffix), line(run)) << suffix;
    EXPECT_FALSE(std::filesystem::exists(folder + ".6"));
}

// Until a folder is set every line goes nowhere: no file appears, neither in
// the working folder nor at the root (an empty folder joined to a file name),
// also when a file is switched off and on; and nothing of those lines is held
// back for the folder set later.
TEST(Logger, NothingIsWrittenBeforeAFolderIsSet)
{
    namespace fs = std::filesystem;
    TestSupport::TempDir dir;
    const fs::path previousFolder = fs::current_path();
    fs::current_path(dir.path());
    const char* const rootFiles[] = {"/detail.log", "/info.log", "/warnning.log", "/error.log"};
    std::vector<bool> atRoot;
    for (const char* f : rootFiles)
        atRoot.push_back(fs::exists(f));
    {
        Logger::LoggerStream logger;
        logger.SetTimeStampOn(false);
        logger.SetThreadIdOn(false);
        for (uint32_t level : {1u, 2u, 3u, 7u})
            EL_LOG_TO(logger, level, "dropped at level " << level);
        for (uint32_t index = 0; index < Logger::LOG_FILE_COUNT; ++index) {
            logger.SetFileOn(index, false);
            logger.SetFileOn(index, true);
        }
        EL_LOG_TO(logger, 1, "dropped after the switches");
        EXPECT_TRUE(fs::is_empty(dir.path()));
        for (std::size_t i = 0; i < atRoot.size(); ++i)
            EXPECT_EQ(fs::exists(rootFiles[i]), atRoot[i]) << rootFiles[i];

        logger.SetLogDir(CodePage::UTF8ToWide(dir.file("log")));
        EL_LOG_TO(logger, 1, "kept");
        EXPECT_EQ(ReadFile(dir.file("log/detail.log")), "[INFO]:\tkept\n");
        EXPECT_EQ(ReadFile(dir.file("log/info.log")), "[INFO]:\tkept\n");
        EXPECT_EQ(ReadFile(dir.file("log/error.log")), "");
    }
    fs::current_path(previousFolder);
}

// The log pages' form: a wide stream over an outside buffer. Its text goes to
// that buffer as inserted (the page makes its own headers), while the eight
// operations still reach the stream's own buffer, whose files get nothing.
TEST(Logger, AStreamOverAnOutsideBufferWritesThereAndKeepsItsOwnForTheOperations)
{
    TestSupport::TempDir dir;
    Collected<wchar_t> page;
    {
        Logger::WLoggerStream stream(&page);
        EXPECT_EQ(stream.rdbuf(), &page);
        stream.SetLogDir(CodePage::UTF8ToWide(dir.file("own")));
        stream.SetTimeStampOn(false);
        stream.SetThreadIdOn(false);
        stream.SetLevelTagOn(false);
        stream.SetFileOn(3, false);
        stream.SetTag("Page");
        EXPECT_EQ(stream.Buffer().LogDir(), CodePage::UTF8ToWide(dir.file("own")));
        EXPECT_TRUE(stream.Buffer().TagSet());
        EXPECT_EQ(stream.Buffer().Tag(), "Page");
        stream.ClearTag();
        EXPECT_FALSE(stream.Buffer().TagSet());

        EL_LOG_TO(stream, 3, L"价格 " << 12.5 << L"\n第二行");
        EXPECT_EQ(page.text, L"价格 12.5\n第二行\n");
        EXPECT_EQ(stream.Buffer().Level(), 3u);  // the statement's level reached the own buffer
        stream.SetLevel(2);
        EXPECT_EQ(stream.Buffer().Level(), 2u);
    }
    // The own buffer's files were opened by the folder and got no line.
    EXPECT_EQ(ReadFile(dir.file("own/detail.log")), "");
    EXPECT_EQ(ReadFile(dir.file("own/error.log")), "");
    EXPECT_EQ(page.text, L"价格 12.5\n第二行\n");  // the stream's end left the outside buffer alone
}

TEST(Logger, WideLoggerWritesCodePage936WholeHoweverLong)
{
    TestSupport::TempDir dir;
    Logger::WLoggerStream logger;
    logger.SetLogDir(CodePage::UTF8ToWide(dir.file("w")));
    logger.SetTimeStampOn(false);
    logger.SetThreadIdOn(false);
    std::wstring longText;
    for (int i = 0; i < 3000; ++i)
        longText += L"股";
    EL_LOG_TO(logger, 3, L"价格 " << 12.5 << L" " << longText);
    {
        std::lock_guard<std::mutex> lock(logger.Mutex());
        logger.SetLevel(3);
        logger.put(L'中');
        logger << std::endl;
    }
    const std::string expected = CodePage::WideToGBK(L"[ERROR]:\t价格 12.5 " + longText + L"\n[ERROR]:\t中\n");
    EXPECT_EQ(ReadFile(dir.file("w/error.log")), expected);
    EXPECT_EQ(ReadFile(dir.file("w/detail.log")), expected);
}

// Both program loggers serve a static initialiser of another unit, before
// main (BeforeMain above): its statements arrive whole, with their level and
// tag, and leave the loggers fit for the statements of main.
TEST(Logger, ProgramLoggersExistBeforeMain)
{
    ASSERT_EQ(g_beforeMain.narrow.size(), 1u);
    EXPECT_EQ(g_beforeMain.narrow[0].text, "logged before main 1");
    EXPECT_EQ(g_beforeMain.narrow[0].level, 2u);
    EXPECT_EQ(g_beforeMain.narrow[0].tag, "LoggerTest");
    EXPECT_EQ(g_beforeMain.wide, L"宽 2\n");

    TestSupport::LogCapture capture;
    ELLOG_ERROR("logged in main");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "logged in main");
    EXPECT_EQ(lines[0].level, 3u);
}

} // namespace

} // namespace Logger_test
