/*
 * Converts between text and numbers and between narrow and wide encodings, draws random numbers,
 * and starts desktop programs. The parsers go through text digit by digit and report bad input
 * through throwWrong; their wide variants narrow the text first and then use the same code.
 * Formatting runs the other way: the narrow text is made first, then widened byte by byte. The
 * buffer conversions end in copyTerminated, which decides what happens when text does not fit.
 * Random draws advance a state kept per thread, so SeedRandom affects only the calling thread,
 * while UnrepeatRand adds a set of numbers shared under a mutex.
 */
#include "CommonFunction.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "CodePage.h"
#include "ELException.h"
#include "ProgramStatics.h"

namespace CommonFunction {
namespace {

constexpr char CLASS_NAME[] = "CommonFunction";
constexpr char WRONG_INPUT[] = "Input parameter is wrong";
constexpr std::size_t FORMAT_BUFFER = 256;
constexpr std::size_t DOUBLE_TEXT_BUFFER = 330;
constexpr int UNREPEAT_TRIES = 100;

[[noreturn]] void throwWrong(const char* function, const std::string& text = WRONG_INPUT, int code = 1)
{
    throw ELException(CLASS_NAME, function, std::string(), code, text);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

template <typename... Args>
std::string format(const char* fmt, Args... args)
{
    char buffer[FORMAT_BUFFER] = {};
    std::snprintf(buffer, sizeof(buffer), fmt, args...);
    return buffer;
}

// Shows zero inside the band the format cannot tell from zero, keeping the
// standard "%.Nf" text (and its sign) outside it, with a point whatever the
// locale (as StrToDouble reads it). The chart's day panel and the quote
// lists format on every cursor move and tick: std::to_chars gives printf's
// digits without its format parsing.
std::string doubleText(double value, double band, const char* zero, int precision)
{
    // NaN fails both comparisons and goes on to to_chars, as do the infinities, so neither shows
    // as zero.
    if (value > -band && value < band)
        return zero;
    // Room for the largest double's 309 digits, a sign, a point and the decimals.
    char buffer[DOUBLE_TEXT_BUFFER];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return format("%.*f", precision, value);
    return std::string(buffer, r.ptr);
}

// A 15-bit linear congruential generator per thread, the range every caller
// of the random functions assumes.
uint32_t& randState()
{
    // Each thread starts at 1, so threads that never seed draw the same sequence, in every run.
    thread_local uint32_t state = 1;
    return state;
}

// Locates a program on PATH before forking, so the child only calls
// async-signal-safe functions.
std::string findOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison is <= so that an empty entry at the end is still visited: for "/bin:" the
    // second pass starts at 5, the text's size, and tries the current directory. After it, start
    // lies past the size and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        if (candidate.empty())
            candidate = ".";
        candidate += "/";
        candidate += name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Shell-like results: above 32 means started.
constexpr int SHELL_OK = 42;
constexpr int SHELL_FILE_NOT_FOUND = 2;
constexpr int SHELL_NO_ASSOCIATION = 31;

// Starts the desktop opener on the path as one argument (never a shell
// string) and lets it run on its own: the middle child exits at once, so the
// opener is re-parented and never left a zombie.
int openWithDesktop(const std::wstring& path)
{
    const std::string target = CodePage::WideToUTF8(path);
    if (target.empty())
        return SHELL_FILE_NOT_FOUND;
    // A text with a scheme separator is taken as a URL and goes to the opener unchecked; anything
    // else must exist.
    if (target.find("://") == std::string::npos) {
        struct stat st;
        if (::stat(target.c_str(), &st) != 0)
            return SHELL_FILE_NOT_FOUND;
    }
    const std::string opener = findOnPath("xdg-open");
    if (opener.empty())
        return SHELL_NO_ASSOCIATION;

    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                ::dup2(devnull, STDIN_FILENO);
                ::dup2(devnull, STDOUT_FILENO);
                ::dup2(devnull, STDERR_FILENO);
            }
            char* const argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
            ::execv(opener.c_str(), argv);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    // Only the middle child is awaited, and its exit code tells whether the second fork worked. A
    // failed execv ends the grandchild with 127, which is not seen here, so SHELL_OK means
    // started, not opened.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? SHELL_OK : 0;
}

} // namespace

namespace {

// Decimal digits, wrapping modulo 2^32; an empty text or any other character throws.
uint32_t parseDigits(const std::string& str, const char* function, const std::string& badCharText)
{
    if (str.empty())
        throwWrong(function);
    uint32_t value = 0;
    for (char c : str) {
        if (!isDigit(c))
            throwWrong(function, badCharText);
        // Unsigned arithmetic makes the wrap well defined: "4294967297" comes out as 1.
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

} // namespace

uint32_t StrToUL(const std::string& str)
{
    return parseDigits(str, "StrToUL(std::string str)", std::string(WRONG_INPUT) + ":" + str);
}

uint32_t StrToULong(const std::string& str)
{
    return parseDigits(str, "StrToULong(std::string str)", WRONG_INPUT);
}

unsigned char StrToUC(const std::string& str)
{
    // Three digits give at most 999, so value cannot overflow before the range check. "255"
    // passes, "256" throws, and "0255" is refused for its length.
    if (str.empty() || str.size() >= 4)
        throwWrong("StrToUC(std::string str)");
    unsigned value = 0;
    for (char c : str) {
        if (!isDigit(c))
            throwWrong("StrToUC(std::string str)");
        value = value * 10u + static_cast<unsigned>(c - '0');
    }
    if (value >= 256)
        throwWrong("StrToUC(std::string str)");
    return static_cast<unsigned char>(value);
}

int32_t StrToINT(const std::string& strRe)
{
    if (strRe.empty())
        throwWrong("StrToINT(std::string strRe)");
    std::size_t i = 0;
    // Only the part before a point or NUL is checked and used: "-12.9" gives -12, ".5" and a lone
    // "-" give 0, and "12.x" gives 12 without an error.
    const bool negative = strRe[0] == '-';
    if (negative)
        i = 1;
    uint32_t value = 0;
    for (; i < strRe.size(); ++i) {
        const char c = strRe[i];
        if (c == '.' || c == '\0')
            break;
        if (!isDigit(c))
            throwWrong("StrToINT(std::string strRe)");
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    // Negating as unsigned lets "-2147483648" through without signed overflow: 2147483648 is its
    // own negation modulo 2^32 and converts to the smallest int32_t. Larger magnitudes wrap
    // without an error.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// Accepts an optional minus, digits and one point, but no exponent, plus sign or blanks; a second
// point throws. "-12.5" builds 1, then 12, adds 5 * 0.1 and is negated at the end. Neither side of
// the point needs digits, so "." gives 0.
double StrToDouble(const std::string& str)
{
    static const char FUNCTION[] = "StrToDouble(std::string str)";
    if (str.empty())
        throwWrong(FUNCTION);
    std::size_t i = 0;
    const bool negative = str[0] == '-';
    if (negative)
        i = 1;
    double value = 0.0;
    for (; i < str.size() && str[i] != '.'; ++i) {
        if (!isDigit(str[i]))
            throwWrong(FUNCTION);
        value = value * 10.0 + (str[i] - '0');
    }
    if (i < str.size()) {
        ++i;  // the decimal point
        double factor = 1.0;
        for (; i < str.size(); ++i) {
            factor *= 0.1;
            if (!isDigit(str[i]))
                throwWrong(FUNCTION);
            value = value + (str[i] - '0') * factor;
        }
    }
    // Subtracting from 0.0 rather than negating turns "-0" into plain 0.0, without a negative
    // sign.
    return negative ? 0.0 - value : value;
}

// A wide character with no GBK form arrives as '?', and a full-width digit as two bytes that are
// not digits, so the parser refuses both.
int32_t WStrToINT(const std::wstring& str) { return StrToINT(WStrToStr(str)); }
uint32_t WStrToULong(const std::wstring& str) { return StrToULong(WStrToStr(str)); }
double WStrToDouble(const std::wstring& str) { return StrToDouble(WStrToStr(str)); }

// The width is a minimum, so no digits are lost: 7 at width 3 gives "007", and 1234 at width 2
// stays "1234".
std::string UIntToStr(unsigned value, int width)
{
    switch (width) {
    case 1: return format("%01u", value);
    case 2: return format("%02u", value);
    case 3: return format("%03u", value);
    default: return format("%u", value);
    }
}

std::wstring UIntToWStr(unsigned value, int width) { return StrToWStr(UIntToStr(value, width)); }
std::string IntToStr(int value) { return format("%d", value); }
std::wstring IntToWStr(int value) { return StrToWStr(IntToStr(value)); }
std::string ULongToStr(unsigned long value) { return format("%lu", value); }
std::wstring ULongToWStr(unsigned long value) { return StrToWStr(ULongToStr(value)); }
std::string ULongToStr02(unsigned long value) { return format("%02lu", value); }
std::string ULongToStr6(unsigned long value) { return format("%6lu", value); }

std::string DoubleToStr(double value, int precision)
{
    switch (precision) {
    case 1: return DoubleToStr1(value);
    case 3: return DoubleToStr3(value);
    case 4: return DoubleToStr4(value);
    default: return DoubleToStr2(value);
    }
}

// In these four functions the band is a tenth of the last decimal shown, and inside it the sign is
// dropped too. At one decimal, -0.009 gives "0.0", while -0.02 lies outside and gives "-0.0".
std::string DoubleToStr1(double value) { return doubleText(value, 0.01, "0.0", 1); }
std::string DoubleToStr2(double value) { return doubleText(value, 0.001, "0.00", 2); }
std::string DoubleToStr3(double value) { return doubleText(value, 0.0001, "0.000", 3); }
std::string DoubleToStr4(double value) { return doubleText(value, 0.00001, "0.0000", 4); }
std::wstring DoubleToWStr1(double value) { return StrToWStr(DoubleToStr1(value)); }
std::wstring DoubleToWStr2(double value) { return StrToWStr(DoubleToStr2(value)); }
std::wstring DoubleToWStr3(double value) { return StrToWStr(DoubleToStr3(value)); }
std::wstring DoubleToWStr4(double value) { return StrToWStr(DoubleToStr4(value)); }

std::string WStrToStr(const std::wstring& str) { return CodePage::WideToGBK(str); }

std::wstring StrToWStr(const std::string& str)
{
    std::wstring out(str.size(), L'\0');
    for (std::size_t i = 0; i < str.size(); ++i)
        out[i] = CharToWChar(str[i]);
    return out;
}

namespace {

// Sizes count Char elements, not bytes. With "abc" a size of 4 returns 4, while a size of 3
// returns 0 and leaves zeros, so text is never cut. Even empty text returns 1, which keeps 0 free
// to mean failure.
template <typename Char, typename Text>
std::size_t copyTerminated(const Text& text, Char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // This also supplies the terminator, since the copy below leaves it out.
    std::memset(buffer, 0, size * sizeof(Char));
    if (text.size() + 1 > size)
        return 0;
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    return text.size() + 1;
}

} // namespace

std::size_t WStrToGBK(const std::wstring& str, char* buffer, std::size_t size)
{
    return copyTerminated(CodePage::WideToGBK(str), buffer, size);
}

void GBKToWStr(const std::string& str, wchar_t* buffer, std::size_t size)
{
    copyTerminated(CodePage::GBKToWide(str), buffer, size);
}

std::size_t WStrToUTF8(const std::wstring& str, char* buffer, std::size_t size)
{
    return copyTerminated(CodePage::WideToUTF8(str), buffer, size);
}

std::size_t UTF8ToWStr(const std::string& str, wchar_t* buffer, std::size_t size)
{
    return copyTerminated(CodePage::UTF8ToWide(str), buffer, size);
}

std::size_t UTF8ToGBK(const std::string& str, char* buffer, std::size_t size)
{
    return WStrToGBK(CodePage::UTF8ToWide(str), buffer, size);
}

std::size_t StrCopyBytes(const std::string& str, char* buffer, std::size_t count)
{
    // For "abc" four bytes can be read. A count of 3 copies the letters without a terminator; a
    // count of 6 copies 4 bytes and zeroes the other 2.
    const std::size_t available = str.size() + 1;
    const std::size_t n = count < available ? count : available;
    std::memcpy(buffer, str.c_str(), n);
    if (count > n)
        std::memset(buffer + n, 0, count - n);
    return count;
}

char WCharToChar(wchar_t ch)
{
    const std::string gbk = CodePage::WideToGBK(std::wstring_view(&ch, 1));
    return gbk.empty() ? '\0' : gbk[0];
}

// Bytes above 0x7F widen to U+0080..U+00FF; code-page text goes through GBKToWStr.
wchar_t CharToWChar(char ch) { return static_cast<wchar_t>(static_cast<unsigned char>(ch)); }

int Rand15()
{
    uint32_t& state = randState();
    // The product wraps modulo 2^32, and the upper bits are returned because the low bits of such
    // a generator repeat quickly. From state 1 the new state is 2745024 and the draw is 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

unsigned RandomRange(unsigned min, unsigned max)
{
    if (max <= min)
        return min;
    // Dividing by 32768 rather than 32767 keeps the largest draw below max + 1.
    const double r = Rand15() / 32768.0;
    // Computed in double because an unsigned span from 0 to 4294967295 would wrap to 0. A draw has
    // only 32768 values, so wider ranges have gaps: 0 to 65535 yields even numbers only.
    const double span = static_cast<double>(max) - static_cast<double>(min) + 1.0;
    return min + static_cast<unsigned>(span * r);
}

bool RandomBool() { return RandomRange(1, 10000) > 4999; }

unsigned UnrepeatRand(unsigned uiMin, unsigned uiMax)
{
    // Numbers are remembered without their range, so one handed out for 1 to 10 is also used up
    // for 5 to 20. The lock makes the check and the insertion one step across threads.
    UsedRandomNumbers& used = ProgramStatics::UsedNumbers();
    std::lock_guard<std::mutex> lock(used.mutex);
    for (int i = 0; i < UNREPEAT_TRIES; ++i) {
        const unsigned n = RandomRange(uiMin, uiMax);
        if (used.numbers.insert(n).second)
            return n;
    }
    throwWrong("UnrepeatRand(unsigned int uiMin, unsigned int uiMax)", "Can not generate desired rand number!", 2);
}

int PressAnyKey()
{
    std::fputs("\n\nPress any key to continue......\n", stdout);
    std::fflush(stdout);
    termios saved {};
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int key = 0;
    unsigned char c = 0;
    // A NUL byte is skipped, since 0 is the result for end of input or a read error. Keys that
    // send several bytes, such as the arrows, return the first and leave the rest unread.
    while (key == 0) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // end of input: nothing more will come
        key = c;
    }
    // Terminal settings outlast the process, so without this the user's shell could be left
    // without echo.
    if (tty)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

int RunProgram(const std::wstring& path) { return openWithDesktop(path); }

// The desktop has no separate "edit" verb: its default application for the
// file type is the editor the user chose.
int EditFile(const std::wstring& path) { return openWithDesktop(path); }

int GetMACAddress(std::string& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return errno != 0 ? errno : 1;
    int rc = ENODEV;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // An interface may be listed without an address, so the null test comes first. AF_PACKET
        // entries carry the hardware address.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (ll->sll_halen < 6)
            continue;
        bool allZero = true;
        for (int i = 0; i < 6; ++i)
            allZero = allZero && ll->sll_addr[i] == 0;
        if (allZero)
            continue;
        out = format("%02X-%02X-%02X-%02X-%02X-%02X", ll->sll_addr[0], ll->sll_addr[1], ll->sll_addr[2],
                     ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        rc = 0;
        break;
    }
    ::freeifaddrs(list);
    return rc;
}

} // namespace CommonFunction

void SeedRandom()
{
    // The time has one-second steps, so threads seeding within the same second draw identical
    // sequences.
    CommonFunction::randState() = static_cast<uint32_t>(std::time(nullptr));
}
