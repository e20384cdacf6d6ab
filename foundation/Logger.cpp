/*
 * Turns log text into lines with headers, writes them to a set of files, and lends log statements
 * a reusable string stream to build their text in. Characters enter a LoggerBuffer through
 * overflow or xsputn, get a header at each line start, are converted to GBK if wide, and end in
 * writeBytes, which picks the files by the current level. SetLogDir and SetFileOn may come in
 * either order, since a file is opened once it is switched on and has a folder. LineScratch works
 * apart from the files and hands out per-thread slots by nesting depth.
 */
#include "Logger.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "CodePage.h"
#include "LoggerDefaults.h"
#include "TimeUtil.h"

namespace Logger {
namespace {

std::string pathText(const std::wstring& wide) { return CodePage::WideToUTF8(wide); }

template <typename CharT>
std::basic_string<CharT> widenAscii(const std::string& text)
{
    // Copies one char to one CharT, which is right only for ASCII; a multi-byte character would
    // fall apart into its bytes.
    return std::basic_string<CharT>(text.begin(), text.end());
}

} // namespace

uint32_t CurrentThreadId()
{
    thread_local const uint32_t id = static_cast<uint32_t>(::gettid());
    return id;
}

template <typename CharT>
LoggerBuffer<CharT>::LoggerBuffer() = default;

template <typename CharT>
LoggerBuffer<CharT>::~LoggerBuffer()
{
    for (LogFile& f : m_files)
        if (f.on && f.stream.is_open())
            f.stream.close();
}

template <typename CharT>
void LoggerBuffer<CharT>::SetTag(const std::string& tag)
{
    if (tag.empty())
        return;
    m_tag = tag;
    m_tagSet = true;
}

template <typename CharT>
void LoggerBuffer<CharT>::openFile(uint32_t index)
{
    LogFile& f = m_files[index];
    const std::wstring path = m_logDir + std::wstring(LoggerDefaults<CharT>::PathSeparator)
                              + std::wstring(LoggerDefaults<CharT>::FileName(index));
    // The caller must have closed the stream, as opening an open one fails. The trunc mode starts
    // an empty file each time, so switching a file off and on again in the same folder drops its
    // earlier lines.
    f.stream.clear();
    f.stream.open(pathText(path), std::ios::out | std::ios::trunc | std::ios::binary);
}

template <typename CharT>
void LoggerBuffer<CharT>::SetFileOn(uint32_t index, bool on)
{
    if (index >= LOG_FILE_COUNT)
        return;
    LogFile& f = m_files[index];
    if (on == f.on)
        return;
    if (f.on && f.stream.is_open())
        f.stream.close();
    // Without a folder only the flag changes; SetLogDir opens the file later.
    if (!f.on && !m_logDir.empty())
        openFile(index);
    f.on = on;
}

template <typename CharT>
void LoggerBuffer<CharT>::SetLogDir(const std::wstring& folder)
{
    // Every program names its folder; an empty text would mean the root.
    if (folder.empty())
        return;
    // Naming the same folder again must not rotate the logs in use; it only opens files that are
    // on but not open.
    if (folder == m_logDir) {
        for (uint32_t i = 0; i < LOG_FILE_COUNT; ++i)
            if (m_files[i].on && !m_files[i].stream.is_open())
                openFile(i);
        return;
    }
    PrepareLogDir(folder);
    // On failure m_logDir and the open files stay as they were, so logging goes on in the earlier
    // folder.
    if (!m_folderUsable)
        return;
    m_logDir = folder;
    for (uint32_t i = 0; i < LOG_FILE_COUNT; ++i) {
        if (!m_files[i].on)
            continue;
        if (m_files[i].stream.is_open())
            m_files[i].stream.close();
        openFile(i);
    }
}

template <typename CharT>
bool LoggerBuffer<CharT>::PrepareLogDir(const std::wstring& folder)
{
    namespace fs = std::filesystem;
    const fs::path path(pathText(folder));
    std::error_code ec;
    if (fs::exists(path, ec)) {
        // The runs before keep their logs, the last one in ".1": after a
        // crash or a kill they are the only record of what went wrong, and a
        // start that follows a crashed one must not push that out.
        fs::path base = path;
        // "/var/logs/" has no file name, and ".1" added to it would name an entry inside the
        // folder; the parent path "/var/logs" gives "/var/logs.1".
        if (!base.has_filename())
            base = base.parent_path();
        const auto generation = [&base](int n) {
            fs::path kept = base;
            kept += "." + std::to_string(n);
            return kept;
        };
        fs::remove_all(generation(KEPT_LOG_RUNS), ec);
        // Runs from the oldest down, so that each rename finds its target name free. If
        // KEPT_LOG_RUNS were 3, ".3" is deleted, ".2" becomes ".3", ".1" becomes ".2", and the
        // folder itself then becomes ".1".
        for (int n = KEPT_LOG_RUNS - 1; n >= 1; --n) {
            ec.clear();
            if (fs::exists(generation(n), ec))
                fs::rename(generation(n), generation(n + 1), ec);
        }
        ec.clear();
        fs::rename(path, generation(1), ec);
        // A folder that cannot be renamed is deleted instead, at the cost of the last run's logs;
        // only if that fails too is it unusable.
        if (ec) {
            ec.clear();
            fs::remove_all(path, ec);
        }
        if (ec) {
            m_folderUsable = false;
            return false;
        }
    }
    const bool created = fs::create_directory(path, ec);
    if (ec)
        m_folderUsable = false;
    else if (created)
        m_folderUsable = true;
    return m_folderUsable;
}

template <typename CharT>
typename LoggerBuffer<CharT>::int_type LoggerBuffer<CharT>::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    if (m_level == LOG_MUTE)
        return ch;
    WriteLineHeader();
    const CharT c = traits_type::to_char_type(ch);
    if (c == LoggerDefaults<CharT>::LineEnd[0])
        m_atLineStart = true;
    WriteText(&c, 1);
    return ch;
}

