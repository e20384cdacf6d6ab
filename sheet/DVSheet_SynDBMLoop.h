#pragma once
// Remembers the synchronised sheets and refreshes their local copies: each
// SYNDBMLOOP_FRESH fetches every remembered sheet again through the master
// (CDB_ASK_CONTENT) and has the worksheet side rewrite its copy
// (AIMLOOP_SYN_DB). A close of a local sheet or workbook forgets its entries,
// found by the local workbook name kept with each entry.
//
// Threads: the master posts the sheet closes to the loop's own thread; the
// application thread sends the rest synchronously. Lock order: the refresh
// mutex (one pass at a time), then the sheet's request lock, then the
// worksheet side's handler; the set mutex is taken alone, briefly, so the
// synchronise dialog may add an entry while it holds the request lock.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ClientDBRequest.h"
#include "ELThread.h"

class ClientDBSheet;

class DVSheet_SynDBMLoop final : public ELThread
{
public:
    // The master (the target of every send) and the add-in's one sheet must
    // outlive the loop.
    DVSheet_SynDBMLoop(ELThread* master, ClientDBSheet* sheet);
    ~DVSheet_SynDBMLoop() override;

    void Run() override;
    // Always true; the payload goes back to its pool.
    bool HandleMessage(ELThreadMessage& message) override;
    // One pass over the entries in set order, on the caller's thread.
    void Refresh();

    // A copy of the entries in set order, each with its local workbook name.
    std::vector<std::pair<ClientDBRequest, std::wstring>> Entries() const;

private:
    void addMonitor(const ClientDBRequest& request);
    void sheetClosed(const std::wstring& workbook, const std::wstring& sheet);
    void workbookClosed(const std::wstring& workbook);

    ELThread* const m_master;
    ClientDBSheet* const m_sheet;

    std::mutex m_refreshMutex;
    mutable std::mutex m_setMutex;
    // Guarded by m_setMutex: entry to its local workbook name.
    std::map<ClientDBRequest, std::wstring, ThreeStringKeyLess> m_entries;
};
