#pragma once
// The program logger: a stream whose buffer puts a header in front of every
// line and writes each line to "detail.log" and to the file of its level in
// one log folder. Narrow and wide forms; the wide one writes code page 936.
//
// Threads: the buffer has no lock of its own. A whole log statement holds the
// stream's mutex (LogLock), which the ELLOG macros take for the write only:
// the text is formatted first into a per-thread buffer, so an operand that
// itself logs cannot deadlock.
//
// Every unit that logs defines its LogTag, the name of the class it
// implements, before its first statement; the tag goes to no file.
//
//   namespace { constexpr std::string_view LogTag = "MMLoop"; }
//   ELLOG_INFO("Deal message " << MessageName(code));

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Logger {

enum LogLevel : uint32_t {
    LOG_MUTE = 0,     // nothing is written, header included
    LOG_INFO = 1,
    LOG_WARNNING = 2,
    LOG_ERROR = 3,
    LOG_DEBUG = 4,    // built, written to no file unless SetDebugWritten
};

constexpr uint32_t LOG_FILE_COUNT = 4;  // detail, info, warning, error
// Appended to a log folder's name for the previous run's folder; the runs
// before it are ".2" and on, up to KEPT_LOG_RUNS, the oldest dropped.
constexpr const char* PREVIOUS_LOG_SUFFIX = ".1";
constexpr int KEPT_LOG_RUNS = 5;

// Id of the calling thread as the kernel numbers it.
uint32_t CurrentThreadId();

template <typename CharT>
class LoggerBuffer : public std::basic_streambuf<CharT>
{
public:
    using char_type = CharT;
    using traits_type = std::char_traits<CharT>;
    using int_type = typename traits_type::int_type;
    using String = std::basic_string<CharT>;

    LoggerBuffer();
    ~LoggerBuffer() override;
    LoggerBuffer(const LoggerBuffer&) = delete;
    LoggerBuffer& operator=(const LoggerBuffer&) = delete;

    void SetTimeStampOn(bool on) { m_timeStampOn = on; }
    void SetLevelTagOn(bool on) { m_levelTagOn = on; }
    void SetThreadIdOn(bool on) { m_threadIdOn = on; }
    void SetLevel(uint32_t level) { m_level = level; }
    void SetFileOn(uint32_t index, bool on);
    // Debug lines into the detail file too: a developer's switch.
    void SetDebugWritten(bool on) { m_debugWritten = on; }
    bool DebugWritten() const { return m_debugWritten; }
    // Empties the folder unless it is the current one (what it held moves
    // to the folder's name + PREVIOUS_LOG_SUFFIX, the older runs one number
    // on, ".1" .. ".5" kept), then opens the log files there, truncated. A folder that cannot be
    // prepared leaves the old one in use.
    void SetLogDir(const std::wstring& folder);
    void SetTag(const std::string& tag);
    void ClearTag() { m_tagSet = false; }

    uint32_t Level() const { return m_level; }
    const std::wstring& LogDir() const { return m_logDir; }
    bool FolderUsable() const { return m_folderUsable; }
    bool TagSet() const { return m_tagSet; }
    const std::string& Tag() const { return m_tag; }
    uint32_t ThreadId() const { return m_threadId; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const CharT* text, std::streamsize count) override;
    int sync() override;

    virtual void WriteLineHeader();
    virtual void WriteText(const CharT* text, std::size_t count);
    bool PrepareLogDir(const std::wstring& folder);

    bool m_atLineStart = true;
    uint32_t m_level = LOG_INFO;

private:
    struct LogFile
    {
        std::ofstream stream;
        bool on = true;
    };

    void openFile(uint32_t index);
    void writeBytes(const char* bytes, std::size_t count);

    bool m_timeStampOn = true;
    bool m_levelTagOn = true;
    bool m_threadIdOn = true;
    bool m_folderUsable = false;
    bool m_tagSet = false;
    bool m_debugWritten = false;
    uint32_t m_threadId = 0;
    std::string m_tag;
    std::wstring m_logDir;
    LogFile m_files[LOG_FILE_COUNT];
    std::string m_codePage;  // the wide buffer's converted piece, grown as needed
};

template <typename CharT>
class basic_LoggerStream : public std::basic_ostream<CharT>
{
public:
    basic_LoggerStream();
    // Writes into an outside buffer (the log pages); the own buffer still
    // receives the eight operations below.
    explicit basic_LoggerStream(std::basic_streambuf<CharT>* outside);
    ~basic_LoggerStream() override;
    basic_LoggerStream(const basic_LoggerStream&) = delete;
    basic_LoggerStream& operator=(const basic_LoggerStream&) = delete;

    virtual void SetTimeStampOn(bool on) { m_buffer.SetTimeStampOn(on); }
    virtual void SetLevelTagOn(bool on) { m_buffer.SetLevelTagOn(on); }
    virtual void SetThreadIdOn(bool on) { m_buffer.SetThreadIdOn(on); }
    virtual void SetLevel(uint32_t level) { m_buffer.SetLevel(level); }
    // These two open and close the files under the stream's lock: a program
    // names its folder while its threads already log. Never inside a statement.
    virtual void SetFileOn(uint32_t index, bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer.SetFileOn(index, on);
    }
    virtual void SetLogDir(const std::wstring& folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer.SetLogDir(folder);
    }
    void SetDebugWritten(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buffer.SetDebugWritten(on);
    }
    // Whether a debug line reaches anything: the detail file when switched
    // on, or an outside buffer (the log pages, a capture). A line built for
    // every frame is built only then.
    bool DebugReaches()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return this->rdbuf() != &m_buffer || m_buffer.DebugWritten();
    }
    virtual void SetTag(const std::string& tag) { m_buffer.SetTag(tag); }
    virtual void ClearTag() { m_buffer.ClearTag(); }

    std::mutex& Mutex() { return m_mutex; }
    LoggerBuffer<CharT>& Buffer() { return m_buffer; }

private:
    LoggerBuffer<CharT> m_buffer;
    std::mutex m_mutex;  // not recursive: nothing inside a statement may log to this stream
};

