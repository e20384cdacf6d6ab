#pragma once
// The one program-wide holder, reached by name as g_GlobalConfig: application
// directory, the quote server lists and domains of the configuration file,
// the core objects the entry registers, shared options and run-time values,
// the current security of each market side, the last repository update dates,
// the reserved chat names and the trading-account registries. It owns its
// time-zone database and the account data; everything else it points to
// belongs to whoever registered it and must outlive its use through here.
//
// Threads: the core objects, the user configuration and the client-database
// sheet are registered on the GUI thread before any loop starts and only read
// afterwards. The application directory, server lists, current servers,
// domains and current securities are guarded by the holder's mutex and handed
// out as copies; numbers and flags are atomic, so any thread may read and
// write them. The account registries belong to the interface loop's thread;
// the date setters save the user configuration, which is the GUI side's.
//
//   g_GlobalConfig.SetAppDir(ELEnvir::GetAppDir());
//   if (!g_GlobalConfig.LoadConfigFile(appDir + AppPathConstants::ConfigFile)) ...

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MarketTimeZones.h"
#include "ProgramStatics.h"
#include "TraderAccountRegistry.h"

// Core objects of the higher libraries, only pointed to here.
class ClientDBSheet;
class DVBaseFinaHolder;
class DVBondInfoHolder;
class DVDrawerConfig;
class DVFTraderAccountData;
class DVFutuGenInfoHolder;
class DVGBBQHolder;
class DVGeneralInfoHolder;
class DVKBGhost;
class DVRelationHolder;
class DVSTraderAccountData;
class DVSecurityPool;
class DVSelfDefBlockHolder;
class DVTradeTimeHolder;
class DVUpdateChecker;
class DVWPluginHolder;
class DVXmppChargeHolder;
class ELNtp;
class ELThread;
class PinyinTable;
class QWidget;
class UserConfig;

// The current security of one market side as market and code: the security
// type lives in the security model above this library.
struct CurrentSecurity
{
    int viewState = 0;
    int market = 0;
    std::string code;
};

class GlobalConfigHolder final
{
public:
    using ServerList = std::vector<std::string>;

    GlobalConfigHolder();
    // Deletes the stock accounts' data, then the futures accounts'.
    ~GlobalConfigHolder();
    GlobalConfigHolder(const GlobalConfigHolder&) = delete;
    GlobalConfigHolder& operator=(const GlobalConfigHolder&) = delete;

    // Configuration file and domains.
    // False when the file cannot be opened or parsed; the lists then stay.
    bool LoadConfigFile(const std::wstring& path);
    ServerList GetDomainList() const;
    void SelectDomain(const std::string& domain);
    std::string GetDomain() const;
    // The service's system chat domain (GBK), from the file or the default.
    std::string GetSystemChatDomain() const;
    // The service's admin and advice chat accounts (bare addresses, GBK),
    // from the file ("admin_account", "advice_account") or the defaults.
    std::string GetAdminAccount() const;
    std::string GetAdviceAccount() const;
    // Tests: replace what the file gave; empty restores the default.
    void SetSystemAccounts(const std::string& admin, const std::string& advice);
    // "_" and the chat domain's text before its first "."; empty without a ".".
    std::string GetDomainTag() const;
    // The chat TLS's extra CA file: the file's "tls_ca_file" under the
    // application directory (as it is when absolute); empty when not given.
    std::string GetTlsCaFile() const;
    void SetTlsCaFile(const std::string& path);
    // The maintenance services' entries: "time_servers" in the file's order,
    // and any other entry's values joined by one blank (an address with a
    // name keeps its blanks); empty when the file has none.
    ServerList GetTimeServers() const;
    std::string GetConfigText(const std::string& entry) const;
    void SetStockServers(const ServerList& servers);
    ServerList GetStockServers() const;
    void SetFurServers(const ServerList& servers);
    ServerList GetFurServers() const;
    void SetCurStockServer(const std::string& server);
    std::string GetCurStockServer() const;
    void SetCurFurServer(const std::string& server);
    std::string GetCurFurServer() const;
    bool UseExtendedQuoteLogin() const { return true; }

