/*
 * Parses the configuration file into members that the getters later hand out as copies, taking
 * built-in defaults where an account or system domain is empty. LoadConfigFile gathers its results
 * in locals and publishes them under one lock, while most single-value accessors go through load
 * and store, which lock for themselves. Alongside this it answers reserved-name checks from sets
 * built in the constructor, keeps four update dates in atomics mirrored to the user configuration,
 * and hashes login texts into keys for two account registries. The application directory has to be
 * set before a relative CA file is resolved or a date is saved.
 */
#include "GlobalConfigHolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <idn-free.h>
#include <stringprep.h>

#include "AppPathConstants.h"
#include "CFFileParser.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "ELException.h"
#include "FileSystem.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "GlobalConfigHolder";

// The constructor stores these in both raw and nodeprep form, so a name added here needs no second
// entry for its case variants.
const wchar_t* const RESERVED_NAMES[] = {
    L"帮助", L"系统", L"管理员", L"admin_npc", L"help_npc", L"sniffer", L"service_npc",
};

// The XMPP node form of a name; false when nodeprep refuses it.
bool nodeprep(const std::wstring& name, std::string& node)
{
    // Starts as null because the failure path passes it to idn_free as well; on success the
    // library allocates the text, which has to be released with idn_free after it is copied.
    char* out = nullptr;
    const std::string utf8 = CodePage::WideToUTF8(name);
    // STRINGPREP_NO_UNASSIGNED turns unassigned code points into an error instead of letting them
    // through, so a name holding one takes the raw comparison in IsReservedName.
    if (stringprep_profile(utf8.c_str(), &out, "Nodeprep", STRINGPREP_NO_UNASSIGNED) != STRINGPREP_OK) {
        idn_free(out);
        return false;
    }
    node = out;
    idn_free(out);
    return true;
}

// Keeps an index inside the two-element arrays m_pageWidgets and m_curSecurity; callers test it
// before they touch either.
bool validSide(int side)
{
    return side == 0 || side == 1;
}

} // namespace

// The argument is a reference to a guarded member, and the returned copy is made before the lock
// is released. The mutex is not recursive, so code that already holds m_mutex must not call load,
// store or a getter built on them.
template <typename T>
T GlobalConfigHolder::load(const T& value) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return value;
}

template <typename T>
void GlobalConfigHolder::store(T& target, const T& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    target = value;
}

GlobalConfigHolder::GlobalConfigHolder() : m_appDir(L".")
{
    // The same nodeprep call decides here and in IsReservedName which set applies. A listed name
    // it refused would be in m_reservedNames only, which is where the lookup of that name would
    // go.
    for (const wchar_t* name : RESERVED_NAMES) {
        m_reservedNames.insert(name);
        std::string node;
        if (nodeprep(name, node))
            m_reservedNodes.insert(node);
    }
}

// The explicit calls fix the order. Left to member destruction, the futures registry would go
// first, since members are destroyed in reverse order of declaration.
GlobalConfigHolder::~GlobalConfigHolder()
{
    m_stockAccounts.Clear();
    m_futuresAccounts.Clear();
}

