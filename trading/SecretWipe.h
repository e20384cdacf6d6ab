#pragma once
// Zeroes a secret where it lies (a password, a login record) before its
// memory is reused, through volatile writes the compiler cannot drop as
// dead stores. Any thread, on memory the caller owns.
//
//   SecretWipe::Text(par->texts[3]);   // before the payload goes back to its pool

#include <cstddef>
#include <string>

namespace SecretWipe {

inline void Bytes(void* data, std::size_t size)
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

// Wipes the text's bytes, then empties it.
inline void Text(std::string& text)
{
    Bytes(&text[0], text.size());
    text.clear();
}

} // namespace SecretWipe
