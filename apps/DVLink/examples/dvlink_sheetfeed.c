/* dvlink_sheetfeed: live quotes of a running Drovane as sheethost script lines.
 *
 *   dvlink_sheetfeed [--book NAME] [--sheet NAME] [market:code ...]
 *                    (default 行情.dvbook, Sheet1, 1:000001 2:600000)
 *
 * Links to the terminal (trying again every half second until it is up),
 * prints "set"/"setnum" lines for a header row (代码, 名称, 最新, 开盘, 最高,
 * 最低, 成交量) and a row per security, then follows the securities and
 * prints the cells that changed after each of the terminal's refreshes. Pipe
 * it into sheethost with the workbook open:
 *
 *   { echo 'open 行情.dvbook'; dvlink_sheetfeed; } | sheethost
 *
 * Ends (exit 1) when the link is lost or nobody reads the lines. Build:
 *
 *   gcc -std=c11 -Wall -Wextra -pedantic dvlink_sheetfeed.c -I<include> -L<lib> -lDVLink */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "DVLink.h"

#define MAX_SECURITIES 64
#define COLUMNS 7
#define CELL_SIZE 200

static const char* const HEADER[COLUMNS] = {"代码", "名称", "最新", "开盘", "最高", "最低", "成交量"};

static const char* g_book = "行情.dvbook";
static const char* g_sheet = "Sheet1";
/* What each cell shows now, to print only the changed ones. */
static char g_shown[MAX_SECURITIES][COLUMNS][CELL_SIZE];

