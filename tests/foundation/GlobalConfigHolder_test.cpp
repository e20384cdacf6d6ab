/*
 * Checks a holder of application-wide settings and state: configuration files, current securities
 * and pages, account data per login, update dates, time zones, and reads from one thread while
 * another writes. The tests build their own holders, except for one that borrows the program-wide
 * instance and then restores its folder. Files come from fixtures or from temporary folders that
 * the tests fill, and are loaded through the holder or a UserConfig. The two account classes
 * defined here report their destruction to one shared list, from which the clean-up order is read.
 */
#include "GlobalConfigHolder.h"

#include <atomic>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "MetaXMLParser.h"
#include "TestSupport.h"
#include "UserConfig.h"

// The connectors' account types, defined here as the trading library will;
// the holder itself only declares them.
class DVSTraderAccountData
{
public:
    // Null means that nobody is recording. Otherwise it points to a vector owned by a test, which
    // has to reset it before that vector goes out of scope.
    static std::vector<std::string>* deleted;
    std::string label;
    ~DVSTraderAccountData()
    {
        if (deleted != nullptr)
            deleted->push_back("stock " + label);
    }
};
std::vector<std::string>* DVSTraderAccountData::deleted = nullptr;

// Writes to the stock type's list rather than one of its own, so that a single vector shows the
// order of destruction across both kinds.
class DVFTraderAccountData
{
public:
    std::string label;
    ~DVFTraderAccountData()
    {
        if (DVSTraderAccountData::deleted != nullptr)
            DVSTraderAccountData::deleted->push_back("futures " + label);
    }
};