bool GlobalConfigHolder::LoadConfigFile(const std::wstring& path)
{
    const std::string native = FileSystem::nativePath(path);
    std::ifstream in;
    std::error_code ec;
    // A folder is ruled out first because opening one as a stream can succeed on Linux and fail
    // only at the first read. The error_code form keeps a missing path from throwing; it then
    // fails at the open and is logged.
    if (!std::filesystem::is_directory(native, ec))
        in.open(native, std::ios::binary);
    if (!in.is_open()) {
        ELLOG_ERROR("Cannot open the configuration file " << CodePage::WideToGBK(path));
        return false;
    }
    CFFileParser parser;
    // The parser also gets the folder of the file: "conf" for "conf/app.cfg", an empty text for a
    // bare "app.cfg".
    if (!parser.Parse(in, std::filesystem::path(native).parent_path().string())) {
        ELLOG_ERROR("Cannot parse the configuration file " << CodePage::WideToGBK(path));
        return false;
    }
    // Everything is collected in locals first, so other threads are not held up by the parser and
    // do not see a half-filled set.
    ServerList stock;
    ServerList futures;
    ServerList domains;
    parser.GetValues(AppPathConstants::StockServersEntry, stock);
    parser.GetValues(AppPathConstants::FurServersEntry, futures);
    parser.GetValues(AppPathConstants::DomainsEntry, domains);
    ServerList systemDomain;
    parser.GetValues(AppPathConstants::SystemChatDomainEntry, systemDomain);
    ServerList adminAccount;
    parser.GetValues(AppPathConstants::AdminAccountEntry, adminAccount);
    ServerList adviceAccount;
    parser.GetValues(AppPathConstants::AdviceAccountEntry, adviceAccount);
    ServerList caFile;
    parser.GetValues(AppPathConstants::TlsCaFileEntry, caFile);
    // Should a name occur twice, the values of the later entry replace those of the earlier one.
    std::map<std::string, ServerList> entries;
    for (const CFFileParser::Entry& entry : parser.Entries())
        entries[entry.name] = entry.values;
    // A load overwrites what the setters for server lists, domain, system accounts and CA file
    // stored before, even with empty values. Settings from code therefore have to follow the load.
    // The current servers are not touched.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries = std::move(entries);
    m_stockServers = std::move(stock);
    m_furServers = std::move(futures);
    m_domains = std::move(domains);
    m_domain = m_domains.empty() ? std::string() : m_domains.front();
    m_systemChatDomain = systemDomain.empty() ? std::string() : systemDomain.front();
    m_adminAccount = adminAccount.empty() ? std::string() : adminAccount.front();
    m_adviceAccount = adviceAccount.empty() ? std::string() : adviceAccount.front();
    m_tlsCaFile = caFile.empty() ? std::string() : caFile.front();
    return true;
}

GlobalConfigHolder::ServerList GlobalConfigHolder::GetDomainList() const
{
    return load(m_domains);
}

// The text is not checked against the domain list, and the next successful load puts the first
// listed domain back.
void GlobalConfigHolder::SelectDomain(const std::string& domain)
{
    store(m_domain, domain);
}

std::string GlobalConfigHolder::GetDomain() const
{
    return load(m_domain);
}

std::string GlobalConfigHolder::GetSystemChatDomain() const
{
    const std::string domain = load(m_systemChatDomain);
    return domain.empty() ? CodePage::WideToGBK(AppPathConstants::SystemChatDomain) : domain;
}

std::string GlobalConfigHolder::GetAdminAccount() const
{
    const std::string account = load(m_adminAccount);
    return account.empty() ? CodePage::WideToGBK(AppPathConstants::AdminAccountJid) : account;
}

std::string GlobalConfigHolder::GetAdviceAccount() const
{
    const std::string account = load(m_adviceAccount);
    return account.empty() ? CodePage::WideToGBK(AppPathConstants::AdviceAccountJid) : account;
}

void GlobalConfigHolder::SetSystemAccounts(const std::string& admin, const std::string& advice)
{
    store(m_adminAccount, admin);
    store(m_adviceAccount, advice);
}

std::string GlobalConfigHolder::GetTlsCaFile() const
{
    // Copied out before GetAppDir is called, which takes the same mutex. With the initial
    // directory "." the entry "certs/ca.pem" becomes "./certs/ca.pem".
    const std::string file = load(m_tlsCaFile);
    if (file.empty() || file.front() == '/')
        return file;
    return FileSystem::nativePath(GetAppDir()) + "/" + file;
}

void GlobalConfigHolder::SetTlsCaFile(const std::string& path)
{
    store(m_tlsCaFile, path);
}

GlobalConfigHolder::ServerList GlobalConfigHolder::GetTimeServers() const
{
    // Locked by hand because the search itself has to be guarded: the iterator is valid only while
    // no load replaces the map. The returned copy is made before the lock ends.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_entries.find(AppPathConstants::TimeServersEntry);
    return found == m_entries.end() ? ServerList() : found->second;
}

std::string GlobalConfigHolder::GetConfigText(const std::string& entry) const
{
    std::string text;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_entries.find(entry);
    if (found == m_entries.end())
        return text;
    // The blank depends on the text so far, not on the position: "", "a", "b" gives "a b", while
    // "a", "", "b" gives "a" and "b" with two blanks between.
    for (const std::string& value : found->second)
        text += (text.empty() ? "" : " ") + value;
    return text;
}

// For "chat.example.com" the dot is at 4 and the result is "_chat"; a domain that starts with a
// dot gives just "_".
std::string GlobalConfigHolder::GetDomainTag() const
{
    const std::string domain = GetDomain();
    const std::size_t dot = domain.find('.');
    if (dot == std::string::npos)
        return std::string();
    return "_" + domain.substr(0, dot);
}

