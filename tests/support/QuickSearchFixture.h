#pragma once
// A stock information holder for the quick search tests: code lists made up
// here, each name's initials spelled through the program's PinyinTable, as
// the code list filler spells them. Header-only. Build and use on one thread.

#include <cctype>
#include <list>
#include <string>
#include <vector>

#include "DVGeneralInfoHolder.h"
#include "PinyinTable.h"
#include "WidgetTestSupport.h"

class QuickSearchFixture final
{
public:
    struct Entry
    {
        int market;
        std::string code;
        std::wstring name;
    };

    // REQUIRES: a running Qt event loop for the wait on the table.
    QuickSearchFixture() : m_holder(L"/nonexistent")
    {
        m_table.Start();
        WidgetTestSupport::WaitUntil([this] { return m_table.IsReady(); }, 30000);
    }

    // Initials of the name: letters and digits kept in lower case, Chinese
    // characters by the table, everything else dropped.
    std::string Spell(const std::wstring& name) const
    {
        std::string spell;
        for (wchar_t c : name) {
            if (c < 128) {
                if (std::isalnum(static_cast<unsigned char>(c)))
                    spell += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else if (char initial = m_table.GetInitial(c)) {
                spell += initial;
            }
        }
        return spell;
    }

    // Replaces the holder's lists with the entries and rebuilds its indexes.
    void Fill(const std::vector<Entry>& entries)
    {
        std::list<GeneralInfo> sh, sz;
        for (const Entry& e : entries) {
            GeneralInfo info;
            info.market = static_cast<uint32_t>(e.market);
            info.code = e.code;
            info.name = e.name;
            info.spell = Spell(e.name);
            (e.market == SH ? sh : sz).push_back(info);
        }
        m_holder.ClearCodeLists();
        m_holder.AppendSHCodeList(sh);
        m_holder.AppendSZCodeList(sz);
        m_holder.BuildIndex1();
        m_holder.BuildIndex2();
    }

    DVGeneralInfoHolder& Holder() { return m_holder; }

private:
    PinyinTable m_table;
    DVGeneralInfoHolder m_holder;
};
