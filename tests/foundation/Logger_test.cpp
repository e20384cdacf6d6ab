#include "Logger.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "ELException.h"
#include "ProgramStatics.h"
#include "TestSupport.h"

namespace {

constexpr std::string_view LogTag = "LoggerTest";

using TestSupport::ReadFile;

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

    // A new folder is emptied first; the old one keeps its contents.
    const std::string other = m_dir.file("other");
    std::filesystem::create_directory(other);
    TestSupport::WriteFile(other + "/old.txt", "old");
    m_logger.SetLogDir(wide(other));
    EXPECT_FALSE(std::filesystem::exists(other + "/old.txt"));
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

TEST(Logger, NothingIsWrittenBeforeAFolderIsSet)
{
    Logger::LoggerStream logger;
    EL_LOG_TO(logger, 1, "dropped");
    EXPECT_TRUE(logger.Buffer().LogDir().empty());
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

TEST(Logger, ProgramLoggersExistBeforeMain)
{
    // Reached through their names; no folder is set, so the line goes nowhere.
    ELLOG_INFO("statement on the program logger");
    ELWLOG(1, L"wide");
    EXPECT_TRUE(g_Logger.Buffer().LogDir().empty());
    EXPECT_EQ(&g_WLogger, &Logger::ProgramWLogger());
}

} // namespace