void GlobalConfigHolder::SetStockServers(const ServerList& servers)
{
    store(m_stockServers, servers);
}

GlobalConfigHolder::ServerList GlobalConfigHolder::GetStockServers() const
{
    return load(m_stockServers);
}

void GlobalConfigHolder::SetFurServers(const ServerList& servers)
{
    store(m_furServers, servers);
}

GlobalConfigHolder::ServerList GlobalConfigHolder::GetFurServers() const
{
    return load(m_furServers);
}

void GlobalConfigHolder::SetCurStockServer(const std::string& server)
{
    store(m_curStockServer, server);
}

std::string GlobalConfigHolder::GetCurStockServer() const
{
    return load(m_curStockServer);
}

void GlobalConfigHolder::SetCurFurServer(const std::string& server)
{
    store(m_curFurServer, server);
}

std::string GlobalConfigHolder::GetCurFurServer() const
{
    return load(m_curFurServer);
}

void GlobalConfigHolder::SetAppDir(const std::wstring& dir)
{
    store(m_appDir, dir);
}

std::wstring GlobalConfigHolder::GetAppDir() const
{
    return load(m_appDir);
}

void GlobalConfigHolder::SetPageWidget(int index, DVKBGhost* widget)
{
    if (validSide(index))
        m_pageWidgets[index] = widget;
}

DVKBGhost* GlobalConfigHolder::GetPageWidget(int index) const
{
    return validSide(index) ? m_pageWidgets[index] : nullptr;
}

void GlobalConfigHolder::SetCurSecurityValues(int side, const CurrentSecurity& current)
{
    if (!validSide(side))
        return;
    // View state, market and code change under one lock, so a reader cannot get the market of one
    // security with the code of another.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_curSecurity[side] = current;
}

bool GlobalConfigHolder::GetCurSecurityValues(int side, CurrentSecurity& current) const
{
    if (!validSide(side))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    current = m_curSecurity[side];
    return true;
}

// "ADMIN_NPC" is folded to "admin_npc" and found among the nodes. A name with a blank is refused
// by nodeprep and is compared with the raw names, case included.
bool GlobalConfigHolder::IsReservedName(const std::wstring& name) const
{
    std::string node;
    if (nodeprep(name, node))
        return m_reservedNodes.count(node) > 0;
    return m_reservedNames.count(name) > 0;
}

void GlobalConfigHolder::SetTimeZoneDB(std::unique_ptr<MarketTimeZones> db)
{
    m_timeZones = std::move(db);
}

bool GlobalConfigHolder::LoadTimeZones()
{
    if (!m_timeZones) {
        ELLOG_ERROR("No time-zone database registered");
        return false;
    }
    return m_timeZones->Load();
}

int GlobalConfigHolder::IsLondonDST(int market) const
{
    return m_timeZones ? m_timeZones->LondonDST(market) : 0;
}

bool GlobalConfigHolder::IsNewYorkDST() const
{
    return m_timeZones && m_timeZones->NewYorkDST();
}

// The dates are cleared first, so a missing configuration or an empty text reads as 0 rather than
// as an earlier value.
void GlobalConfigHolder::InitLastUpdateDates()
{
    m_kluDateStock.store(0);
    m_kluDateFur.store(0);
    m_tspluDateStock.store(0);
    m_tspluDateFur.store(0);
    if (m_userConfig == nullptr)
        return;
    // In this order; the first text that is not a number ends the reading, so
    // its date and every later one stay 0.
    std::atomic<int>* const dates[] = {&m_kluDateStock, &m_kluDateFur, &m_tspluDateStock, &m_tspluDateFur};
    const std::wstring* const keys[] = {&AppPathConstants::KLUDateStockKey, &AppPathConstants::KLUDateFurKey,
                                        &AppPathConstants::TSPLUDateStockKey, &AppPathConstants::TSPLUDateFurKey};
    try {
        // If the third text is bad, the two stock and futures KLU dates already stored stay and
        // both TSPLU dates remain 0. An empty text is skipped and does not end the loop.
        for (std::size_t i = 0; i < 4; ++i) {
            const std::wstring text = m_userConfig->GetValue(*keys[i]);
            if (!text.empty())
                dates[i]->store(static_cast<int>(CommonFunction::WStrToULong(text)));
        }
    } catch (...) {
        ELLOG_WARN("A last-update date of the user configuration is not a number");
    }
}