static void pause_ms(long ms)
{
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

/* A word of a script line: quoted, with " and \ escaped. */
static void print_word(const char* text)
{
    putchar('"');
    for (; *text; ++text) {
        if (*text == '"' || *text == '\\')
            putchar('\\');
        /* A line break would end the line: the script gets a blank instead. */
        putchar(*text == '\n' || *text == '\r' ? ' ' : *text);
    }
    putchar('"');
}

static void print_cell(int row, int column, const char* command, const char* value)
{
    printf("%s ", command);
    print_word(g_book);
    putchar(' ');
    print_word(g_sheet);
    printf(" %d %d ", row, column);
    print_word(value);
    putchar('\n');
}

/* UTF-16 to UTF-8, surrogate pairs included; a lone surrogate becomes U+FFFD. */
static void utf8_of(const DV_WChar* in, char* out, size_t size)
{
    size_t n = 0;
    for (; *in && n + 5 < size; ++in) {
        unsigned long c = *in;
        if (c >= 0xD800 && c < 0xDC00 && in[1] >= 0xDC00 && in[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unsigned long)(in[1] - 0xDC00);
            ++in;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
}

/* Sets one cell when its text differs from what it shows. */
static void update(int index, int column, const char* command, const char* value)
{
    char* shown = g_shown[index][column];
    if (strcmp(shown, value) == 0)
        return;
    snprintf(shown, CELL_SIZE, "%s", value);
    print_cell(index + 2, column + 1, command, value);
}

/* The name cell of one security. A terminal still loading its securities
 * has no name yet: the cell stays empty and the next pass asks again. */
static void print_name(int index, DV_SecurityID id)
{
    DV_WChar name[64];
    char text[CELL_SIZE];
    memset(name, 0, sizeof(name));
    if (DV_GetName(id, name, 63) != 0)
        return;
    utf8_of(name, text, sizeof(text));
    update(index, 1, "set", text);
}

/* The quote cells of one security; 0, or the link's error code. */
static int print_quote(int index, DV_SecurityID id)
{
    DV_RtData rt;
    char number[64];
    double values[4];
    int column;
    int rc;
    memset(&rt, 0, sizeof(rt));
    rc = DV_GetRtData(id, &rt);
    if (rc != 0)
        return rc;
    values[0] = rt.lastPrice;
    values[1] = rt.openPrice;
    values[2] = rt.highPrice;
    values[3] = rt.lowPrice;
    for (column = 0; column < 4; ++column) {
        snprintf(number, sizeof(number), "%.3f", values[column]);
        update(index, column + 2, "setnum", number);
    }
    snprintf(number, sizeof(number), "%.0f", rt.volume);
    update(index, 6, "setnum", number);
    return 0;
}

static int parse(const char* text, DV_SecurityID* id)
{
    const char* colon = strchr(text, ':');
    char* end = NULL;
    long market;
    size_t n;
    memset(id, 0, sizeof(*id));
    if (!colon)
        return 0;
    market = strtol(text, &end, 10);
    n = strlen(colon + 1);
    if (end != colon || market < 1 || market > 255 || n == 0 || n > sizeof(id->code))
        return 0;
    id->market = (int32_t)market;
    memcpy(id->code, colon + 1, n);
    return 1;
}

int main(int argc, char** argv)
{
    DV_SecurityID ids[MAX_SECURITIES];
    int count = 0;
    int i;
    int rc;
    int waited = 0;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--book") == 0 && i + 1 < argc) {
            g_book = argv[++i];
        } else if (strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
            g_sheet = argv[++i];
        } else if (count < MAX_SECURITIES && parse(argv[i], &ids[count])) {
            ++count;
        } else {
            fprintf(stderr, "dvlink_sheetfeed: \"%s\" is not market:code (such as 1:000001), or too many\n", argv[i]);
            return 2;
        }
    }
    if (count == 0) {
        parse("1:000001", &ids[count++]);
        parse("2:600000", &ids[count++]);
    }

    /* The terminal may still be starting: try again until it is up. */
    while ((rc = DV_Link()) != 0) {
        if (waited == 0)
            fprintf(stderr, "dvlink_sheetfeed: waiting for the terminal (DV_Link %d: %s)\n", rc, DV_GetErrorInfo(rc));
        waited = 1;
        pause_ms(500);
    }
    fprintf(stderr, "dvlink_sheetfeed: linked, %d securities\n", count);

    for (i = 0; i < COLUMNS; ++i)
        print_cell(1, i + 1, "set", HEADER[i]);
    for (i = 0; i < count; ++i) {
        char code[sizeof(ids[i].code) + 1];
        memset(code, 0, sizeof(code));
        memcpy(code, ids[i].code, sizeof(ids[i].code));
        update(i, 0, "set", code);
        print_name(i, ids[i]);
        rc = print_quote(i, ids[i]);
        if (rc != 0 && rc != DV_ERR_FAILED && rc != DV_ERR_NO_ID) {
            fprintf(stderr, "dvlink_sheetfeed: %s\n", DV_GetErrorInfo(rc));
            return 1;
        }
    }
    fflush(stdout);

    rc = DV_AddMonitor(ids, (unsigned int)count);
    if (rc == 0)
        rc = DV_RegiInterFun();
    if (rc != 0) {
        fprintf(stderr, "dvlink_sheetfeed: cannot follow the quotes: %s\n", DV_GetErrorInfo(rc));
        return 1;
    }
    for (waited = 0;; ++waited) {
        pause_ms(100);
        /* Every two seconds the quotes are read anyway: a terminal that
         * ended is noticed, and no change is missed. */
        if (DV_IsRtFreshed(0) != 1 && waited % 20 != 19)
            continue;
        for (i = 0; i < count; ++i) {
            if (g_shown[i][1][0] == 0)
                print_name(i, ids[i]);
            rc = print_quote(i, ids[i]);
            if (rc == DV_ERR_NOT_RUNNING || rc == DV_ERR_NOT_LINKED) {
                fprintf(stderr, "dvlink_sheetfeed: the link is lost: %s\n", DV_GetErrorInfo(rc));
                return 1;
            }
        }
        if (fflush(stdout) != 0)
            return 1;   /* nobody reads the lines any more */
    }
}
