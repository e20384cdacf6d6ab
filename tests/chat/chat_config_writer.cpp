// Writes a settings file over and over, for the test that kills a writer in
// the middle: chat_config_writer [--accounts] <target> <first> <second>
// writes the bytes of <first>, then <second>, then <first> ... to <target>
// the way the chat window saves "config.xml" (or, with --accounts, saves the
// accounts <first> and <second> hold the way the login pane saves
// "accounts.xml"), and prints a line after each write.

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "AccountsFile.h"
#include "SettingsDocument.h"

namespace {

QByteArray readAll(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    const bool accounts = argc > 1 && std::strcmp(argv[1], "--accounts") == 0;
    if (argc != (accounts ? 5 : 4)) {
        std::fprintf(stderr, "usage: chat_config_writer [--accounts] <target> <first> <second>\n");
        return 2;
    }
    char** files = argv + (accounts ? 2 : 1);
    const QString target = QString::fromLocal8Bit(files[0]);
    const QByteArray contents[2] = {readAll(files[1]), readAll(files[2])};
    AccountsFile::Content parsed[2];
    std::vector<const AccountInfo*> lists[2];
    for (int i = 0; accounts && i < 2; ++i) {
        parsed[i] = AccountsFile::parse(contents[i]);
        if (!parsed[i].error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", files[1 + i], qUtf8Printable(parsed[i].error));
            return 2;
        }
        for (const auto& account : parsed[i].accounts)
            lists[i].push_back(account.get());
    }
    for (unsigned long i = 0;; ++i) {
        QString error;
        const bool written = accounts ? AccountsFile::save(target, lists[i % 2], parsed[i % 2].last, &error)
                                      : writeSettingsFile(target, contents[i % 2], &error);
        if (!written) {
            std::fprintf(stderr, "write failed: %s\n", qUtf8Printable(error));
            return 1;
        }
        std::printf("%lu\n", i);
        std::fflush(stdout);
    }
}
