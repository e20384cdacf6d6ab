#pragma once
// Captures the statements of the program logger (g_Logger) for the life of the
// object: level, tag and text of each line, level 4 included, which no log
// file receives. WideLogCapture does the same for the wide logger (g_WLogger),
// its texts in UTF-8. Header-only, so only tests that link foundation pay for it.
// Any thread may log meanwhile; Lines() may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ProgramStatics.h"

namespace TestSupport {

struct LogLine
{
    uint32_t level = 0;
    std::string tag;
    std::string text;
};

template <typename CharT>
class BasicLogCapture final : private std::basic_streambuf<CharT>
{
    using Base = std::basic_streambuf<CharT>;
    using int_type = typename Base::int_type;
    using traits_type = typename Base::traits_type;

public:
    BasicLogCapture()
    {
        std::lock_guard<std::mutex> lock(logger().Mutex());
        m_previous = logger().rdbuf(this);
    }
    ~BasicLogCapture() override
    {
        std::lock_guard<std::mutex> lock(logger().Mutex());
        logger().rdbuf(m_previous);
    }
    BasicLogCapture(const BasicLogCapture&) = delete;
    BasicLogCapture& operator=(const BasicLogCapture&) = delete;

    std::vector<LogLine> Lines() const
    {
        std::lock_guard<std::mutex> lock(logger().Mutex());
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
        std::lock_guard<std::mutex> lock(logger().Mutex());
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
    static ::Logger::basic_LoggerStream<CharT>& logger()
    {
        if constexpr (std::is_same_v<CharT, char>)
            return g_Logger;
        else
            return g_WLogger;
    }
    // One unit of the line's text; a wide one as UTF-8.
    static void appendUnit(std::string& out, CharT unit)
    {
        const auto cp = static_cast<uint32_t>(unit);
        if constexpr (std::is_same_v<CharT, char>) {
            out += unit;
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Called under the logger's mutex, which every statement holds.
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const CharT c = traits_type::to_char_type(ch);
            append(&c, 1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const CharT* text, std::streamsize count) override
    {
        append(text, static_cast<std::size_t>(count));
        return count;
    }
    void append(const CharT* text, std::size_t count)
    {
        auto& own = logger().Buffer();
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
                appendUnit(m_lines.back().text, text[i]);
        }
    }

    std::basic_streambuf<CharT>* m_previous = nullptr;
    bool m_atLineStart = true;
    std::function<void(const LogLine&)> m_onLine;
    std::vector<LogLine> m_lines;
};

using LogCapture = BasicLogCapture<char>;
using WideLogCapture = BasicLogCapture<wchar_t>;

} // namespace TestSupport
