#pragma once
// A bounds-checked little-endian reader over bytes from outside (replies,
// requests, files): a view consumed from the front. A read fills its value and
// advances, or fails, leaves the value alone and marks the reader failed, so
// every later read fails too and a decoder may check once per record. The
// bytes are not owned and must outlive the reader. One thread at a time.
//
//   ByteReader in(packet, length);
//   uint16_t count = 0;
//   uint32_t date = 0;
//   if (!in.Skip(2) || !in.ReadU16(count) || !in.ReadU32(date))
//       return fail("reply cut short");

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class ByteReader final
{
public:
    ByteReader() = default;
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0)
    {
    }

    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_failed ? 0 : m_size - m_position; }
    bool AtEnd() const { return Remaining() == 0; }
    // The unread bytes; only the first Remaining() may be read.
    const uint8_t* Current() const { return m_data + m_position; }

    // Exactly n bytes, or nothing and failed.
    bool ReadBytes(void* out, std::size_t n)
    {
        if (!Has(n))
            return false;
        if (n > 0)
            std::memcpy(out, m_data + m_position, n);
        m_position += n;
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (!Has(n))
            return false;
        m_position += n;
        return true;
    }

    bool ReadU8(uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadU16(uint16_t& value) { return ReadLE(value); }
    bool ReadI16(int16_t& value) { return ReadLE(value); }
    bool ReadU32(uint32_t& value) { return ReadLE(value); }
    bool ReadI32(int32_t& value) { return ReadLE(value); }
    bool ReadF32(float& value)
    {
        uint32_t bits = 0;
        if (!ReadLE(bits))
            return false;
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }

    // Marks the reader failed; for decoders that find a bad value themselves.
    void Fail() { m_failed = true; }

private:
    bool Has(std::size_t n)
    {
        if (m_failed || n > m_size - m_position) {
            m_failed = true;
            return false;
        }
        return true;
    }

    template <typename T>
    bool ReadLE(T& value)
    {
        if (!Has(sizeof(T)))
            return false;
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<U>(bits | static_cast<U>(static_cast<U>(m_data[m_position + i]) << (8 * i)));
        value = static_cast<T>(bits);
        m_position += sizeof(T);
        return true;
    }

    const uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_failed = false;
};