namespace GlobalConfigHolder_test {

namespace {

using TestSupport::FixturePath;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Has static storage, so it is constructed before any test body runs and destroyed after the last
// one; tests that read or write XML need no set-up of their own.
const XMLLibraryScope g_xmlLibrary;

// Any type with market and code stands for the security model's SecurityID_t.
struct SecurityId
{
    int market = 0;
    std::string code;
};

// Puts a blank before an element only once there is some text, so {"a", "b"} gives "a b" with no
// blank at either end, and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& s : list)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

TEST(GlobalConfigHolder, AFreshHolder)
{
    GlobalConfigHolder holder;
    EXPECT_EQ(holder.GetAppDir(), L".");
    EXPECT_EQ(holder.GetMMLoop(), nullptr);
    EXPECT_EQ(holder.GetSecurityPool(), nullptr);
    EXPECT_EQ(holder.GetPinyinTable(), nullptr);
    EXPECT_EQ(holder.GetUserConfig(), nullptr);
    EXPECT_EQ(holder.GetMainWidget(), nullptr);
    EXPECT_EQ(holder.GetPageWidget(0), nullptr);
    EXPECT_EQ(holder.GetKLUDate_Stock() + holder.GetKLUDate_Fur() + holder.GetTSPLUDate_Stock() +
                  holder.GetTSPLUDate_Fur(),
              0);
    EXPECT_EQ(holder.GetTradeDate(), 0);
    EXPECT_FALSE(holder.IsReha());
    EXPECT_FALSE(holder.IsLocalHost());
    EXPECT_TRUE(holder.UseExtendedQuoteLogin());
    EXPECT_TRUE(holder.GetDomainList().empty());
    EXPECT_TRUE(holder.GetStockServers().empty());

    // Both outputs start with values other than the expected ones, so the checks pass only if the
    // call overwrites them. Side 1 is valid but has nothing stored, which reads as state 0 and an
    // empty security.
    int state = -1;
    SecurityId id{9, "x"};
    holder.GetCurSecurity(1, state, id);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(id.market, 0);
    EXPECT_EQ(id.code, "");
}

// The whole name has to match after folding: "SNIFFER" is reserved, but "admin" and "admin_npc2"
// are not, though one is the start of a reserved name and the other extends it.
TEST(GlobalConfigHolder, ReservedNamesAreComparedAsChatNodes)
{
    const GlobalConfigHolder holder;
    const struct
    {
        const wchar_t* name;
        bool reserved;
    } cases[] = {
        {L"帮助", true},       {L"系统", true},      {L"管理员", true},   {L"admin_npc", true},
        {L"help_npc", true},   {L"sniffer", true},   {L"service_npc", true},
        {L"Admin_npc", true},  {L"SNIFFER", true},   {L"ｓｎｉｆｆｅｒ", true},  // case and width fold
        {L"admin_npc2", false}, {L"admin", false},   {L"", false},       {L"a@b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CodePage::WideToUTF8(c.name));
        EXPECT_EQ(holder.IsReservedName(c.name), c.reserved);
    }
}

// The tag is an underscore and the text before the first dot: "ab.cd.ef" gives "_ab", and ".lead"
// gives only "_". Without a dot there is no tag. The holder is reused, so "nodot" also has to
// clear the tag of the row before it.
TEST(GlobalConfigHolder, DomainTag)
{
    const struct
    {
        const char* domain;
        const char* tag;
    } cases[] = {{"ab.cd.ef", "_ab"}, {"nodot", ""}, {"", ""}, {".lead", "_"}};
    GlobalConfigHolder holder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        holder.SelectDomain(c.domain);
        EXPECT_EQ(holder.GetDomainTag(), c.tag);
    }
}

TEST(GlobalConfigHolder, SidesOutsideZeroAndOneChangeNothing)
{
    GlobalConfigHolder holder;
    holder.SetCurSecurity(0, 3, SecurityId{2, "600000"});
    holder.SetCurSecurity(1, 4, SecurityId{5, "IF2406"});
    // Comes after both valid sides are filled, so a write that strayed into either slot would show
    // in the reads below.
    holder.SetCurSecurity(2, 9, SecurityId{1, "000001"});
    // Marker values: a read for a side out of range has to leave the caller's variables as they
    // were, not reset them.
    int state = -7;
    SecurityId id{42, "untouched"};
    holder.GetCurSecurity(2, state, id);
    EXPECT_EQ(state, -7);
    EXPECT_EQ(id.code, "untouched");
    holder.GetCurSecurity(0, state, id);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(id.market, 2);
    EXPECT_EQ(id.code, "600000");
    holder.GetCurSecurity(1, state, id);
    EXPECT_EQ(id.code, "IF2406");

    // Only a distinct non-null address is needed, because the test just compares the pointer; no
    // real widget has to be built.
    auto* page = reinterpret_cast<DVKBGhost*>(&holder);
    holder.SetPageWidget(5, page);
    holder.SetPageWidget(-1, page);
    EXPECT_EQ(holder.GetPageWidget(0), nullptr);
    EXPECT_EQ(holder.GetPageWidget(1), nullptr);
    holder.SetPageWidget(1, page);
    EXPECT_EQ(holder.GetPageWidget(1), page);
    EXPECT_EQ(holder.GetPageWidget(2), nullptr);
}

TEST(GlobalConfigHolder, LoadsServersAndDomainsFromTheConfigurationFile)
{
    GlobalConfigHolder holder;
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(FixturePath("config/drovane.cf"))));
    std::ostringstream shown;
    shown << "stock servers:   " << joined(holder.GetStockServers()) << "\n"
          << "futures servers: " << joined(holder.GetFurServers()) << "\n"
          << "domains:         " << joined(holder.GetDomainList()) << "\n"
          << "chat domain:     " << holder.GetDomain() << "\n";
    std::cout << shown.str();
    EXPECT_EQ(shown.str(), "stock servers:   192.0.2.10 198.51.100.7\n"
                           "futures servers: 203.0.113.5 203.0.113.6\n"
                           "domains:         drovane.example chat.drovane.example\n"
                           "chat domain:     drovane.example\n");
    // The domain's first label, "drovane", gives the tag, so loading a file selects the chat
    // domain with the same effect as SelectDomain.
    EXPECT_EQ(holder.GetDomainTag(), "_drovane");
}

