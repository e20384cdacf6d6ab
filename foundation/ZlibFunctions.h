#pragma once
// zlib's one-call compression for the quote and trading protocols. The
// lengths hold the destination's capacity on entry and the size written on
// return. Results are zlib's codes: Z_OK 0, Z_BUF_ERROR -5, Z_MEM_ERROR -4,
// Z_DATA_ERROR -3. Any thread.

int ZCompress(void* destination, int* destinationLength, const void* source, int sourceLength);
int ZUncompress(void* destination, unsigned* destinationLength, const void* source, int sourceLength);