// The atomic is set first, so the getters return the new date even when there is no configuration
// or saving fails; failures are only logged.
void GlobalConfigHolder::setDate(std::atomic<int>& date, const std::wstring& key, int value)
{
    date.store(value);
    if (m_userConfig == nullptr) {
        ELLOG_ERROR("No user configuration to keep the date " << value << " in");
        return;
    }
    // The cast makes a negative value an unsigned text, -1 becoming 4294967295; the cast to int in
    // InitLastUpdateDates reverses it.
    m_userConfig->SetValue(key, CommonFunction::ULongToWStr(static_cast<uint32_t>(value)));
    if (!m_userConfig->Save(GetAppDir()))
        ELLOG_ERROR("The user configuration was not saved with the date " << value);
}

void GlobalConfigHolder::SetKLUDate_Stock(int date)
{
    setDate(m_kluDateStock, AppPathConstants::KLUDateStockKey, date);
}

void GlobalConfigHolder::SetKLUDate_Fur(int date)
{
    setDate(m_kluDateFur, AppPathConstants::KLUDateFurKey, date);
}

void GlobalConfigHolder::SetTSPLUDate_Stock(int date)
{
    setDate(m_tspluDateStock, AppPathConstants::TSPLUDateStockKey, date);
}

void GlobalConfigHolder::SetTSPLUDate_Fur(int date)
{
    setDate(m_tspluDateFur, AppPathConstants::TSPLUDateFurKey, date);
}

// Folds the bytes in order into a 32-bit seed that wraps on overflow. An empty text gives 0, and
// "a" (97) gives 0x61 + 0x9E3779B9 = 0x9E377A1A.
uint32_t GlobalConfigHolder::AccountTextHash(const std::string& text)
{
    uint32_t seed = 0;
    for (const char c : text) {
        // Bytes count as signed, as the hash always took them.
        const auto byte = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        seed ^= byte + 0x9E3779B9u + (seed << 6) + (seed >> 2);
    }
    return seed;
}

// The joined text can be ambiguous: "a:b" with "c" and "a" with "b:c" share a key. That is why the
// registry is searched by the separate texts.
uint32_t GlobalConfigHolder::STraderAccountID(const std::string& server, const std::string& account)
{
    return AccountTextHash(server + ":" + account);
}

uint32_t GlobalConfigHolder::FTraderAccountID(const std::string& first, const std::string& second,
                                              const std::string& third)
{
    return AccountTextHash(first + ":" + second + ":" + third);
}

// The key is computed without the registry, so it is returned even when no data could be created.
// The shared-key test follows the creation so that it counts the new login, and it warns again on
// later calls.
uint32_t GlobalConfigHolder::GetSTraderAccount(const std::string& server, const std::string& account)
{
    const uint32_t key = STraderAccountID(server, account);
    if (m_stockAccounts.GetOrCreate({server, account}, key) == nullptr)
        ELLOG_ERROR("Stock trading accounts cannot be created here");
    else if (m_stockAccounts.IdShared(key))
        ELLOG_WARN("Two stock trading logins share the key " << key);
    return key;
}

DVSTraderAccountData* GlobalConfigHolder::FindSTraderAccount(const std::string& server,
                                                             const std::string& account) const
{
    return m_stockAccounts.Find({server, account});
}

// For a key that was reported as shared, use FindSTraderAccount with the login texts instead.
DVSTraderAccountData* GlobalConfigHolder::GetSTraderAccountData(uint32_t key) const
{
    return m_stockAccounts.FindById(key);
}

// Works as the stock form does, but in its own registry. A key has meaning only together with its
// registry: stock "a", "b:c" and futures "a", "b", "c" both hash "a:b:c".
uint32_t GlobalConfigHolder::GetFTraderAccount(const std::string& first, const std::string& second,
                                               const std::string& third)
{
    const uint32_t key = FTraderAccountID(first, second, third);
    if (m_futuresAccounts.GetOrCreate({first, second, third}, key) == nullptr)
        ELLOG_ERROR("Futures trading accounts cannot be created here");
    else if (m_futuresAccounts.IdShared(key))
        ELLOG_WARN("Two futures trading logins share the key " << key);
    return key;
}

DVFTraderAccountData* GlobalConfigHolder::FindFTraderAccount(const std::string& first, const std::string& second,
                                                             const std::string& third) const
{
    return m_futuresAccounts.Find({first, second, third});
}

DVFTraderAccountData* GlobalConfigHolder::GetFTraderAccountData(uint32_t key) const
{
    return m_futuresAccounts.FindById(key);
}
