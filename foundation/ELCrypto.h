#pragma once
// MD5 digests of a file or a memory buffer as 32 lower-case hexadecimal
// characters. C interface; any thread; leaves the crypto library's global
// state as it was.
//
//   char* text = NULL;
//   int length = 0;
//   if (ELDigestFile(path, &text, &length) == 0) {
//       use(text, length);   // length is 32
//       free(text);
//   }

#ifdef __cplusplus
extern "C" {
#endif

// `path` is code page 936. 0 on success: *digest gets a zero-terminated text
// from malloc that the caller frees, *length 32. -1 when the file cannot be
// opened or read to its end; the out arguments are then left alone.
int ELDigestFile(const char* path, char** digest, int* length);

// The same for `length` bytes at `data`; -1 for a negative length or a null
// `data` with a positive length.
int ELDigestBuffer(const void* data, int length, char** digest, int* digestLength);

#ifdef __cplusplus
}
#endif
