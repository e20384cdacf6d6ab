// Stands in for htmlToXBel in the bookmark import's error tests: what it
// does is the first word of the file it is given. "crash" aborts, "fail"
// complains and exits 3, "hang" writes its process id to the file's name
// with ".pid" appended and waits forever, "html" writes a page that is not
// XBEL and exits 0.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::ifstream file(argv[1]);
    std::string word;
    file >> word;
    if (word == "crash")
        std::abort();
    if (word == "fail") {
        std::fprintf(stderr, "htmlToXBel: the stub refuses %s\n", argv[1]);
        return 3;
    }
    if (word == "hang") {
        std::ofstream(std::string(argv[1]) + ".pid") << getpid() << '\n';
        for (;;)
            pause();
    }
    if (word == "html") {
        std::printf("<html><body>not bookmarks</body></html>\n");
        return 0;
    }
    return 4;
}
