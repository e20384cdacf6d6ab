#pragma once
// The names under which every deliverable finds its files and folders, its
// registry value, user-configuration keys and service addresses. File and
// folder names are relative to the application directory and begin with "/":
//
//   appDir + AppPathConstants::DataFolder + AppPathConstants::SHCodeListFile
//
// Program and library names are their Linux forms. Inline constants: one
// instance, built before any static object of a unit that includes this header
// and destroyed after it. Read only; any thread.

#include <string>

namespace AppPathConstants {

// Programs, libraries and single files of the application directory.
inline const std::wstring MainProgramFile = L"/Drovane";
inline const std::wstring UserConfigFile = L"/user.xml";
inline const std::wstring ConfigFile = L"/drovane.cf";   // servers and domains
inline const std::wstring ProgramTranslationFile = L"/DV_ch";   // the translator adds ".qm"
inline const std::wstring QtTranslationFile = L"/qt_zh_CN";
inline const std::wstring InterfaceLibraryFile = L"/libDVLink.so";
inline const std::wstring CryptoLibraryFile = L"/libsealkit.so";
inline const std::wstring TradingConfigFile = L"/trading.cf";   // the broker protocol's site texts
inline const std::wstring FuturesFrontFile = L"/futures_front.cf";   // the simulated futures broker front
inline const std::wstring TimeZoneFile = L"/date_time_zonespec.csv";
inline const std::wstring CrashDumpFile = L"/crash.dmp";

// Blocks (sectors).
inline const std::wstring BlockFolder = L"/blocks";
inline const std::wstring SelfDefBlockFile = L"/sdef.xml";
inline const std::wstring SelfDefBlockName = L"自定义";
inline const std::wstring PredefinedBlockFile = L"/predefined.xml";

// Bond database, in BondFolder.
inline const std::wstring BondFolder = L"/BondDB";
inline const std::wstring SHBondFile = L"/SHBond.xml";
inline const std::wstring SZBondFile = L"/SZBond.xml";
inline const std::wstring BaseInterestFile = L"/BaseInterest.xml";
inline const std::wstring BondCapturePatternFile = L"/BondInfoCapturePattern.xml";

// Reference data, in DataFolder.
inline const std::wstring DataFolder = L"/data";
inline const std::wstring SHCodeListFile = L"/SH.cl";
inline const std::wstring SZCodeListFile = L"/SZ.cl";
inline const std::wstring BaseFinaFile = L"/base_fina";
inline const std::wstring GBBQFile = L"/gbbq";
inline const std::wstring ZHBPackageFile = L"/zhb.zip";
inline const std::wstring RelationFile = L"/relation.dat";

// Documentation.
inline const std::wstring DocFolder = L"/doc";
inline const std::wstring ManualFile = L"/帮助说明书.pdf";

// Chart plug-ins: one sub-folder per category, settings in their own tree.
inline const std::wstring PluginFolder = L"/Plugin";
inline const std::wstring PluginConfigFolder = L"/Plugin_config";
// The browser's web plug-ins: the one folder the engine reads them from.
inline const std::wstring WebPluginFolder = L"/webplugins";
inline const std::wstring DrawerConfigFile = L"/global.cfg";

// Log folders of the deliverables.
inline const std::wstring DVLogFolder = L"/DV_log";
inline const std::wstring QuoteforgeLogFolder = L"/Quoteforge_log";
inline const std::wstring DVSheetLogFolder = L"/DVAI_log";
inline const std::wstring DVRelayLogFolder = L"/DVRelay_log";
// The running terminal's claim of its folder ("<app>/Drovane.lock", its
// process id inside), held from the start to the end of the run.
inline const std::string FolderLockName = "Drovane";

// The updater, in UpdriftFolder.
inline const std::wstring UpdriftFolder = L"/Updrift";
inline const std::wstring UpdriftProgramFile = L"/Updrift";
inline const std::wstring UpdriftVersionFile = L"/Updrift.txt";

// Pictures and sounds.
inline const std::wstring ResourceFolder = L"/resource";
inline const std::wstring ArrowRedPicture = L"/Arrow_Red.bmp";
inline const std::wstring KeyBoardGhostPicture = L"/KeyBoardGhost.bmp";
inline const std::wstring RelayPicture = L"/ZEZodezeru.bmp";
inline const std::wstring SoundFolder = L"/sounds";
inline const std::wstring AlarmSound = L"/alarm.wav";

// The local quote repository. A market folder doubles as the file-name
// prefix: RepositoryFolder + SHDayFolder + SHFolder + code + DayExtension.
inline const std::wstring RepositoryFolder = L"/vipdoc";
inline const std::wstring SHFolder = L"/sh";
inline const std::wstring SZFolder = L"/sz";
inline const std::wstring SHDayFolder = L"/sh/lday";
inline const std::wstring SZDayFolder = L"/sz/lday";
inline const std::wstring SHTspFolder = L"/sh/tday";
inline const std::wstring SZTspFolder = L"/sz/tday";
inline const std::wstring SHEditedDayFolder = L"/sh/lday_ED";
inline const std::wstring SZEditedDayFolder = L"/sz/lday_ED";
inline const std::wstring SHEditedTspFolder = L"/sh/tday_ED";
inline const std::wstring SZEditedTspFolder = L"/sz/tday_ED";
inline const std::wstring DayExtension = L".day";
inline const std::wstring TspExtension = L".tsp";
inline const std::wstring EditedDayExtension = L".ek";
inline const std::wstring EditedTspExtension = L".etsp";
inline const std::wstring WorkbookExtension = L".xls";

// Chat client and browser.
inline const std::wstring ChatFolder = L"/messager";
inline const std::wstring WebFolder = L"/web";
inline const std::wstring WebLangFolder = L"/lang";
inline const std::wstring WebTranslationFile = L"/zh_CN";

// The installation's registry value, read by DVSheet.
inline const std::wstring InstallRegistryKey = L"Software\\Drovane";
inline const std::wstring InstallDirValue = L"Install_Dir";

// Entries of ConfigFile: the stock and futures quote servers, the chat domains.
inline const std::string StockServersEntry = "stock_servers";
inline const std::string FurServersEntry = "futures_servers";
inline const std::string DomainsEntry = "domains";
// The service's system chat domain (SystemChatDomain when not given), on
// which the start-up dialog offers no registration.
inline const std::string SystemChatDomainEntry = "system_chat_domain";
// The service's admin and advice accounts (AdminAccountJid and
// AdviceAccountJid when not given).
inline const std::string AdminAccountEntry = "admin_account";
inline const std::string AdviceAccountEntry = "advice_account";
// A PEM file of CA certificates the chat's TLS trusts beside the system's,
// relative to the application folder unless absolute.
inline const std::string TlsCaFileEntry = "tls_ca_file";
// The time servers, in the order they are asked (none is built in).
inline const std::string TimeServersEntry = "time_servers";
// Where the crash report goes: the SMTP server, its port (25 when not given),
// the sender's and the recipient's address and the account's name. The
// account's password is no entry: it lives protected in the user settings
// under CrashReportPasswordKey.
inline const std::string CrashReportHostEntry = "crash_report_host";
inline const std::string CrashReportPortEntry = "crash_report_port";
inline const std::string CrashReportSenderEntry = "crash_report_sender";
inline const std::string CrashReportRecipientEntry = "crash_report_recipient";
inline const std::string CrashReportUserEntry = "crash_report_user";
inline const std::wstring CrashReportPasswordKey = L"CrashReportPassword";

// User-configuration keys: dates of the last K-line and time-share updates.
inline const std::wstring KLUDateStockKey = L"KLUDate_Stock";
inline const std::wstring TSPLUDateStockKey = L"TSPLUDate_Stock";
inline const std::wstring KLUDateFurKey = L"KLUDate_Fur";
inline const std::wstring TSPLUDateFurKey = L"TSPLUDate_Fur";

// User-configuration keys of the stock quote-server account: the name and the
// password of the extended login (the password only in protected form) and
// the name of the short one.
inline const std::wstring QuoteLoginKey = L"QuoteLogin";
inline const std::wstring QuotePasswordKey = L"QuotePassword";
inline const std::wstring QuoteShortLoginKey = L"QuoteShortLogin";
// The futures quote server's account and the deployment's login values
// (17 numbers, and two, comma-separated); the password kept protected.
inline const std::wstring FurQuoteLoginKey = L"FurQuoteLogin";
inline const std::wstring FurQuotePasswordKey = L"FurQuotePassword";
inline const std::wstring FurQuoteLoginWordsKey = L"FurQuoteLoginWords";
inline const std::wstring FurQuoteLoginValuesKey = L"FurQuoteLoginValues";

// Plug-in category of drawers loaded by hand.
inline const std::wstring DevPluginCategory = L"开发中";

// The service's system chat accounts; deployment values.
inline const std::wstring SystemChatDomain = L"drovane.example";
inline const std::wstring AdminAccountJid = L"admin@drovane.example";
inline const std::wstring AdviceAccountJid = L"advice@drovane.example";

// Finance portal pages; in the security page "%1" is the exchange prefix and
// "%2" the security code.
inline const std::string FinanceStartPage = "https://finance.drovane.example/finance?hl=zh-CN";
inline const std::string FinanceSecurityPage = "https://finance.drovane.example/finance?q=%1:%2&gl=cn";
inline const std::string SHExchangePrefix = "SHA";   // market 2
inline const std::string SZExchangePrefix = "SHE";   // market 1

} // namespace AppPathConstants
