#pragma once
// RSA keys of the store for the service and token stand-ins, through EVP.

#include <string>

#include <openssl/evp.h>

namespace SealKeys {

// The PrivateKeyInfo (hex) of the store record of that kind and number, or null.
EVP_PKEY* Find(const char* kind, int number);
// One EVP operation with the padding (RSA_PKCS1_PADDING, RSA_NO_PADDING):
// 'e' public encrypt, 'r' public recover, 's' private sign, 'd' private decrypt.
// The output holds the modulus size. False when it fails.
bool Run(EVP_PKEY* key, char operation, int padding, const EVP_MD* md, const unsigned char* input, int length,
         unsigned char* output, int* outputLength);

} // namespace SealKeys