    // Application directory ("." until set).
    void SetAppDir(const std::wstring& dir);
    std::wstring GetAppDir() const;

    // Core objects: stored and returned as given, null allowed.
    // The main message loop, as the loop every part of the program posts to.
    void SetMMLoop(ELThread* loop) { m_mmLoop = loop; }
    ELThread* GetMMLoop() const { return m_mmLoop; }
    void SetSecurityPool(DVSecurityPool* pool) { m_securityPool = pool; }
    DVSecurityPool* GetSecurityPool() const { return m_securityPool; }
    void SetGeneralInfoHolder(DVGeneralInfoHolder* holder) { m_generalInfo = holder; }
    DVGeneralInfoHolder* GetGeneralInfoHolder() const { return m_generalInfo; }
    void SetFutuGenInfoHolder(DVFutuGenInfoHolder* holder) { m_futuGenInfo = holder; }
    DVFutuGenInfoHolder* GetFutuGenInfoHolder() const { return m_futuGenInfo; }
    void SetBondInfoFiller(DVBondInfoHolder* holder) { m_bondInfo = holder; }
    DVBondInfoHolder* GetBondInfoFiller() const { return m_bondInfo; }
    void SetRelationHolder(DVRelationHolder* holder) { m_relation = holder; }
    DVRelationHolder* GetRelationHolder() const { return m_relation; }
    void SetTradeTimeHolder(DVTradeTimeHolder* holder) { m_tradeTime = holder; }
    DVTradeTimeHolder* GetTradeTimeHolder() const { return m_tradeTime; }
    void SetBaseDBFHolder(DVBaseFinaHolder* holder) { m_baseFina = holder; }
    DVBaseFinaHolder* GetBaseDBFHolder() const { return m_baseFina; }
    void SetGBBQHolder(DVGBBQHolder* holder) { m_gbbq = holder; }
    DVGBBQHolder* GetGBBQHolder() const { return m_gbbq; }
    void SetNtp(ELNtp* ntp) { m_ntp = ntp; }
    ELNtp* GetNtp() const { return m_ntp; }
    void SetSelfDefBlockHolder(DVSelfDefBlockHolder* holder) { m_selfDefBlocks = holder; }
    DVSelfDefBlockHolder* GetSelfDefBlockHolder() const { return m_selfDefBlocks; }
    void SetPinyinTable(PinyinTable* table) { m_pinyin = table; }
    PinyinTable* GetPinyinTable() const { return m_pinyin; }
    void SetPluginHolder(DVWPluginHolder* holder) { m_plugins = holder; }
    DVWPluginHolder* GetPluginHolder() const { return m_plugins; }
    void SetDrawerConfig(DVDrawerConfig* config) { m_drawerConfig = config; }
    DVDrawerConfig* GetDrawerConfig() const { return m_drawerConfig; }
    void SetMainWidget(QWidget* widget) { m_mainWidget = widget; }
    QWidget* GetMainWidget() const { return m_mainWidget; }
    // Index 0 the stock side, 1 the futures side; another index sets nothing
    // and reads null.
    void SetPageWidget(int index, DVKBGhost* widget);
    DVKBGhost* GetPageWidget(int index) const;
    void SetUpdateChecker(DVUpdateChecker* checker) { m_updateChecker = checker; }
    DVUpdateChecker* GetUpdateChecker() const { return m_updateChecker; }
    void SetXmppChargeHolder(DVXmppChargeHolder* holder) { m_xmppCharge = holder; }
    DVXmppChargeHolder* GetXmppChargeHolder() const { return m_xmppCharge; }
    void SetUserConfig(UserConfig* config) { m_userConfig = config; }
    UserConfig* GetUserConfig() const { return m_userConfig; }
    void SetClientDBSheet(ClientDBSheet* sheet) { m_clientDBSheet = sheet; }
    ClientDBSheet* GetClientDBSheet() const { return m_clientDBSheet; }