using LoggerStream = basic_LoggerStream<char>;
using WLoggerStream = basic_LoggerStream<wchar_t>;

extern template class LoggerBuffer<char>;
extern template class LoggerBuffer<wchar_t>;
extern template class basic_LoggerStream<char>;
extern template class basic_LoggerStream<wchar_t>;

// The three steps of a log statement; each returns the stream it was given.
template <typename CharT>
basic_LoggerStream<CharT>& LogLock(basic_LoggerStream<CharT>& stream, bool lock)
{
    if (lock)
        stream.Mutex().lock();
    else
        stream.Mutex().unlock();
    return stream;
}

template <typename CharT>
basic_LoggerStream<CharT>& LogTagged(basic_LoggerStream<CharT>& stream, std::string_view tag)
{
    if (tag.empty())
        stream.ClearTag();
    else
        stream.SetTag(std::string(tag));
    return stream;
}

template <typename CharT>
basic_LoggerStream<CharT>& LogLevelSet(basic_LoggerStream<CharT>& stream, uint32_t level)
{
    stream.SetLevel(level);
    return stream;
}

// One whole statement: lock, tag, level, the text, the line end, untag, unlock.
template <typename CharT>
void WriteStatement(basic_LoggerStream<CharT>& stream, std::string_view tag, uint32_t level,
                    std::basic_string_view<CharT> text)
{
    std::lock_guard<std::mutex> lock(stream.Mutex());
    stream.clear();
    LogLevelSet(LogTagged(stream, tag), level);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream << std::endl;
    LogTagged(stream, std::string_view());
}

// A per-thread formatting stream for one statement. Statements nest (an
// operand may log), so each nesting depth has its own stream.
template <typename CharT>
class LineScratch
{
public:
    LineScratch();
    ~LineScratch();
    LineScratch(const LineScratch&) = delete;
    LineScratch& operator=(const LineScratch&) = delete;

    std::basic_ostream<CharT>& os();
    std::basic_string_view<CharT> text() const;

private:
    struct Slot;
    Slot* m_slot;
    bool m_ownsSlot = false;  // after the thread's own slots are gone
};

extern template class LineScratch<char>;
extern template class LineScratch<wchar_t>;

} // namespace Logger

#define EL_LOG_TO(stream, level, expr)                                                                     \
    do {                                                                                                    \
        auto& el_log_stream_ = (stream);                                                                    \
        ::Logger::LineScratch<typename std::remove_reference_t<decltype(el_log_stream_)>::char_type>        \
            el_log_scratch_;                                                                                \
        el_log_scratch_.os() << expr;                                                                       \
        ::Logger::WriteStatement(el_log_stream_, LogTag, (level), el_log_scratch_.text());                 \
    } while (0)