// The chat's CA file: under the application folder unless absolute, empty
// when the file names none.
TEST(GlobalConfigHolder, TheTlsCaFileIsFoundUnderTheApplicationFolder)
{
    TempDir dir;
    WriteFile(dir.file("relative.cf"), "tls_ca_file = certs/ca.pem\n");
    WriteFile(dir.file("absolute.cf"), "tls_ca_file = /etc/drovane/ca.pem\n");
    WriteFile(dir.file("none.cf"), "stock_servers = 192.0.2.1\n");
    // One holder loads all three files in turn, so the last case also shows that a file without
    // the entry clears the path left by the load before it.
    GlobalConfigHolder holder;
    holder.SetAppDir(CodePage::UTF8ToWide("/opt/drovane"));
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(dir.file("relative.cf"))));
    EXPECT_EQ(holder.GetTlsCaFile(), "/opt/drovane/certs/ca.pem");
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(dir.file("absolute.cf"))));
    EXPECT_EQ(holder.GetTlsCaFile(), "/etc/drovane/ca.pem");
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(dir.file("none.cf"))));
    EXPECT_EQ(holder.GetTlsCaFile(), "");
}

TEST(GlobalConfigHolder, AConfigurationThatFailsKeepsTheLists)
{
    TempDir dir;
    // Here and in the next file a valid stock_servers line follows the error. If a load carried on
    // past the error, "x" would replace the servers checked below.
    WriteFile(dir.file("twice.cf"), "'define A 1\n'define A 2\nstock_servers = x\n");
    WriteFile(dir.file("noinclude.cf"), "'include \"missing.cf\"\nstock_servers = x\n");
    WriteFile(dir.file("nodomains.cf"), "stock_servers = 192.0.2.1\n");
    // Four ways to fail: no such file, a folder in place of a file, a name defined twice, and an
    // include that cannot be found.
    const std::string failing[] = {dir.file("absent.cf"), dir.path(), dir.file("twice.cf"), dir.file("noinclude.cf")};

    GlobalConfigHolder holder;
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(FixturePath("config/drovane.cf"))));
    for (const std::string& path : failing) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(holder.LoadConfigFile(CodePage::UTF8ToWide(path)));
        EXPECT_EQ(joined(holder.GetStockServers()), "192.0.2.10 198.51.100.7");
        EXPECT_EQ(holder.GetDomain(), "drovane.example");
    }
    // A file without an entry gives an empty list, and no chat domain.
    ASSERT_TRUE(holder.LoadConfigFile(CodePage::UTF8ToWide(dir.file("nodomains.cf"))));
    EXPECT_EQ(joined(holder.GetStockServers()), "192.0.2.1");
    EXPECT_TRUE(holder.GetFurServers().empty());
    EXPECT_TRUE(holder.GetDomainList().empty());
    EXPECT_EQ(holder.GetDomain(), "");
}

TEST(GlobalConfigHolder, AccountKeysAreTheHashOfTheJoinedTexts)
{
    EXPECT_EQ(GlobalConfigHolder::AccountTextHash(""), 0u);
    // For a single byte the hash is the byte plus 0x9E3779B9: 0x61 + 0x9E3779B9 = 0x9E377A1A.
    EXPECT_EQ(GlobalConfigHolder::AccountTextHash("a"), 0x9E377A1Au);
    EXPECT_EQ(GlobalConfigHolder::AccountTextHash("a:b"), 0xFB5178F0u);
    // The parts are joined with a colon before hashing, so this has to equal the hash of "a:b"
    // above.
    EXPECT_EQ(GlobalConfigHolder::STraderAccountID("a", "b"), 0xFB5178F0u);
    EXPECT_EQ(GlobalConfigHolder::FTraderAccountID("a", "b", "c"), GlobalConfigHolder::AccountTextHash("a:b:c"));
    // Bytes above 0x7F count as negative.
    EXPECT_EQ(GlobalConfigHolder::AccountTextHash("\xB0"), static_cast<uint32_t>(-0x50) + 0x9E3779B9u);
}