template <typename CharT>
std::streamsize LoggerBuffer<CharT>::xsputn(const CharT* text, std::streamsize count)
{
    // A muted buffer reports the text as taken, because a smaller count would set the stream's
    // badbit and block later output.
    if (m_level == LOG_MUTE || count <= 0)
        return count;
    const CharT lineEnd = LoggerDefaults<CharT>::LineEnd[0];
    const CharT* rest = text;
    std::size_t left = static_cast<std::size_t>(count);
    // "a\nb" is written as header, "a\n", header, "b". The second line stays open, so the next
    // call adds no header to it.
    while (left > 0) {
        WriteLineHeader();
        const CharT* nl = traits_type::find(rest, left, lineEnd);
        if (nl == nullptr) {
            WriteText(rest, left);
            break;
        }
        const std::size_t piece = static_cast<std::size_t>(nl - rest) + 1;
        WriteText(rest, piece);
        m_atLineStart = true;
        rest += piece;
        left -= piece;
    }
    return count;
}

template <typename CharT>
int LoggerBuffer<CharT>::sync()
{
    for (LogFile& f : m_files)
        if (f.on && f.stream.is_open() && f.stream.good())
            f.stream.flush();
    return 0;
}

template <typename CharT>
void LoggerBuffer<CharT>::WriteLineHeader()
{
    using D = LoggerDefaults<CharT>;
    m_threadId = CurrentThreadId();
    if (!m_atLineStart)
        return;
    String header;
    if (m_timeStampOn)
        header += widenAscii<CharT>(LogTimeStamp());
    if (m_threadIdOn) {
        char id[32] = {};
        std::snprintf(id, sizeof(id), "%lu", static_cast<unsigned long>(m_threadId));
        header += D::OpenBracket;
        header += widenAscii<CharT>(id);
        header += D::CloseBracket;
    }
    if (m_levelTagOn) {
        header += D::OpenBracket;
        header += D::LevelName(m_level);
        header += D::CloseBracket;
        header += D::Colon;
        header += D::Tab;
    }
    // Goes straight to WriteText: m_atLineStart is still true here, so xsputn would ask for a
    // header again without end.
    if (!header.empty())
        WriteText(header.data(), header.size());
    m_atLineStart = false;
}

template <typename CharT>
void LoggerBuffer<CharT>::WriteText(const CharT* text, std::size_t count)
{
    if constexpr (std::is_same_v<CharT, char>) {
        writeBytes(text, count);
    } else {
        // Converted whole, however long: a long piece is never cut or dropped.
        m_codePage = CodePage::WideToGBK(std::wstring_view(text, count));
        writeBytes(m_codePage.data(), m_codePage.size());
    }
}

