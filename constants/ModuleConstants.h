#pragma once
// Constants of single modules of the quote engines, the maintenance services,
// the client-database loop and the start-up dialog, which no other module
// reads. Inline constants; read only; any thread.

#include <array>
#include <string>

namespace ModuleConstants {

// Titles of a bond's overview among its company-information (F10) items, tried
// in this order on each item.
inline const std::wstring BondOverviewTitle = L"债券概况";
inline const std::wstring TreasuryOverviewTitle = L"国债概况";

// Where the market simulator serves the stock quote protocol.
inline const std::string LocalQuoteHost = "127.0.0.1";

// The time servers asked when "/drovane.cf" names none, in the order asked:
// the public time services of Alibaba Cloud (by its address), the National
// Time Service Center, Tencent Cloud and the NTP pool of China.
inline const std::array<std::string, 4> TimeServerList = {
    "203.107.6.88", "ntp.ntsc.ac.cn", "ntp.tencent.com", "cn.ntp.org.cn",
};

// The program's own version; versions compare byte by byte.
inline const std::string ProgramVersion = "V2.4.3";

// Ends the sheet names of one workbook in the client-database tree reply.
inline const std::wstring ClientDBGroupEnd = L"====";

// The user who logs in without a password (compared exactly).
inline const std::string GuestUserName = "GUEST";

// Keys of the start-up dialog's login settings in "/user.xml", in the order
// it writes them. The password is stored protected, never as plain text.
enum LoginSettingsKey { LOGIN_USER = 0, LOGIN_PASSWORD, LOGIN_KAVO_ONLY, LOGIN_AUTO_FILL_K, LOGIN_LOCAL_HOST };
inline const std::array<std::wstring, 5> LoginSettingsKeys = {
    L"User", L"Password", L"KavoOnly", L"AutoFillK", L"LocalHost",
};

} // namespace ModuleConstants
