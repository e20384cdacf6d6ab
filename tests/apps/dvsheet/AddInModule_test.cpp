/*
 * Checks three things: that the add-in's module gives out its class factory, that the factory
 * makes connections, and that registration writes a key table the host's ClassRegistry can read
 * back. The module is one instance for the whole process, so the tests that use it must give back
 * the references and locks they take; CanUnloadNow answering RESULT_OK is their proof that nothing
 * is still held. The registration tests work on a classes file in a temporary folder, read it
 * again through a new ClassRegistry and compare its rows as text with one golden table.
 */
#include "AddInModule.h"

#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AddInRegistration.h"
#include "Connect.h"
#include "DVSheetIds.h"
#include "SheetAddin.h"
#include "SheetClassRegistry.h"
#include "SheetModel.h"

namespace AddInModule_test {
namespace {

using namespace sheetapp;
using Row = ClassRegistry::Row;

constexpr const char* CLASS_ID = DVSheetIds::CONNECT_CLASS_ID;

// GetClassObject hands over a counted reference and Adopt takes it without adding another, so
// dropping the Ref gives the module its count back. On failure raw stays null and the Ref is
// empty, which callers can test.
Ref<ClassFactory> factory()
{
    void* raw = nullptr;
    EXPECT_EQ(CAddInModule::Instance().GetClassObject(CLASS_ID, InterfaceId::ClassFactory, &raw), RESULT_OK);
    return Ref<ClassFactory>::Adopt(static_cast<ClassFactory*>(raw));
}

TEST(AddInModuleClassObject, RefusesWhatItCannotGive)
{
    // A non-null marker: the refusals below must overwrite it with null, which a pointer that
    // started as null could not show.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CAddInModule::Instance().GetClassObject(CLASS_ID, InterfaceId::ClassFactory, nullptr),
              RESULT_NULL_POINTER);
    const struct {
        const char* classId;
        InterfaceId id;
        ResultCode expected;
    } rows[] = {
        {"{00000000-0000-0000-0000-000000000000}", InterfaceId::ClassFactory, RESULT_CLASS_NOT_AVAILABLE},
        {"{79fcae4a-c173-4e08-a30a-4775b4c9a94a}", InterfaceId::ClassFactory, RESULT_CLASS_NOT_AVAILABLE},
        {"", InterfaceId::ClassFactory, RESULT_CLASS_NOT_AVAILABLE},
        {nullptr, InterfaceId::ClassFactory, RESULT_CLASS_NOT_AVAILABLE},
        {CLASS_ID, InterfaceId::Application, RESULT_NO_INTERFACE},
    };
    // The marker is set again for each row, as the row before has left null in it. SCOPED_TRACE
    // gets a text in place of the null class id.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.classId ? row.classId : "(null)");
        out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CAddInModule::Instance().GetClassObject(row.classId, row.id, &out), row.expected);
        EXPECT_EQ(out, nullptr);
    }
    // None of the refused requests may leave a reference behind.
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);
}

TEST(AddInModuleClassObject, OneFactoryForEightThreadsAtOnce)
{
    // Sized before the threads start, so each thread writes an element of its own and needs no
    // lock. The codes start as RESULT_FAIL, so a call that stored nothing would show.
    std::vector<void*> got(8, nullptr);
    std::vector<ResultCode> codes(8, RESULT_FAIL);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            codes[i] = CAddInModule::Instance().GetClassObject(CLASS_ID, InterfaceId::ClassFactory, &got[i]);
        });
    // The results may be read only after the joins.
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(codes[i], RESULT_OK);
        EXPECT_EQ(got[i], got[0]);
    }
    EXPECT_EQ(got[0], CAddInModule::Instance().TEST_Factory());
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_FALSE);   // held by the callers
    // Eight successful calls gave eight references to the one factory, so it takes eight releases
    // before the module reports that it can go.
    for (void* f : got)
        static_cast<ClassFactory*>(f)->Release();
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);
    // The callers' releases must not have destroyed the cached factory: a new request gives the
    // same address.
    EXPECT_EQ(factory().get(), got[0]);   // still the cached one
}

