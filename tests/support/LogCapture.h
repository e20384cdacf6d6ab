#pragma once
// Captures the statements of the program logger (g_Logger) for the life of the
// object: level, tag and text of each line, level 4 included, which no log
// file receives. Header-only, so only tests that link foundation pay for it.
// Any thread may log meanwhile; Lines() may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramStatics.h"

namespace TestSupport {

struct LogLine
{
    uint32_t level = 0;
    std::string tag;
    std::string text;
};

class LogCapture final : private std::streambuf
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(g_Logger.Mutex());
        m_previous = g_Logger.rdbuf(this);
    }
    ~LogCapture() override
    {
        std::lock_guard<std::mutex> lock(g_Logger.Mutex());
        g_Logger.rdbuf(m_previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const
    {
        std::lock_guard<std::mutex> lock(g_Logger.Mutex());
        return m_lines;
    }

    // The lines whose text starts with the prefix.
    std::vector<LogLine> Starting(std::string_view prefix) const
    {
        std::vector<LogLine> found;
        for (LogLine& line : Lines())
            if (std::string_view(line.text).substr(0, prefix.size()) == prefix)
                found.push_back(std::move(line));
        return found;
    }

    // Called with each line as it ends, on the logging thread and under the
    // logger's mutex: it must not log. Set before the lines it should see.
    void OnLine(std::function<void(const LogLine&)> callback)
    {
        std::lock_guard<std::mutex> lock(g_Logger.Mutex());
        m_onLine = std::move(callback);
    }

    // True when a line of the level holds the text.
    bool Contains(uint32_t level, std::string_view text) const
    {
        for (const LogLine& line : Lines())
            if (line.level == level && line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // Called under the logger's mutex, which every statement holds.
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            append(&c, 1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        append(text, static_cast<std::size_t>(count));
        return count;
    }
    void append(const char* text, std::size_t count)
    {
        auto& own = g_Logger.Buffer();
        for (std::size_t i = 0; i < count; ++i) {
            if (m_atLineStart) {
                m_lines.push_back(LogLine{own.Level(), own.TagSet() ? own.Tag() : std::string(), {}});
                m_atLineStart = false;
            }
            if (text[i] == '\n') {
                m_atLineStart = true;
                if (m_onLine)
                    m_onLine(m_lines.back());
            }
            else
                m_lines.back().text += text[i];
        }
    }

    std::streambuf* m_previous = nullptr;
    bool m_atLineStart = true;
    std::function<void(const LogLine&)> m_onLine;
    std::vector<LogLine> m_lines;
};

} // namespace TestSupport
