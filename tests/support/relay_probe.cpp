// The relay's end of the relay channel for the tests: masters the channel
// under DV_CHANNEL_TAG, asks an add-in for its workbooks, sheets and cells
// under the segment lock, reads the answers with the bounded readers and
// prints them, with every registration and change notice, one line each.
// Commands on standard input, one a line; texts after the id are UTF-8,
// fields split by a tab. Names and cells in the output escape tab, line
// end, carriage return and backslash ("\t", "\n", "\r", "\\"), as the
// spreadsheet's own TSV files do.
//
//   relay_probe [--timeouts send,lock,live]
//   (start)                          -> "ready" | "fail open"
//   ask-workbooks <id>               -> "asked" | "lock-fail" | "send-fail"
//   ask-worksheets <id> <workbook>   -> the same
//   ask-content <id> <tsv file> <workbook>\t<worksheet>
//                                    -> the same; the cells go to the file as
//                                       UTF-8 TSV, rows ended by "\n"
//   quit                             -> MES_GEN_MASTER_QUIT to every client,
//                                       then "quit-done" once none is active
//   exit                             -> ends (also at the end of input)
// Printed as they come:
//   regist <id> | unregist <id>
//   [failed ]workbooks <id> <n>[\t<name>]... | bad workbooks <id> <why>
//     ("failed ": the add-in answered with value 1, it could not look)
//   [failed ]worksheets <id> <workbook> <n>[\t<name>]... | bad worksheets <id> <why>
//   [failed ]content <id> <rows> <columns> <workbook>\t<worksheet> | bad content <id> <why>
//   notice <MES_AI_...> <id>[ <workbook>[\t<worksheet>]]

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DVRelay_MaDecoder.h"
#include "DVRelay_Master.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"
#include "SharedCellTable.h"
#include "SheetBookFile.h"

namespace {

std::mutex g_outMutex;

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::cout << line << std::endl;
}

std::string escapeProbeText(const std::wstring& text) { return sheetapp::TsvField(text); }

std::string joinNames(const std::vector<std::wstring>& names)
{
    std::string out = std::to_string(names.size());
    for (const std::wstring& name : names)
        out += "\t" + escapeProbeText(name);
    return out;
}

class ProbeDecoder final : public DVRelay_MaDecoder
{
public:
    explicit ProbeDecoder(DVRelay_Master* master) : DVRelay_MaDecoder(master) {}

    // Where the next content of a client goes.
    void SetContentFile(unsigned id, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_contentFiles[id] = path;
    }

    void OnAvailableChange(unsigned id, bool available) override
    {
        say(std::string(available ? "regist " : "unregist ") + std::to_string(id));
    }

