#pragma once
// The module around the connection object: the lock count that tells the
// host whether the library may go, the one class of the module with its
// cached class factory, and the registration of the class. The four exported
// functions of libDVSheet.so call these.
//
// Threads: GetClassObject and the lock count from any thread (the factory is
// made once, under the module's lock); the objects it makes belong to the
// application thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "SheetComponent.h"

class CAddInModule final
{
public:
    static CAddInModule& Instance();

    void Lock() { ++m_lockCount; }
    void Unlock() { --m_lockCount; }
    std::int32_t LockCount() const { return m_lockCount.load(); }

    // The factory of the class classId asked for interface id, into *out
    // (nullptr first): RESULT_NULL_POINTER without out,
    // RESULT_CLASS_NOT_AVAILABLE for another class id.
    sheetapp::ResultCode GetClassObject(const char* classId, sheetapp::InterfaceId id, void** out);
    // RESULT_OK when no object or server lock holds the module, else RESULT_FALSE.
    sheetapp::ResultCode CanUnloadNow() const;

    // Writes or removes the class's keys and its type library in the
    // classes file (the platform's by default), "%MODULE%" being modulePath.
    sheetapp::ResultCode RegisterServer(const std::string& classesFile, const std::string& modulePath,
                                        std::string* error);
    sheetapp::ResultCode UnregisterServer(const std::string& classesFile, std::string* error);

    // The absolute path of the file this code was loaded from.
    static std::string ModulePath();

    // The factory made so far, or null (tests compare what threads got).
    sheetapp::ClassFactory* TEST_Factory();

private:
    CAddInModule() = default;
    ~CAddInModule();
    CAddInModule(const CAddInModule&) = delete;
    CAddInModule& operator=(const CAddInModule&) = delete;

    std::atomic<std::int32_t> m_lockCount{0};
    std::mutex m_objectMap;
    sheetapp::ClassFactory* m_factory = nullptr;   // guarded by m_objectMap; the map's own reference
};