TEST(AddInModuleFactory, CreatesConnectionsAndCountsTheModuleLocks)
{
    auto made = factory();
    ASSERT_TRUE(made);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(made->CreateInstance(nullptr, InterfaceId::AddinConnection, nullptr), RESULT_NULL_POINTER);
    // An outer object: no aggregation, nothing made.
    auto outer = CreateApplication();
    EXPECT_EQ(made->CreateInstance(outer.get(), InterfaceId::AddinConnection, &out), RESULT_NO_AGGREGATION);
    EXPECT_EQ(out, nullptr);
    // An interface the object does not have: it goes again at once.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(made->CreateInstance(nullptr, InterfaceId::Workbook, &out), RESULT_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    // With the factory reference dropped, a count left by either failed creation would be the only
    // thing to keep CanUnloadNow from RESULT_OK.
    made = nullptr;
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);

    // The host holds the object: the module stays.
    ASSERT_EQ(factory()->CreateInstance(nullptr, InterfaceId::AddinConnection, &out), RESULT_OK);
    // The factory used for the creation was a temporary and is already released, so the
    // RESULT_FALSE below comes from the connection alone.
    auto connection = Ref<AddinConnection>::Adopt(static_cast<AddinConnection*>(out));
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_FALSE);
    for (InterfaceId id : {InterfaceId::Unknown, InterfaceId::Dispatch, InterfaceId::AddinConnection}) {
        void* again = nullptr;
        EXPECT_EQ(connection->QueryInterface(id, &again), RESULT_OK);
        EXPECT_EQ(again, static_cast<void*>(connection.get()));
        // Each successful QueryInterface added a reference. Giving it back here leaves the one the
        // Ref adopted, so that clearing the Ref below really is the final release.
        connection->Release();
    }
    auto* connect = static_cast<CConnect*>(connection.get());
    EXPECT_EQ(connect->GetTypeInfoCount(), 0U);
    EXPECT_EQ(connect->GetTypeInfo(), RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(connect->GetIDsOfNames(), RESULT_NOT_IMPLEMENTED);
    connection = nullptr;   // the final release
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);

    // A server lock alone keeps it too.
    EXPECT_EQ(factory()->LockServer(true), RESULT_OK);
    // The lock and its undoing go through separate short-lived factory references, so the lock has
    // to outlast the reference it was made through.
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_FALSE);
    EXPECT_EQ(factory()->LockServer(false), RESULT_OK);
    EXPECT_EQ(CAddInModule::Instance().CanUnloadNow(), RESULT_OK);
}

// The key table the registration leaves, path /opt/dv/lib/libDVSheet.so.
std::vector<Row> golden()
{
    const std::string cls = std::string("CLSID\\") + CLASS_ID;
    const std::string lib = std::string("TypeLib\\") + DVSheetIds::TYPE_LIBRARY_ID;
    // The order counts, as the rows are compared in sequence: subkeys follow their parent before
    // the next sibling, so "DV_Sheet.Connect\CLSID" comes before "DV_Sheet.Connect.1", unlike in a
    // plain string sort. A key without values has one row with hasValue false; a key with several
    // values has one row for each, such as InprocServer32 with its default value and
    // ThreadingModel.
    return {
        {"CLSID", "", false, ""},
        {cls, "", true, "Connect Class"},
        {cls + "\\InprocServer32", "", true, "/opt/dv/lib/libDVSheet.so"},
        {cls + "\\InprocServer32", "ThreadingModel", true, "Apartment"},
        {cls + "\\ProgID", "", true, "DV_Sheet.Connect.1"},
        {cls + "\\Programmable", "", false, ""},
        {cls + "\\TypeLib", "", true, DVSheetIds::TYPE_LIBRARY_ID},
        {cls + "\\VersionIndependentProgID", "", true, "DV_Sheet.Connect"},
        {"DV_Sheet.Connect", "", true, "Connect Class"},
        {"DV_Sheet.Connect\\CLSID", "", true, CLASS_ID},
        {"DV_Sheet.Connect\\CurVer", "", true, "DV_Sheet.Connect.1"},
        {"DV_Sheet.Connect.1", "", true, "Connect Class"},
        {"DV_Sheet.Connect.1\\CLSID", "", true, CLASS_ID},
        {"TypeLib", "", false, ""},
        {lib, "", false, ""},
        {lib + "\\1.0", "", true, "DV_Sheet 1.0 Type Library"},
        {lib + "\\1.0\\0", "", false, ""},
        {lib + "\\1.0\\0\\linux64", "", true, "/opt/dv/lib/libDVSheet.so"},
        {lib + "\\1.0\\FLAGS", "", true, "0"},
        {lib + "\\1.0\\HELPDIR", "", true, "/opt/dv/lib"},
    };
}

