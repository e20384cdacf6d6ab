// Writes the settings file over and over, for the test that kills a writer
// in the middle: chat_config_writer <target> <first> <second> writes the
// bytes of <first>, then <second>, then <first> ... to <target> the way the
// chat window saves "config.xml", and prints a line after each write.

#include <cstdio>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "ChatConfig.h"

namespace {

QByteArray readAll(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: chat_config_writer <target> <first> <second>\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QByteArray contents[2] = {readAll(argv[2]), readAll(argv[3])};
    for (unsigned long i = 0;; ++i) {
        QString error;
        if (!writeChatConfigFile(target, contents[i % 2], &error)) {
            std::fprintf(stderr, "write failed: %s\n", qUtf8Printable(error));
            return 1;
        }
        std::printf("%lu\n", i);
        std::fflush(stdout);
    }
}
