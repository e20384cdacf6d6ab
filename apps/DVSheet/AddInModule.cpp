/*
 * Gives a host the add-in's single class factory and tells it when the library may be unloaded.
 * GetClassObject makes the factory on the first request and keeps it; the factory's CreateInstance
 * then makes the connection objects. Factory references beyond the cached one, server locks and
 * living CConnect objects all feed one lock count, which CanUnloadNow reads.
 */
#include "AddInModule.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>

#include "AddInRegistration.h"
#include "Connect.h"
#include "DVSheetIds.h"

using namespace sheetapp;

namespace {

// The cached factory: the module's map holds one reference; every further
// one (a host holding the factory) locks the module, as a server lock does.
class ConnectFactory final : public ClassFactory
{
public:
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<ClassFactory>(this, id, out, {InterfaceId::ClassFactory});
    }
    std::uint32_t AddRef() override
    {
        // The first reference is the cache's own and takes no lock. A host's query makes it 2 and
        // locks the module once; 3 or more add nothing, and Release unlocks on the way back to 1.
        const std::uint32_t now = ++m_refs;
        if (now == 2)
            CAddInModule::Instance().Lock();
        return now;
    }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_refs;
        if (left == 1)
            CAddInModule::Instance().Unlock();
        if (left == 0)
            delete this;
        return left;
    }
    ResultCode CreateInstance(Unknown* outer, InterfaceId id, void** out) override
    {
        if (!out)
            return RESULT_NULL_POINTER;
        *out = nullptr;
        if (outer)
            return RESULT_NO_AGGREGATION;
        CConnect* made = new (std::nothrow) CConnect;
        if (!made)
            return RESULT_FAIL;
        // Holds the new object during the query; after a successful one, Release leaves just the
        // caller's reference.
        made->AddRef();
        const ResultCode rc = made->QueryInterface(id, out);
        made->Release();   // deletes it when the query failed
        return rc;
    }
    ResultCode LockServer(bool lock) override
    {
        if (lock)
            CAddInModule::Instance().Lock();
        else
            CAddInModule::Instance().Unlock();
        return RESULT_OK;
    }

private:
    std::atomic<std::uint32_t> m_refs{0};
};

} // namespace

CAddInModule& CAddInModule::Instance()
{
    static CAddInModule module;
    return module;
}

CAddInModule::~CAddInModule()
{
    // The library goes: the map's reference with it.
    if (m_factory)
        m_factory->Release();
}

ResultCode CAddInModule::GetClassObject(const char* classId, InterfaceId id, void** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!classId || std::strcmp(classId, DVSheetIds::CONNECT_CLASS_ID) != 0)
        return RESULT_CLASS_NOT_AVAILABLE;
    ClassFactory* factory = nullptr;
    {
        // Held over both the test and the creation, so two threads asking at once get the same
        // factory.
        std::lock_guard<std::mutex> lock(m_objectMap);
        if (!m_factory) {
            m_factory = new (std::nothrow) ConnectFactory;
            if (!m_factory)
                return RESULT_FAIL;
            m_factory->AddRef();
        }
        factory = m_factory;
    }
    // Runs outside the mutex; the cached reference keeps the factory alive.
    const ResultCode rc = factory->QueryInterface(id, out);
    if (Succeeded(rc) && !*out)
        return RESULT_CLASS_NOT_AVAILABLE;
    return rc;
}

ResultCode CAddInModule::CanUnloadNow() const
{
    return m_lockCount.load() == 0 ? RESULT_OK : RESULT_FALSE;
}

ClassFactory* CAddInModule::TEST_Factory()
{
    std::lock_guard<std::mutex> lock(m_objectMap);
    return m_factory;
}

std::string CAddInModule::ModulePath()
{
    // Static, so that its address lies in this library's image and dladdr names this file, not the
    // host program.
    static const char anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    // Resolves links and relative parts; when that fails the loader's own name is returned, which
    // can be relative.
    if (!realpath(info.dli_fname, resolved))
        return info.dli_fname;
    return resolved;
}

ResultCode CAddInModule::RegisterServer(const std::string& classesFile, const std::string& modulePath,
                                        std::string* error)
{
    return AddInRegistration::Register(classesFile, modulePath, error);
}

ResultCode CAddInModule::UnregisterServer(const std::string& classesFile, std::string* error)
{
    return AddInRegistration::Unregister(classesFile, error);
}
