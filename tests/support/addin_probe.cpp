// A spreadsheet add-in's end of the relay channel for the relay's tests:
// registers with DVRelay_Attendant under DV_CHANNEL_TAG, answers the
// relay's requests from fixture TSV files, sends change notices, and
// misbehaves on request. Commands on standard input, one a line, fields
// after the command split by a tab; one answer line each on standard output.
//
//   addin_probe [--timeouts send,register,lock]
//   register                          -> "id <n>" | "fail"
//   sheet <workbook>\t<sheet>\t<tsv>  -> "sheet <rows> <columns>" | "bad <why>"
//                                        (the TSV file's rows, ended by "\n",
//                                        cells by "\t", escapes \t \n \r \\)
//   book <workbook>                   -> "book" (a workbook without sheets)
//   mode <how>[\t<n>]                 -> "mode <how>"; how the next answers go:
//       answer      from the fixtures (the default)
//       silent      no answer
//       late <ms>   the answer after n ms
//       hold        the answer once "release" came (one per answer)
//       other-names the content of the sheet asked for under other names
//       value1      value 1 ("could not look"), empty table
//       rows-over | columns-over | offsets-over | no-nul
//                   counts past the limits, an offset past the area, a text
//                   without its terminator
//       cells-swapped | cells-shared
//                   the first two cells' offsets swapped, every cell at the
//                   first cell's text (valid texts, not in row order)
//       die-writing SIGKILL to itself half-way through writing the cells
//       stall-writing  "writing" printed half-way, then it hangs (to be killed)
//       ignore-quit MES_GEN_MASTER_QUIT left unanswered
//       dup-names   every name of a list twice
//   notice-workbooks                  -> "sent" | "send-fail"
//   notice-worksheets <workbook>      -> the same
//   notice-content <workbook>\t<sheet> -> the same
//   events on|off                     -> "events on" | "events off" (the lines
//                                        printed as they come, below)
//   release                           -> "released" (a held answer goes)
//   unregister                        -> "sent" | "send-fail"
//   exit                              -> ends without UNREGIST
// Printed as they come: "asked <MES_AI_...> <workbook>\t<sheet>\t<requester>",
// "answered <MES_AI_...>", "too-large" (the sheet does not fit the area),
// "master-quit", "unregistered".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <utility>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "CodePage.h"
#include "DVRelay_Attendant.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"
#include "SharedCellTable.h"

namespace {

std::mutex g_sayMutex;
// Off: the lines printed as they come are left out, so that a reader that
// does not read them (a stress loop) never fills the pipe and stalls the
// probe's receive thread.
std::atomic<bool> g_events{true};

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_sayMutex);
    std::cout << line << std::endl;
}

void sayEvent(const std::string& line)
{
    if (g_events.load())
        say(line);
}

std::vector<std::string> splitTabs(const std::string& text)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    if (!text.empty() && text.back() == '\t')
        fields.emplace_back();
    return fields;
}

using Cells = std::vector<std::vector<std::wstring>>;

// One cell of the fixture format; false on a bad escape.
bool unescapeField(const std::string& field, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i]) {
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default: return false;
        }
    }
    return true;
}

bool readTsv(const std::string& path, Cells& cells, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    cells.clear();
    std::string line;
    std::size_t columns = 0;
    while (std::getline(in, line)) {
        std::vector<std::wstring> row;
        std::string text;
        for (const std::string& field : splitTabs(line)) {
            if (!unescapeField(field, text)) {
                error = "bad escape in " + path;
                return false;
            }
            row.push_back(CodePage::UTF8ToWide(text));
        }
        if (row.empty())
            row.emplace_back();
        columns = std::max(columns, row.size());
        cells.push_back(std::move(row));
    }
    for (auto& row : cells)
        row.resize(columns);
    return true;
}