template <typename CharT>
void LoggerBuffer<CharT>::writeBytes(const char* bytes, std::size_t count)
{
    auto usable = [](LogFile& f) { return f.on && f.stream.is_open() && f.stream.good(); };
    const auto n = static_cast<std::streamsize>(count);
    // File 0 takes the text of every level that gets here, debug only with m_debugWritten. Info to
    // error also go to the file whose index is the level, so an error line can land in two files.
    if ((m_level != LOG_DEBUG || m_debugWritten) && usable(m_files[0]))
        m_files[0].stream.write(bytes, n);
    if (m_level >= LOG_INFO && m_level <= LOG_ERROR && usable(m_files[m_level]))
        m_files[m_level].stream.write(bytes, n);
}

// The base is constructed before m_buffer, which works because it only stores the address.
template <typename CharT>
basic_LoggerStream<CharT>::basic_LoggerStream() : std::basic_ostream<CharT>(&m_buffer)
{
}

template <typename CharT>
basic_LoggerStream<CharT>::basic_LoggerStream(std::basic_streambuf<CharT>* outside)
    : std::basic_ostream<CharT>(outside)
{
}

template <typename CharT>
basic_LoggerStream<CharT>::~basic_LoggerStream()
{
    m_buffer.pubsync();
}

template <typename CharT>
struct LineScratch<CharT>::Slot
{
    // Appends everything to one string whose capacity is kept between statements.
    class Buffer : public std::basic_streambuf<CharT>
    {
    public:
        using int_type = typename std::basic_streambuf<CharT>::int_type;
        using traits_type = std::char_traits<CharT>;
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

    Slot() : stream(&buffer) {}

    void reset()
    {
        buffer.text.clear();
        // A statement may leave hex, a fill character or an error bit behind; without this the
        // next one using the slot would inherit it.
        stream.clear();
        stream.flags(std::ios_base::dec | std::ios_base::skipws);
        stream.precision(6);
        stream.width(0);
        stream.fill(stream.widen(' '));
    }

    Buffer buffer;
    std::basic_ostream<CharT> stream;
};

namespace {

template <typename Slot>
struct ThreadSlots
{
    // Held by pointer, so that growing the vector for a nested statement does not move the slot an
    // outer one is still writing to.
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t depth = 0;

    ~ThreadSlots() { gone = true; }

    // A thread's objects are destroyed before the process's static objects,
    // whose destructors may still log: from then on a statement brings its
    // own slot. Trivially destructible, so it stays readable.
    static thread_local bool gone;
};

template <typename Slot>
thread_local bool ThreadSlots<Slot>::gone = false;

template <typename Slot>
ThreadSlots<Slot>& threadSlots()
{
    thread_local ThreadSlots<Slot> slots;
    return slots;
}

} // namespace

template <typename CharT>
LineScratch<CharT>::LineScratch()
{
    if (ThreadSlots<Slot>::gone) {
        m_slot = new Slot();
        m_ownsSlot = true;
        return;
    }
    auto& ts = threadSlots<Slot>();
    if (ts.depth == ts.slots.size())
        ts.slots.push_back(std::make_unique<Slot>());
    // depth counts the slots in use on this thread: a statement logged while another builds its
    // text gets slots[1] while the outer one keeps slots[0]. Objects must therefore be destroyed
    // in reverse order of creation.
    m_slot = ts.slots[ts.depth++].get();
    m_slot->reset();
}

template <typename CharT>
LineScratch<CharT>::~LineScratch()
{
    if (m_ownsSlot)
        delete m_slot;
    else
        --threadSlots<Slot>().depth;
}

template <typename CharT>
std::basic_ostream<CharT>& LineScratch<CharT>::os()
{
    return m_slot->stream;
}

template <typename CharT>
std::basic_string_view<CharT> LineScratch<CharT>::text() const
{
    // The view points into the slot's own string, so it must be used before more text is written
    // and before this object ends.
    return m_slot->buffer.text;
}

// The member definitions exist only in this file, so other files can link only against the
// character types listed here.
template class LoggerBuffer<char>;
template class LoggerBuffer<wchar_t>;
template class basic_LoggerStream<char>;
template class basic_LoggerStream<wchar_t>;
template class LineScratch<char>;
template class LineScratch<wchar_t>;

} // namespace Logger
