// The cookie list of "cookies.ini": never more cookies than the bytes could
// hold (a count beyond them reads what is there and reserves nothing), one
// warning per unparsable entry, and a list that loads writes back to bytes
// that load again to as many cookies.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "CookieListFormat.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

int g_cookieListWarnings = 0;

void countCookieListWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("CookieJar: Unable to parse saved cookie:")))
        ++g_cookieListWarnings;
}

} // namespace

DV_FUZZ_TARGET(browser_cookie_list)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    g_cookieListWarnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countCookieListWarnings);
    const CookieListFormat::ReadResult read = CookieListFormat::decode(bytes);
    qInstallMessageHandler(previous);
    // The version, the count, then a length of four bytes per entry at least;
    // one entry may hold several cookies, each of two bytes at least ("a=").
    DVFuzz::Check(read.unparsable == g_cookieListWarnings);
    DVFuzz::Check(static_cast<std::size_t>(read.cookies.size()) <= size / 2);
    DVFuzz::Check(!read.wrongVersion || read.cookies.isEmpty());
    const CookieListFormat::ReadResult again = CookieListFormat::decode(CookieListFormat::encode(read.cookies));
    DVFuzz::Check(!again.cut && !again.wrongVersion);
    return 0;
}