std::u16string toUnits(const std::wstring& text)
{
    const std::string bytes = CodePage::WideToUTF16LE(text);
    return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

struct Behaviour
{
    std::string how = "answer";
    int n = 0;
};

class AddinProbe final : public DVRelay_AtDecoder
{
public:
    explicit AddinProbe(DVRelay_Attendant* attendant) : DVRelay_AtDecoder(attendant) {}

    void AddSheet(const std::wstring& workbook, const std::wstring& sheet, Cells cells)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_books[workbook][sheet] = std::move(cells);
    }
    void AddBook(const std::wstring& workbook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_books[workbook];
    }
    void SetBehaviour(const Behaviour& behaviour)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_behaviour = behaviour;
    }

    void Decode(const DVAI_InterMessage_t& message) override
    {
        Behaviour behaviour;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            behaviour = m_behaviour;
        }
        switch (message.type) {
        case MES_GEN_MASTER_QUIT:
            sayEvent("master-quit");
            if (behaviour.how != "ignore-quit")
                m_attendant->Unregister();
            return;
        case MES_GEN_UNREGIST_CONFIRM:
            sayEvent("unregistered");
            return;
        case MES_AI_GET_WORKBOOKS:
        case MES_AI_GET_WORKSHEETS:
        case MES_AI_GET_CONTENT:
            break;
        default:
            return;
        }
        sayEvent("asked " + InterMessageName(message.type) + " " + CodePage::WideToUTF8(message.Workbook()) + "\t"
            + CodePage::WideToUTF8(message.Worksheet()) + "\t" + message.Detail());
        if (behaviour.how == "silent")
            return;
        if (behaviour.how == "late")
            std::this_thread::sleep_for(std::chrono::milliseconds(behaviour.n));
        if (behaviour.how == "hold") {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_releases > 0; });
            --m_releases;
        }
        answer(message, behaviour);
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_releases;
        m_released.notify_all();
    }

private:
    void answer(const DVAI_InterMessage_t& request, const Behaviour& behaviour)
    {
        DVAI_InterMessage_t reply;
        reply.type = request.type + 1;
        reply.SetWorkbookFull(request.Workbook());
        reply.SetWorksheetFull(request.Worksheet());
        reply.SetDetail(request.Detail());
        RelayBlockLease lease = m_attendant->LeaseBlock();
        RelaySharedBlock* block = lease.Block();
        if (block == nullptr)
            return;
        SharedCellTable table(*block);
        const bool content = request.type == MES_AI_GET_CONTENT;
        if (behaviour.how == "value1") {
            table.Prepare();
            reply.value = 1;
        } else if (content) {
            writeContent(table, request, behaviour);
            if (behaviour.how == "other-names") {
                reply.SetWorkbookFull(L"其他.dvbook");
                reply.SetWorksheetFull(L"其他");
            }
        } else {
            std::vector<std::wstring> names;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (request.type == MES_AI_GET_WORKBOOKS) {
                    for (const auto& book : m_books)
                        names.push_back(book.first);
                } else if (const auto book = m_books.find(request.Workbook()); book != m_books.end()) {
                    for (const auto& sheet : book->second)
                        names.push_back(sheet.first);
                }
            }
            if (behaviour.how == "dup-names") {
                const std::vector<std::wstring> once = names;
                names.insert(names.end(), once.begin(), once.end());
            }
            table.WriteList(names);
        }
        damage(*block, behaviour);
        lease.Drop();
        m_attendant->Send(reply);
        sayEvent("answered " + InterMessageName(reply.type));
    }

    void writeContent(SharedCellTable& table, const DVAI_InterMessage_t& request,
                      const Behaviour& behaviour)
    {
        table.Prepare();
        Cells cells;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto book = m_books.find(request.Workbook());
            if (book != m_books.end()) {
                const auto sheet = book->second.find(request.Worksheet());
                if (sheet != book->second.end())
                    cells = sheet->second;
            }
        }
        const std::size_t rows = cells.size();
        const std::size_t columns = rows > 0 ? cells[0].size() : 0;
        for (std::size_t r = 0; r < rows; ++r) {
            if (r == rows / 2 && r > 0) {
                if (behaviour.how == "die-writing")
                    raise(SIGKILL);
                if (behaviour.how == "stall-writing") {
                    sayEvent("writing");
                    for (;;)
                        pause();
                }
            }
            for (std::size_t c = 0; c < columns; ++c) {
                if (!table.PutCell(static_cast<uint32_t>(r), static_cast<uint32_t>(c), toUnits(cells[r][c]))) {
                    sayEvent("too-large");
                    table.SetTooLarge();
                    return;
                }
            }
        }
        table.SetCounts(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
    }

    static void damage(RelaySharedBlock& block, const Behaviour& behaviour)
    {
        if (behaviour.how == "rows-over")
            block.rowCount = RelaySharedBlock::MAX_ROWS + 1;
        else if (behaviour.how == "columns-over")
            block.columnCount = RelaySharedBlock::MAX_COLUMNS + 1;
        else if (behaviour.how == "offsets-over")
            block.cells[0] = RelaySharedBlock::DATA_CAPACITY + 7;
        else if (behaviour.how == "cells-swapped" && block.rowCount * block.columnCount >= 2) {
            const std::size_t second = block.columnCount >= 2 ? 1 : RelaySharedBlock::MAX_COLUMNS;
            std::swap(block.cells[0], block.cells[second]);
        } else if (behaviour.how == "cells-shared") {
            for (uint32_t r = 0; r < block.rowCount; ++r)
                for (uint32_t c = 0; c < block.columnCount; ++c)
                    block.cells[std::size_t{r} * RelaySharedBlock::MAX_COLUMNS + c] = block.cells[0];
        } else if (behaviour.how == "no-nul") {
            // Every unit of the area set: no text ends.
            auto* text = reinterpret_cast<char16_t*>(block.Area());
            for (std::size_t i = 0; i < block.AreaSize() / 2; ++i)
                text[i] = u'x';
        }
    }

    std::mutex m_mutex;
    std::map<std::wstring, std::map<std::wstring, Cells>> m_books;  // guarded by m_mutex
    Behaviour m_behaviour;                                           // guarded by m_mutex
    int m_releases = 0;                                              // guarded by m_mutex
    std::condition_variable m_released;
};

} // namespace