    // Run-time values.
    void SetTradeDate(int date) { m_tradeDate.store(date); }
    int GetTradeDate() const { return m_tradeDate.load(); }
    void SetReha(bool on) { m_reha.store(on); }
    bool IsReha() const { return m_reha.load(); }
    void SetLocalHost(bool on) { m_localHost.store(on); }
    bool IsLocalHost() const { return m_localHost.load(); }
    void SetFurServerTime(uint16_t time) { m_furServerTime.store(time); }
    uint16_t GetFurServerTime() const { return m_furServerTime.load(); }
    void SetFurReconnecting(bool on) { m_furReconnecting.store(on); }
    bool IsFurReconnecting() const { return m_furReconnecting.load(); }
    // Sets the flag and returns what it was, in one step: of two threads
    // that fail at once, only one sees false.
    bool ExchangeFurReconnecting(bool on) { return m_furReconnecting.exchange(on); }

    // Current securities. `SecurityId` is the security model's SecurityID_t
    // (members market and code). Side 0 is the stock side, 1 the futures
    // side; another side sets nothing and leaves the outputs as they were.
    template <typename SecurityId>
    void SetCurSecurity(int side, int viewState, const SecurityId& id)
    {
        SetCurSecurityValues(side, CurrentSecurity{viewState, static_cast<int>(id.market), id.code});
    }
    template <typename SecurityId>
    void GetCurSecurity(int side, int& viewState, SecurityId& id) const
    {
        CurrentSecurity current;
        if (!GetCurSecurityValues(side, current))
            return;
        viewState = current.viewState;
        id.market = static_cast<decltype(id.market)>(current.market);
        id.code = current.code;
    }
    void SetCurSecurityValues(int side, const CurrentSecurity& current);
    bool GetCurSecurityValues(int side, CurrentSecurity& current) const;

    // Chat user names nobody may register, compared after XMPP nodeprep (so
    // case does not help). A name nodeprep refuses is compared as it stands.
    bool IsReservedName(const std::wstring& name) const;

    // Time zones of the foreign markets. The holder owns the database; until
    // one is registered LoadTimeZones fails, every shift is 0 and New York
    // keeps no daylight saving time.
    void SetTimeZoneDB(std::unique_ptr<MarketTimeZones> db);
    bool LoadTimeZones();
    // The hours added to the tick times of the market (MarketTimeZones::LondonDST).
    int IsLondonDST(int market) const;
    bool IsNewYorkDST() const;

    // Last-update dates: the setters store the date, write it to the user
    // configuration as unsigned decimal text and save the file.
    // REQUIRES for the setters: SetUserConfig and SetAppDir done, GUI side.
    void InitLastUpdateDates();
    void SetKLUDate_Stock(int date);
    void SetKLUDate_Fur(int date);
    void SetTSPLUDate_Stock(int date);
    void SetTSPLUDate_Fur(int date);
    int GetKLUDate_Stock() const { return m_kluDateStock.load(); }
    int GetKLUDate_Fur() const { return m_kluDateFur.load(); }
    int GetTSPLUDate_Stock() const { return m_tspluDateStock.load(); }
    int GetTSPLUDate_Fur() const { return m_tspluDateFur.load(); }

