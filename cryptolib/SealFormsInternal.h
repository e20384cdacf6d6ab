#pragma once
// What the PEM, PKCS and smart-card calls share: byte buffers wiped when they
// go, a whole-buffer cipher run, and the library's output size rule.

#include <cstddef>
#include <vector>

#include "SealInternal.h"

namespace SealForms {

// Bytes that may hold keys or plaintext: overwritten before they are freed.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const unsigned char* data, std::size_t size) : m_bytes(data, data + size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { clear(); }

    void clear()
    {
        if (!m_bytes.empty())
            SealInternal::Wipe(m_bytes.data(), m_bytes.size());
        m_bytes.clear();
    }
    // Grows or shrinks, wiping first when the storage would move.
    void resize(std::size_t size)
    {
        if (size > m_bytes.capacity()) {
            std::vector<unsigned char> bigger(size);
            std::copy(m_bytes.begin(), m_bytes.end(), bigger.begin());
            clear();
            m_bytes.swap(bigger);
        } else {
            if (size < m_bytes.size())
                SealInternal::Wipe(m_bytes.data() + size, m_bytes.size() - size);
            m_bytes.resize(size);
        }
    }
    void append(const unsigned char* data, std::size_t size)
    {
        const std::size_t at = m_bytes.size();
        resize(at + size);
        if (size)
            std::copy(data, data + size, m_bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    int length() const { return static_cast<int>(m_bytes.size()); }
    bool empty() const { return m_bytes.empty(); }

private:
    std::vector<unsigned char> m_bytes;
};

// One cipher run over the whole input with PKCS #5 padding: direction 1
// encrypts, 0 decrypts. 0 or the cipher's code (-1205 for bad padding).
int CipherAll(int cipherId, const unsigned char* key, const unsigned char* iv, int direction,
              const unsigned char* input, int inputLength, SecretBytes& output);

// The size rule: a null output asks for the size; a smaller capacity gives
// -1207 with the size; else the bytes are copied and the size set.
int PutOutput(const unsigned char* data, int length, unsigned char* output, int* size);

// Text length for a length argument of -1 (up to the NUL).
int TextLength(const char* text, int length);

} // namespace SealForms
