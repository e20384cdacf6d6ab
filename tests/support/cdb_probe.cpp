// cdb-probe tree|sheet HOST [DB SHEET] --dump FILE [--port P]: one request
// through the client-database loop, its handler on this thread as in the
// terminal; dumps the tree ("IP: host", then a tab and each database, two
// tabs and each sheet) or the sheet as UTF-8 TSV. Exits 0 on success, 1 when
// the request fails, 2 on a usage error.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ClientDBDump.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVClientDBMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

namespace {

int usage()
{
    std::cerr << "usage: cdb-probe tree HOST --dump FILE [--port P]\n"
                 "       cdb-probe sheet HOST DB SHEET --dump FILE [--port P]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    std::string dump;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (arg == "--port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else
            words.push_back(arg);
    }
    const bool tree = !words.empty() && words[0] == "tree" && words.size() == 2;
    const bool sheet = !words.empty() && words[0] == "sheet" && words.size() == 4;
    if ((!tree && !sheet) || dump.empty())
        return usage();

    ClientDBTree clientTree(1);
    auto clientSheet = std::make_unique<ClientDBSheet>();
    DVClientDBMLoop loop(&clientTree, clientSheet.get(), nullptr);
    if (port > 0)
        loop.TEST_SetServicePort(port);
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    *request = ClientDBRequest{};
    request->server = words[1];
    if (sheet) {
        request->database = CodePage::UTF8ToWide(words[2]);
        request->sheet = CodePage::UTF8ToWide(words[3]);
    }
    if (!loop.SendMessage(tree ? CDB_ASK_TREE : CDB_ASK_CONTENT, 0, request)) {
        std::cerr << "cdb-probe: the request failed\n";
        return 1;
    }
    std::ofstream out(dump, std::ios::binary);
    out << (tree ? TestSupport::TreeDump(clientTree) : TestSupport::SheetDump(*clientSheet));
    return out.good() ? 0 : 1;
}