    // Trading accounts. The key of a login is the hash of its texts joined
    // by ":"; the data are found by the whole texts.
    static uint32_t AccountTextHash(const std::string& text);
    static uint32_t STraderAccountID(const std::string& server, const std::string& account);
    static uint32_t FTraderAccountID(const std::string& first, const std::string& second, const std::string& third);
    // Get-or-create; returns the key either way.
    uint32_t GetSTraderAccount(const std::string& server, const std::string& account);
    DVSTraderAccountData* FindSTraderAccount(const std::string& server, const std::string& account) const;
    // Null for an unknown key and for a key two logins share.
    DVSTraderAccountData* GetSTraderAccountData(uint32_t key) const;
    uint32_t GetFTraderAccount(const std::string& first, const std::string& second, const std::string& third);
    DVFTraderAccountData* FindFTraderAccount(const std::string& first, const std::string& second,
                                             const std::string& third) const;
    DVFTraderAccountData* GetFTraderAccountData(uint32_t key) const;
    TraderAccountRegistry<DVSTraderAccountData>& StockAccounts() { return m_stockAccounts; }
    TraderAccountRegistry<DVFTraderAccountData>& FuturesAccounts() { return m_futuresAccounts; }

private:
    // A copy of / a new value for a member guarded by m_mutex.
    template <typename T>
    T load(const T& value) const;
    template <typename T>
    void store(T& target, const T& value);
    void setDate(std::atomic<int>& date, const std::wstring& key, int value);

    mutable std::mutex m_mutex;
    std::wstring m_appDir;          // guarded by m_mutex
    ServerList m_stockServers;      // guarded by m_mutex
    ServerList m_furServers;        // guarded by m_mutex
    std::string m_curStockServer;   // guarded by m_mutex
    std::string m_curFurServer;     // guarded by m_mutex
    ServerList m_domains;           // guarded by m_mutex
    std::string m_domain;           // guarded by m_mutex
    std::string m_systemChatDomain; // guarded by m_mutex
    std::string m_adminAccount;     // guarded by m_mutex, empty for the default
    std::string m_adviceAccount;    // guarded by m_mutex, empty for the default
    std::string m_tlsCaFile;        // guarded by m_mutex, as the file gives it
    std::map<std::string, ServerList> m_entries;  // guarded by m_mutex: the file's every entry
    CurrentSecurity m_curSecurity[2];  // guarded by m_mutex

    std::atomic<bool> m_reha{false};
    std::atomic<int> m_tradeDate{0};
    std::atomic<bool> m_localHost{false};
    std::atomic<uint16_t> m_furServerTime{0};
    std::atomic<bool> m_furReconnecting{false};
    std::atomic<int> m_kluDateStock{0};
    std::atomic<int> m_kluDateFur{0};
    std::atomic<int> m_tspluDateStock{0};
    std::atomic<int> m_tspluDateFur{0};

    // Registered at start-up on the GUI thread, read afterwards.
    ELThread* m_mmLoop = nullptr;
    DVSecurityPool* m_securityPool = nullptr;
    DVGeneralInfoHolder* m_generalInfo = nullptr;
    DVFutuGenInfoHolder* m_futuGenInfo = nullptr;
    DVBondInfoHolder* m_bondInfo = nullptr;
    DVRelationHolder* m_relation = nullptr;
    DVTradeTimeHolder* m_tradeTime = nullptr;
    DVBaseFinaHolder* m_baseFina = nullptr;
    DVGBBQHolder* m_gbbq = nullptr;
    ELNtp* m_ntp = nullptr;
    DVSelfDefBlockHolder* m_selfDefBlocks = nullptr;
    PinyinTable* m_pinyin = nullptr;
    DVWPluginHolder* m_plugins = nullptr;
    DVDrawerConfig* m_drawerConfig = nullptr;
    QWidget* m_mainWidget = nullptr;
    DVKBGhost* m_pageWidgets[2] = {nullptr, nullptr};
    DVUpdateChecker* m_updateChecker = nullptr;
    DVXmppChargeHolder* m_xmppCharge = nullptr;
    UserConfig* m_userConfig = nullptr;
    ClientDBSheet* m_clientDBSheet = nullptr;
    std::unique_ptr<MarketTimeZones> m_timeZones;

    // Constant after construction: the names as given, and in nodeprep form.
    std::set<std::wstring> m_reservedNames;
    std::set<std::string> m_reservedNodes;

    // The interface loop's thread only.
    TraderAccountRegistry<DVSTraderAccountData> m_stockAccounts;
    TraderAccountRegistry<DVFTraderAccountData> m_futuresAccounts;
};

#define g_GlobalConfig (::ProgramStatics::GlobalConfig())