// Loads the file into a new ClassRegistry, so the rows are what was saved and not what some object
// still has in memory.
std::vector<Row> rowsOf(const std::string& file)
{
    ClassRegistry classes(file);
    std::string error;
    EXPECT_TRUE(classes.Load(&error)) << error;
    return classes.Rows();
}

// One line a row, so a failed comparison shows the differing keys. "(none)" keeps a key without a
// value apart from one whose value is empty text: {"CLSID", "", false, ""} gives "CLSID |  |
// (none)".
std::string printed(const std::vector<Row>& rows)
{
    std::string text;
    for (const Row& r : rows)
        text += r.key + " | " + r.name + " | " + (r.hasValue ? r.value : "(none)") + "\n";
    return text;
}

// Each test gets a new fixture object and with it an empty folder, so the classes file does not
// exist until a test writes it; the folder is removed with the fixture.
class AddInModuleRegistration : public ::testing::Test
{
protected:
    std::string file() const { return m_dir.filePath(QStringLiteral("classes.ini")).toStdString(); }
    QTemporaryDir m_dir;
    std::string m_error;
};

TEST_F(AddInModuleRegistration, TwiceLeavesTheKeyTableAndUnregisteringOnlyTheClassesKey)
{
    const std::string path = "/opt/dv/lib/libDVSheet.so";
    ASSERT_EQ(AddInRegistration::Register(file(), path, &m_error), RESULT_OK) << m_error;
    ASSERT_EQ(AddInRegistration::Register(file(), path, &m_error), RESULT_OK) << m_error;
    EXPECT_EQ(printed(rowsOf(file())), printed(golden()));

    // The host finds the library by either ProgID.
    ClassRegistry classes(file());
    ASSERT_TRUE(classes.Load(&m_error));
    for (const char* progId : {DVSheetIds::PROG_ID, DVSheetIds::VERSION_INDEPENDENT_PROG_ID}) {
        std::string classId, library;
        EXPECT_TRUE(classes.FindInprocServer(progId, &classId, &library, &m_error)) << m_error;
        EXPECT_EQ(classId, CLASS_ID);
        EXPECT_EQ(library, path);
    }

    // Our class, both ProgIDs and the type library go, while the shared "CLSID" root stays. The
    // second call finds nothing of ours and must still succeed with the same result.
    ASSERT_EQ(AddInRegistration::Unregister(file(), &m_error), RESULT_OK) << m_error;
    EXPECT_EQ(printed(rowsOf(file())), printed({{"CLSID", "", false, ""}}));
    ASSERT_EQ(AddInRegistration::Unregister(file(), &m_error), RESULT_OK) << m_error;
    EXPECT_EQ(printed(rowsOf(file())), printed({{"CLSID", "", false, ""}}));
}