TEST(GlobalConfigHolder, EveryLoginHasItsOwnAccountData)
{
    std::vector<std::string> deleted;
    DVSTraderAccountData::deleted = &deleted;
    {
        GlobalConfigHolder holder;
        // Until the connectors' library enables it, nothing is created.
        EXPECT_EQ(holder.GetSTraderAccount("s", "1"), GlobalConfigHolder::STraderAccountID("s", "1"));
        // The key is computed from the texts alone, so getting one back does not prove that an
        // account object exists.
        EXPECT_EQ(holder.FindSTraderAccount("s", "1"), nullptr);

        holder.StockAccounts().EnableCreation();
        holder.FuturesAccounts().EnableCreation();
        // Finding never creates, even with creation enabled; only the Get call below adds the
        // entry, and repeating it returns the same key without adding a second.
        EXPECT_EQ(holder.FindSTraderAccount("10.0.0.1", "1001"), nullptr);
        const uint32_t key = holder.GetSTraderAccount("10.0.0.1", "1001");
        EXPECT_EQ(holder.GetSTraderAccount("10.0.0.1", "1001"), key);
        EXPECT_EQ(holder.StockAccounts().Size(), 1u);
        DVSTraderAccountData* data = holder.FindSTraderAccount("10.0.0.1", "1001");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(holder.GetSTraderAccountData(key), data);
        data->label = "one";

        // "a:" + "b" and "a" + ":b" join to one text and so one key: two
        // logins, two objects, and the key alone names neither.
        const uint32_t k1 = holder.GetSTraderAccount("a:", "b");
        const uint32_t k2 = holder.GetSTraderAccount("a", ":b");
        EXPECT_EQ(k1, k2);
        DVSTraderAccountData* first = holder.FindSTraderAccount("a:", "b");
        DVSTraderAccountData* second = holder.FindSTraderAccount("a", ":b");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first, second);
        first->label = "two";
        second->label = "three";
        // A key shared by two logins gives null rather than either object, so a caller cannot be
        // handed another login's data. Looking up by the texts still tells them apart.
        EXPECT_EQ(holder.GetSTraderAccountData(k1), nullptr);

        const uint32_t fkey = holder.GetFTraderAccount("broker", "investor", "front");
        DVFTraderAccountData* fdata = holder.FindFTraderAccount("broker", "investor", "front");
        ASSERT_NE(fdata, nullptr);
        EXPECT_EQ(holder.GetFTraderAccountData(fkey), fdata);
        EXPECT_EQ(holder.GetFTraderAccountData(fkey + 1), nullptr);
        fdata->label = "f";
    }
    // The stock accounts go first, then the futures accounts.
    ASSERT_EQ(deleted.size(), 4u);
    // The order among the stock accounts is left open. rfind with position 0 can match only at the
    // start, so it serves as a prefix test.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(deleted[i].rfind("stock ", 0), 0u) << deleted[i];
    EXPECT_EQ(deleted[3], "futures f");
    // The vector is local to this test, and the static pointer would otherwise outlive it.
    DVSTraderAccountData::deleted = nullptr;
}

