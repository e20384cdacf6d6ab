/* dvlink_advice: advice sent through a running Drovane, as a program on
 * libDVLink.so would send it.
 *
 *   dvlink_advice RECIPIENT TITLE TEXT     (UTF-8; an empty recipient: every contact)
 *
 * Prints "DV_Link N" and "DV_SendAdvice N"; ends with 0 when both were 0. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "DVLink.h"

/* UTF-8 to UTF-16 with surrogate pairs; NULL for a text that is no UTF-8. */
static DV_WChar* utf16(const char* text)
{
    const unsigned char* in = (const unsigned char*)text;
    size_t n = strlen(text);
    DV_WChar* out = malloc((2 * n + 1) * sizeof(DV_WChar));
    size_t o = 0;
    size_t i = 0;
    if (!out)
        return NULL;
    while (i < n) {
        unsigned long c = in[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        int k;
        if (extra < 0 || (size_t)extra >= n - i)
            goto bad;
        if (extra > 0)
            c &= 0x3F >> extra;
        for (k = 1; k <= extra; ++k) {
            if ((in[i + k] & 0xC0) != 0x80)
                goto bad;
            c = (c << 6) | (in[i + k] & 0x3F);
        }
        i += (size_t)extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out[o++] = (DV_WChar)(0xD800 + (c >> 10));
            out[o++] = (DV_WChar)(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = (DV_WChar)c;
        }
    }
    out[o] = 0;
    return out;
bad:
    free(out);
    return NULL;
}

int main(int argc, char** argv)
{
    DV_WChar* recipient;
    DV_WChar* title;
    DV_WChar* text;
    int linked;
    int sent = -1;
    if (argc != 4) {
        fprintf(stderr, "usage: dvlink_advice RECIPIENT TITLE TEXT\n");
        return 2;
    }
    recipient = utf16(argv[1]);
    title = utf16(argv[2]);
    text = utf16(argv[3]);
    if (!recipient || !title || !text) {
        fprintf(stderr, "dvlink_advice: the arguments are not UTF-8\n");
        return 2;
    }
    linked = DV_Link();
    printf("DV_Link %d\n", linked);
    if (linked == 0) {
        sent = DV_SendAdvice(recipient, title, text);
        printf("DV_SendAdvice %d\n", sent);
        DV_UnLink();
    } else {
        printf("%s\n", DV_GetErrorInfo(linked));
    }
    free(recipient);
    free(title);
    free(text);
    return linked == 0 && sent == 0 ? 0 : 1;
}