TEST_F(AddInModuleRegistration, OtherClassesAndStaleKeysOfOurs)
{
    // Another class and a stale key below ours that re-registration removes.
    ClassRegistry classes(file());
    const std::string ours = std::string("CLSID\\") + CLASS_ID;
    ASSERT_TRUE(classes.SetValue("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "", "/x/liby.so"));
    ASSERT_TRUE(classes.SetValue("Other.Thing", "", "Other"));
    // Neither this subkey nor the value "Odd" below is in the golden table, so registering has to
    // clear what lies under our class key; overwriting its own values would leave both.
    ASSERT_TRUE(classes.SetValue(ours + "\\Stale", "", "left from an old version"));
    ASSERT_TRUE(classes.SetValue(ours + "\\Programmable", "Odd", "1"));
    // Register is given the file's path and not this object, so the prepared keys must be on disk
    // first.
    ASSERT_TRUE(classes.Save(&m_error)) << m_error;

    ASSERT_EQ(AddInRegistration::Register(file(), "/opt/dv/lib/libDVSheet.so", &m_error), RESULT_OK) << m_error;
    std::vector<Row> expected = golden();
    // The other class was set only through its InprocServer32 subkey; its parent key came with it
    // and shows as a row without a value.
    expected.insert(expected.begin() + 1, {"CLSID\\{11111111-2222-3333-4444-555555555555}", "", false, ""});
    expected.insert(expected.begin() + 2,
                    {"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "", true, "/x/liby.so"});
    // The two rows inserted above moved "TypeLib" from index 13 to 15, so this puts "Other.Thing"
    // between our ProgIDs and "TypeLib".
    expected.insert(expected.begin() + 15, {"Other.Thing", "", true, "Other"});
    EXPECT_EQ(printed(rowsOf(file())), printed(expected));

    ASSERT_EQ(AddInRegistration::Unregister(file(), &m_error), RESULT_OK) << m_error;
    EXPECT_EQ(printed(rowsOf(file())),
              printed({{"CLSID", "", false, ""},
                       {"CLSID\\{11111111-2222-3333-4444-555555555555}", "", false, ""},
                       {"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "", true, "/x/liby.so"},
                       {"Other.Thing", "", true, "Other"}}));
}

TEST_F(AddInModuleRegistration, BadPathsAndFilesAreRefusedAndTouchNothing)
{
    const struct {
        const char* path;
        ResultCode expected;
    } rows[] = {
        {"", RESULT_BAD_VALUE},
        {"libDVSheet.so", RESULT_BAD_VALUE},
        {"../lib/libDVSheet.so", RESULT_BAD_VALUE},
        {"/opt/dv/lib\n/libDVSheet.so", RESULT_BAD_VALUE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(AddInRegistration::Register(file(), row.path, &m_error), row.expected);
        EXPECT_FALSE(m_error.empty());
        // Cleared so that the next row's check needs a message of its own. The file must still be
        // absent after each row: a bad path is refused before anything is written.
        m_error.clear();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file())));
    }
    // A classes file that cannot be read, and one whose entries break the rules.
    QFile damaged(QString::fromStdString(file()));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // "@Invalid()" is how QSettings stores a QVariant without a value. The message expected below
    // is about the named entry, "Name".
    damaged.write("[CLSID]\n%40=@Invalid()\nName=@Invalid()\n");
    damaged.close();
    EXPECT_EQ(AddInRegistration::Register(file(), "/opt/dv/lib/libDVSheet.so", &m_error), RESULT_IO_ERROR);
    EXPECT_NE(m_error.find("a named value without text"), std::string::npos) << m_error;
    EXPECT_EQ(AddInRegistration::Unregister(file(), &m_error), RESULT_IO_ERROR);
    // Both refused calls must leave the damaged file byte for byte as it was.
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("[CLSID]\n%40=@Invalid()\nName=@Invalid()\n"));
}

TEST(AddInModuleClassRegistry, LooksUpOnlyWhatIsThere)
{
    ClassRegistry classes("/nonexistent/classes.ini");
    std::string error, classId, library;
    ASSERT_TRUE(classes.Load(&error));   // missing: empty
    const struct {
        const char* progId;
        const char* why;
    } rows[] = {
        {"Missing.Thing", "no class registered"},
        {"Half.Thing", "has no library"},
        {"Bad\\Id", "is not a ProgID"},
        {"", "is not a ProgID"},
    };
    // "Half.Thing" leads to class {1}, whose key exists without an InprocServer32, so its lookup
    // gets past the ProgID and fails at the library; "Missing.Thing" already fails at the class.
    ASSERT_TRUE(classes.SetValue("Half.Thing\\CLSID", "", "{1}"));
    ASSERT_TRUE(classes.CreateKey("CLSID\\{1}"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.progId);
        EXPECT_FALSE(classes.FindInprocServer(row.progId, &classId, &library, &error));
        EXPECT_NE(error.find(row.why), std::string::npos) << error;
    }
    // Keys and names the file form cannot hold.
    for (const char* key : {"", "a\\", "\\a", "a\\\\b", "a/b", "a\tb"})
        EXPECT_FALSE(classes.CreateKey(key)) << key;
    EXPECT_FALSE(classes.SetValue("a", "b/c", "v"));
    EXPECT_FALSE(classes.SetValue("a", "@", "v"));
    EXPECT_FALSE(classes.SetValue("a", "n", "two\nlines"));
    // The refused SetValue calls above all named key "a", so a name or value must be checked
    // before its key is created.
    EXPECT_FALSE(classes.HasKey("a"));
}

} // namespace
} // namespace AddInModule_test
