#pragma once
// Small helpers the fuzz targets share: splitting one input into parts, a
// private temporary folder for decoders that read files, and the checks of
// the holders that read a file and write it back.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace DVFuzz {

// Ends the run (a finding) when a result breaks what its target checks,
// naming the target's line, so a finding says which check it broke.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", file, line);
        std::abort();
    }
}

// Two doubles of the same bits (a NaN equals itself, 0.0 is not -0.0).
inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The input as a byte string.
inline std::string Bytes(const uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits the input at each occurrence of `separator` (e.g. "\n--\n"), so one
// input can carry a main file and its includes.
std::vector<std::string> Split(const std::string& input, const std::string& separator);

// A file of the source tree, such as "tests/fixtures/bonds/BondDB/...", for
// targets that build a fixed part of their decoder's world from a fixture.
std::string SourceFile(const std::string& relative);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// For a holder that loads `path` and saves it again (Load, IsLoaded, Save):
// a failed load leaves it not loaded, and after a good one what it wrote
// loads again into a fresh holder and is written the same, byte for byte.
// Returns what was written; empty when the load or the first save failed.
template <typename Holder>
std::string CheckWritesBackTheSame(const std::wstring& appDir, const std::string& path)
{
    Holder holder(appDir);
    const bool loaded = holder.Load();
    Check(holder.IsLoaded() == loaded);
    // A text the file's form cannot carry fails the save and leaves the file.
    if (!loaded || !holder.Save())
        return std::string();
    const std::string written = ReadFile(path);
    Holder reread(appDir);
    Check(reread.Load() && reread.Save());
    Check(ReadFile(path) == written);
    return written;
}

// Drops what the stream gets while it lives: decoders that print every error
// on standard error would otherwise fill a fuzz log and slow the run.
class QuietStream final
{
public:
    explicit QuietStream(std::ostream& stream) : m_stream(stream), m_saved(stream.rdbuf(&m_null)) {}
    ~QuietStream() { m_stream.rdbuf(m_saved); }
    QuietStream(const QuietStream&) = delete;
    QuietStream& operator=(const QuietStream&) = delete;

private:
    struct NullBuffer : std::streambuf
    {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    NullBuffer m_null;
    std::ostream& m_stream;
    std::streambuf* m_saved;
};

// A folder of the process's own under /dev/shm (else the temporary folder),
// made on first use and emptied by Clear(); removed at exit. Targets that must
// hand a decoder a path write their input here.
class ScratchFolder final
{
public:
    static ScratchFolder& Instance();
    const std::string& Path() const { return m_path; }
    // Empties the folder; its own subfolders go too.
    void Clear();
    // Writes `content` to Path() + "/" + name and returns the full path.
    std::string Write(const std::string& name, const std::string& content);

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    ScratchFolder();
    ~ScratchFolder();
    std::string m_path;
};

} // namespace DVFuzz
