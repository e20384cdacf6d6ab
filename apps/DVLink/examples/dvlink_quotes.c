/* dvlink_quotes: quotes of a few securities from a running Drovane.
 *
 *   dvlink_quotes [market:code ...]      (default 1:000001 2:600000)
 *
 * Links, prints per security its name, the last quote, five day bars and
 * the number of today's time-share points, then follows the securities and
 * prints the quote again after the terminal's next change. Build:
 *
 *   gcc -std=c11 -Wall -Wextra -pedantic dvlink_quotes.c -I<include> -L<lib> -lDVLink */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "DVLink.h"

#define MAX_SECURITIES 16

static DV_SecurityID parse(const char* text)
{
    DV_SecurityID id;
    const char* colon = strchr(text, ':');
    memset(&id, 0, sizeof(id));
    if (!colon)
        return id;
    id.market = atoi(text);
    {
        size_t n = strlen(colon + 1);
        memcpy(id.code, colon + 1, n < sizeof(id.code) ? n : sizeof(id.code));
    }
    return id;
}

static void printName(DV_SecurityID id)
{
    DV_WChar name[64];
    unsigned int i;
    memset(name, 0, sizeof(name));
    printf("DV_GetName %.6s %d", id.code, DV_GetName(id, name, 63));
    printf(" ");
    for (i = 0; name[i] != 0; ++i) {
        /* UTF-16 to UTF-8, enough for the names of the basic plane. */
        unsigned int c = name[i];
        if (c < 0x80)
            putchar((int)c);
        else if (c < 0x800)
            printf("%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
        else
            printf("%c%c%c", 0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
    }
    printf("\n");
}

static void printQuote(DV_SecurityID id)
{
    DV_RtData rt;
    int rc = DV_GetRtData(id, &rt);
    printf("DV_GetRtData %.6s %d last %.3f open %.3f high %.3f low %.3f volume %.0f\n", id.code, rc, rt.lastPrice,
           rt.openPrice, rt.highPrice, rt.lowPrice, rt.volume);
}

int main(int argc, char** argv)
{
    DV_SecurityID ids[MAX_SECURITIES];
    int count = 0;
    int i;
    int rc = DV_Link();
    printf("DV_Link %d\n", rc);
    if (rc != 0) {
        printf("%s\n", DV_GetErrorInfo(rc));
        return 1;
    }
    for (i = 1; i < argc && count < MAX_SECURITIES; ++i)
        ids[count++] = parse(argv[i]);
    if (count == 0) {
        ids[count++] = parse("1:000001");
        ids[count++] = parse("2:600000");
    }
    for (i = 0; i < count; ++i) {
        DV_KData bars[5];
        DV_TSPData points[300];
        unsigned int got = 0;
        unsigned int b;
        printName(ids[i]);
        printQuote(ids[i]);
        rc = DV_GetKData(ids[i], bars, 5, 0, 1, 0, &got);
        printf("DV_GetKData %.6s %d bars %u\n", ids[i].code, rc, got);
        for (b = 0; b < got; ++b)
            printf("  %d open %.3f high %.3f low %.3f close %.3f volume %.0f\n", bars[b].date, bars[b].open,
                   bars[b].high, bars[b].low, bars[b].close, bars[b].volume);
        got = 0;
        rc = DV_GetTSPData(ids[i], 0, 1, points, 300, &got);
        printf("DV_GetTSPData %.6s %d points %u\n", ids[i].code, rc, got);
    }
    rc = DV_AddMonitor(ids, (unsigned int)count);
    printf("DV_AddMonitor %d\n", rc);
    rc = DV_RegiInterFun();
    printf("DV_RegiInterFun %d\n", rc);
    {
        /* Wait for the terminal's next change, at most 30 s. */
        struct timespec pause = {0, 20 * 1000 * 1000};
        int waited = 0;
        while (DV_IsRtFreshed(0) != 1 && waited < 1500) {
            nanosleep(&pause, NULL);
            ++waited;
        }
        printf("DV_IsRtFreshed %d\n", waited < 1500 ? 1 : 0);
    }
    for (i = 0; i < count; ++i)
        printQuote(ids[i]);
    rc = DV_UnLink();
    printf("DV_UnLink %d\n", rc);
    return 0;
}
