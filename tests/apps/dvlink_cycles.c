/* dvlink_cycles: links to a running Drovane and unlinks again, COUNT times,
 * as a program on libDVLink.so that starts and stops its link would.
 *
 *   dvlink_cycles COUNT
 *
 * Prints "cycles LINKED FAILED" and the first failure's code; ends with 0
 * when every link and unlink returned 0. */
#include <stdio.h>
#include <stdlib.h>

#include "DVLink.h"

int main(int argc, char** argv)
{
    long count;
    long linked = 0;
    long failed = 0;
    int first = 0;
    long i;
    if (argc != 2 || (count = strtol(argv[1], NULL, 10)) <= 0) {
        fprintf(stderr, "usage: dvlink_cycles COUNT\n");
        return 2;
    }
    for (i = 0; i < count; ++i) {
        int code = DV_Link();
        if (code == 0)
            code = DV_UnLink();
        if (code == 0) {
            ++linked;
        } else {
            ++failed;
            if (first == 0)
                first = code;
        }
    }
    printf("cycles %ld %ld\n", linked, failed);
    if (first != 0)
        printf("first failure %d: %s\n", first, DV_GetErrorInfo(first));
    return failed == 0 ? 0 : 1;
}