// The texts are read in the order of the columns. The first one that is not a number ends the
// reading, so the dates after it stay 0, while an empty text leaves only its own date at 0.
TEST(GlobalConfigHolder, LastUpdateDatesFromTheUserConfiguration)
{
    const struct
    {
        const char* name;
        const wchar_t* values[4];  // KLUDate_Stock, KLUDate_Fur, TSPLUDate_Stock, TSPLUDate_Fur
        int expected[4];
    } cases[] = {
        {"all valid", {L"20240105", L"20240104", L"20240103", L"20240102"}, {20240105, 20240104, 20240103, 20240102}},
        {"a bad first text stops everything", {L"x12", L"20240104", L"20240103", L"20240102"}, {0, 0, 0, 0}},
        {"an empty text is skipped", {L"", L"20090612", L"20240103", L"20240102"}, {0, 20090612, 20240103, 20240102}},
        {"a bad third text keeps the first two", {L"1", L"2", L"3a", L"4"}, {1, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfig config;
        config.SetValue(AppPathConstants::KLUDateStockKey, c.values[0]);
        config.SetValue(AppPathConstants::KLUDateFurKey, c.values[1]);
        config.SetValue(AppPathConstants::TSPLUDateStockKey, c.values[2]);
        config.SetValue(AppPathConstants::TSPLUDateFurKey, c.values[3]);
        GlobalConfigHolder holder;
        holder.SetKLUDate_Stock(99);  // no user configuration yet: only stored
        holder.SetUserConfig(&config);
        // Where the first text is bad or empty the stock date is expected to be 0, not the 99 set
        // above, so this call has to clear the old dates before it reads.
        holder.InitLastUpdateDates();
        EXPECT_EQ(holder.GetKLUDate_Stock(), c.expected[0]);
        EXPECT_EQ(holder.GetKLUDate_Fur(), c.expected[1]);
        EXPECT_EQ(holder.GetTSPLUDate_Stock(), c.expected[2]);
        EXPECT_EQ(holder.GetTSPLUDate_Fur(), c.expected[3]);
    }
}

TEST(GlobalConfigHolder, ADateSetterSavesTheUserFile)
{
    TempDir dir;
    GlobalConfigHolder holder;
    // The date setters save the user file under this folder, so it has to be set before the first
    // of them is called.
    holder.SetAppDir(CodePage::UTF8ToWide(dir.path()));
    UserConfig config;
    config.SetValue(L"User", L"alice");
    holder.SetUserConfig(&config);
    holder.SetKLUDate_Stock(20090612);
    holder.SetTSPLUDate_Fur(-1);  // kept as the unsigned text it always was
    EXPECT_EQ(holder.GetKLUDate_Stock(), 20090612);

    // A second object loaded from the folder shows what reached the disk. The "User" entry has to
    // be there too: a setter saves the whole configuration, not just its date.
    UserConfig saved;
    saved.Load(CodePage::UTF8ToWide(dir.path()));
    EXPECT_EQ(saved.GetValue(L"KLUDate_Stock"), L"20090612");
    EXPECT_EQ(saved.GetValue(L"TSPLUDate_Fur"), L"4294967295");
    EXPECT_EQ(saved.GetValue(L"User"), L"alice");
    GlobalConfigHolder again;
    again.SetUserConfig(&saved);
    again.InitLastUpdateDates();
    // 4294967295 is too large for a signed 32-bit integer, so the text has to be read as unsigned
    // and then converted, which brings back -1.
    EXPECT_EQ(again.GetTSPLUDate_Fur(), -1);
}

TEST(GlobalConfigHolder, TheProgramsHolderGivesTheUserFileItsFolder)
{
    TempDir dir;
    // This holder is shared by the whole program, so its folder is put back at the end. The checks
    // in between are EXPECTs, which carry on after a failure and so still reach that line.
    const std::wstring before = g_GlobalConfig.GetAppDir();
    g_GlobalConfig.SetAppDir(CodePage::UTF8ToWide(dir.path()));
    UserConfig config;
    config.SetValue(L"AutoFillK", L"1");
    // Save and Load are called without a folder here and have to take it from the program-wide
    // holder.
    EXPECT_TRUE(config.Save());
    EXPECT_NE(ReadFile(dir.file("user.xml")).find("<AutoFillK>1</AutoFillK>"), std::string::npos);
    UserConfig loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Values(), config.Values());
    g_GlobalConfig.SetAppDir(before);
    EXPECT_EQ(&g_GlobalConfig, &ProgramStatics::GlobalConfig());
}

TEST(GlobalConfigHolder, TimeZonesGoThroughTheRegisteredDatabase)
{
    // Answers with non-zero values only after Load, and for London only for market 16, so the
    // results show whether the holder passed on both the Load call and the market number.
    class FakeZones final : public MarketTimeZones
    {
    public:
        explicit FakeZones(bool* destroyed) : m_destroyed(destroyed) {}
        ~FakeZones() override { *m_destroyed = true; }
        bool Load() override { return m_loaded = true; }
        int LondonDST(int market) const override { return m_loaded && market == 16 ? 8 : 0; }
        bool NewYorkDST() const override { return m_loaded; }

    private:
        // Points to a flag in the test, since the object itself is gone by the time its
        // destruction is checked.
        bool* m_destroyed;
        bool m_loaded = false;
    };
    bool destroyed = false;
    {
        GlobalConfigHolder holder;
        EXPECT_FALSE(holder.LoadTimeZones());
        EXPECT_EQ(holder.IsLondonDST(16), 0);
        EXPECT_FALSE(holder.IsNewYorkDST());
        holder.SetTimeZoneDB(std::make_unique<FakeZones>(&destroyed));
        // Registering a database does not load it; the answers stay at zero until LoadTimeZones is
        // called.
        EXPECT_EQ(holder.IsLondonDST(16), 0);
        EXPECT_TRUE(holder.LoadTimeZones());
        EXPECT_EQ(holder.IsLondonDST(16), 8);
        EXPECT_TRUE(holder.IsNewYorkDST());
        EXPECT_EQ(holder.IsLondonDST(1), 0);
    }
    // The holder owns the database it was given, so the end of the block above destroys both.
    EXPECT_TRUE(destroyed);
}

// Quote connections copy the lists and current values on their threads while
// the GUI side replaces them: every copy is one whole value.
TEST(GlobalConfigHolder, SharedValuesReadWholeWhileAnotherThreadWrites)
{
    GlobalConfigHolder holder;
    // The lists differ in length and in every entry, so a mixture of the two equals neither.
    const std::vector<std::string> listA = {"192.0.2.1", "192.0.2.2"};
    const std::vector<std::string> listB = {"198.51.100.1"};
    // Stored before the writer starts, because the reader counts anything but the two known values
    // as torn, and that includes a holder still empty.
    holder.SetStockServers(listA);
    holder.SetCurSecurity(0, 1, SecurityId{1, "000001"});
    holder.SetCurStockServer("192.0.2.1");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Odd rounds write the first set of values and even rounds the second. Each setter is a
        // separate step, so the reader may see a new list beside an old security; it checks each
        // value only in itself.
        for (int i = 0; !stop.load(); ++i) {
            holder.SetStockServers(i % 2 ? listA : listB);
            holder.SetCurSecurity(0, i % 2 ? 1 : 2, i % 2 ? SecurityId{1, "000001"} : SecurityId{2, "600000"});
            holder.SetCurStockServer(i % 2 ? "192.0.2.1" : "198.51.100.1");
            holder.SetTradeDate(i);
        }
    });
    // Failures are counted and checked after the join. An ASSERT in the loop could leave the test
    // while the thread is still joinable, and destroying such a std::thread ends the program.
    int torn = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto servers = holder.GetStockServers();
        torn += !(servers == listA || servers == listB);
        int state = 0;
        SecurityId id;
        holder.GetCurSecurity(0, state, id);
        torn += !((state == 1 && id.market == 1 && id.code == "000001") ||
                  (state == 2 && id.market == 2 && id.code == "600000"));
        const std::string current = holder.GetCurStockServer();
        torn += !(current == "192.0.2.1" || current == "198.51.100.1");
        // The result is not needed; the call only makes a read of the date overlap with the
        // writer's SetTradeDate.
        holder.GetTradeDate();
    }
    // Has to come before the join, since the writer loops until it sees this flag.
    stop.store(true);
    writer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace

} // namespace GlobalConfigHolder_test
