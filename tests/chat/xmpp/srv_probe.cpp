// Looks up the SRV records of argv[1] as the chat client does, through the
// machine's resolver (no test seam), and prints "priority weight port target"
// for each record in the order the client would try them.

#include <cstdio>

#include <QCoreApplication>

#include "DnsSrv.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: srv_probe NAME\n");
        return 2;
    }
    DnsSrv srv;
    QObject::connect(&srv, &DnsSrv::resultsReady, &app, [&] {
        for (const SrvRecord& record : srv.results())
            std::printf("%d %d %d %s\n", record.priority, record.weight, record.port, qPrintable(record.target));
        std::fflush(stdout);
        app.quit();
    });
    srv.lookup(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
