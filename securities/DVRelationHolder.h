#pragma once
// The relation groups of "/data" + "/relation.dat": securities that belong
// together, so a stock page can step to the next security of the shown one's
// group. Loaded once at start-up on the stock quote loop; read from any
// thread under the reader-writer lock.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "SecurityID_t.h"

struct RelationEntry
{
    uint16_t market = 0;  // 0 Shenzhen, 1 Shanghai
    std::string code;
    std::wstring firstText;
    std::wstring secondText;
};

struct RelationGroup
{
    uint16_t count = 0;                // entries the file gave the group
    std::list<RelationEntry> entries;  // those of markets 0 and 1, in file order
};

class DVRelationHolder final
{
public:
    explicit DVRelationHolder(std::wstring appDir);
    ~DVRelationHolder();
    DVRelationHolder(const DVRelationHolder&) = delete;
    DVRelationHolder& operator=(const DVRelationHolder&) = delete;

    // Reads the file and appends its groups. False, logged, with nothing
    // added, when it is missing, empty or malformed (counts that pass its end).
    bool Load();
    // The security after this one in its group (after the last, the first);
    // false, out untouched, when it has no group or is alone in it.
    bool GetNextRelated(const SecurityID_t& id, SecurityID_t& out) const;

private:
    const std::wstring m_appDir;
    mutable std::shared_mutex m_lock;
    std::list<std::unique_ptr<RelationGroup>> m_groups;     // guarded by m_lock
    std::map<SecurityID_t, const RelationGroup*> m_byID;     // guarded by m_lock
};
