#pragma once
// What the PEM, PKCS and smart-card calls share: a whole-buffer cipher run
// into wiped memory, and text lengths.

#include "SealPkcInternal.h"

namespace SealForms {

using SealPkc::SecretBytes;

// One cipher run over the whole input with PKCS #5 padding (none for stream
// ciphers): direction 1 encrypts, 0 decrypts. 0 or the cipher's code (-1205
// for bad padding).
int CipherAll(int cipherId, const unsigned char* key, const unsigned char* iv, int direction,
              const unsigned char* input, int inputLength, SecretBytes& output);

// Text length for a length argument of -1 (up to the NUL).
int TextLength(const char* text, int length);

} // namespace SealForms