    void Decode(const DVAI_InterMessage_t& message, unsigned id) override
    {
        if (message.TypeHigh() != 0)
            return;
        const std::string who = std::to_string(id);
        switch (message.TypeLow()) {
        case MES_AI_WORKBOOKS:
        case MES_AI_WORKSHEETS: {
            const bool books = message.TypeLow() == MES_AI_WORKBOOKS;
            std::vector<std::wstring> names;
            std::string error;
            bool ok = false;
            if (RelaySharedBlock* block = m_master->Lock()) {
                ok = SharedCellTable::ReadList(*block, names, error);
                m_master->Unlock();
            }
            m_master->ReleaseSegmentLock(id);
            const std::string kind = books ? "workbooks " : "worksheets ";
            const std::string book = books ? "" : escapeProbeText(message.Workbook()) + " ";
            const std::string failed = message.value != 0 ? "failed " : "";
            say(ok ? failed + kind + who + " " + book + joinNames(names) : "bad " + kind + who + " " + error);
            break;
        }
        case MES_AI_CONTENT: {
            uint32_t rows = 0, columns = 0;
            std::vector<std::wstring> cells;
            std::string error;
            bool ok = false;
            if (RelaySharedBlock* block = m_master->Lock()) {
                ok = SharedCellTable::ReadContent(*block, rows, columns, cells, error);
                m_master->Unlock();
            }
            m_master->ReleaseSegmentLock(id);
            if (!ok) {
                say("bad content " + who + " " + error);
                break;
            }
            std::string path;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                path = m_contentFiles[id];
            }
            if (!path.empty()) {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                for (uint32_t r = 0; r < rows; ++r) {
                    std::string line;
                    for (uint32_t c = 0; c < columns; ++c)
                        line += (c > 0 ? "\t" : "") + sheetapp::TsvField(cells[std::size_t{r} * columns + c]);
                    out << line << "\n";
                }
            }
            say(std::string(message.value != 0 ? "failed " : "") + "content " + who + " " + std::to_string(rows) + " "
                + std::to_string(columns) + " "
                + escapeProbeText(message.Workbook()) + "\t" + escapeProbeText(message.Worksheet()));
            break;
        }
        case MES_AI_WORKBOOK_CHANGE:
            say("notice MES_AI_WORKBOOK_CHANGE " + who);
            break;
        case MES_AI_WORKSHEET_CHANGE:
            say("notice MES_AI_WORKSHEET_CHANGE " + who + " " + escapeProbeText(message.Workbook()));
            break;
        case MES_AI_CONTENT_CHANGE:
            say("notice MES_AI_CONTENT_CHANGE " + who + " " + escapeProbeText(message.Workbook()) + "\t"
                + escapeProbeText(message.Worksheet()));
            break;
        default:
            break;
        }
    }

private:
    std::mutex m_mutex;
    std::map<unsigned, std::string> m_contentFiles;  // guarded by m_mutex
};

// Takes the lock for the client and sends; the answer's decoder gives it back.
std::string askProbeClient(DVRelay_Master& master, unsigned id, DVAI_InterMessage_t& message)
{
    if (!master.LockForClient(id))
        return "lock-fail";
    if (!master.SendToClient(id, message)) {
        master.ReleaseSegmentLock(id);
        return "send-fail";
    }
    return "asked";
}

} // namespace

int main(int argc, char** argv)
{
    DVRelay_Master master;
    if (argc == 3 && std::string(argv[1]) == "--timeouts") {
        DVRelay_Master::Timeouts t;
        if (std::sscanf(argv[2], "%d,%d,%d", &t.sendMs, &t.lockMs, &t.liveCheckMs) == 3)
            master.TEST_SetTimeouts(t);
    }
    if (!master.Open(RelayChannelNames::RelaySharedMemory, RelayChannelNames::RelayQueuePrefix)) {
        say("fail open");
        return 1;
    }
    ProbeDecoder decoder(&master);
    if (!master.Start()) {
        say("fail open");
        return 1;
    }
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        unsigned id = 0;
        words >> command;
        if (command == "exit")
            break;
        if (command == "quit") {
            master.WaitClientsQuit();
            say("quit-done");
            continue;
        }
        words >> id;
        std::string rest;
        std::getline(words >> std::ws, rest);
        DVAI_InterMessage_t message;
        if (command == "ask-workbooks") {
            message.type = MES_AI_GET_WORKBOOKS;
        } else if (command == "ask-worksheets") {
            message.type = MES_AI_GET_WORKSHEETS;
            message.SetWorkbookFull(CodePage::UTF8ToWide(rest));
        } else if (command == "ask-content") {
            const auto space = rest.find(' ');
            const auto tab = rest.find('\t', space == std::string::npos ? 0 : space);
            if (space == std::string::npos || tab == std::string::npos) {
                say("fail usage");
                continue;
            }
            decoder.SetContentFile(id, rest.substr(0, space));
            message.type = MES_AI_GET_CONTENT;
            message.SetWorkbookFull(CodePage::UTF8ToWide(rest.substr(space + 1, tab - space - 1)));
            message.SetWorksheetFull(CodePage::UTF8ToWide(rest.substr(tab + 1)));
            message.SetDetail(RelayChannelNames::TransmitMaster);
        } else {
            say("fail usage");
            continue;
        }
        say(askProbeClient(master, id, message));
    }
    master.Stop();
    return 0;
}