int main(int argc, char** argv)
{
    DVRelay_Attendant attendant;
    if (argc == 3 && std::string(argv[1]) == "--timeouts") {
        DVRelay_Client::Timeouts t;
        if (std::sscanf(argv[2], "%d,%d,%d", &t.sendMs, &t.registerMs, &t.lockMs) == 3)
            attendant.TEST_SetTimeouts(t);
    }
    AddinProbe probe(&attendant);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::vector<std::string> fields = space == std::string::npos ? std::vector<std::string>{}
                                                                           : splitTabs(line.substr(space + 1));
        const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        const auto wide = [&](std::size_t i) { return CodePage::UTF8ToWide(field(i)); };
        if (command == "exit")
            break;
        if (command == "register") {
            const bool ok = attendant.Register(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix);
            say(ok ? "id " + std::to_string(attendant.ClientId()) : "fail");
        } else if (command == "sheet") {
            Cells cells;
            std::string error;
            if (fields.size() != 3 || !readTsv(field(2), cells, error)) {
                say("bad " + (error.empty() ? std::string("usage") : error));
                continue;
            }
            const std::size_t rows = cells.size();
            const std::size_t columns = rows > 0 ? cells[0].size() : 0;
            probe.AddSheet(wide(0), wide(1), std::move(cells));
            say("sheet " + std::to_string(rows) + " " + std::to_string(columns));
        } else if (command == "book") {
            probe.AddBook(wide(0));
            say("book");
        } else if (command == "mode") {
            Behaviour behaviour;
            behaviour.how = field(0);
            behaviour.n = std::atoi(field(1).c_str());
            probe.SetBehaviour(behaviour);
            say("mode " + behaviour.how);
        } else if (command == "notice-workbooks" || command == "notice-worksheets" || command == "notice-content") {
            DVAI_InterMessage_t notice;
            notice.type = command == "notice-workbooks"    ? MES_AI_WORKBOOK_CHANGE
                          : command == "notice-worksheets" ? MES_AI_WORKSHEET_CHANGE
                                                           : MES_AI_CONTENT_CHANGE;
            notice.SetWorkbookFull(wide(0));
            notice.SetWorksheetFull(wide(1));
            say(attendant.Send(notice) ? "sent" : "send-fail");
        } else if (command == "events") {
            g_events = field(0) != "off";
            say(g_events.load() ? "events on" : "events off");
        } else if (command == "release") {
            probe.Release();
            say("released");
        } else if (command == "unregister") {
            attendant.Unregister();
            say("sent");
        } else {
            say("bad usage");
        }
    }
    _exit(0);
}
