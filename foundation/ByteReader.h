#pragma once
// A bounds-checked reader over bytes from outside (replies, requests, files):
// a view consumed from the front. Little-endian, with big-endian forms for
// the network-order protocols (NTP). A read fills its value and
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
#include <string>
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
    // Whether `count` more bytes are there; taken in 64 bits, so a product of
    // two counts from the input cannot wrap. Does not fail the reader.
    bool Has(uint64_t count) const { return !m_failed && count <= m_size - m_position; }

    // Exactly n bytes, or nothing and failed.
    bool ReadBytes(void* out, std::size_t n)
    {
        if (!need(n))
            return false;
        if (n > 0)
            std::memcpy(out, m_data + m_position, n);
        m_position += n;
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (!need(n))
            return false;
        m_position += n;
        return true;
    }

    bool ReadU8(uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadU16(uint16_t& value) { return ReadLE(value); }
    bool ReadI16(int16_t& value) { return ReadLE(value); }
    bool ReadU32(uint32_t& value) { return ReadLE(value); }
    bool ReadI32(int32_t& value) { return ReadLE(value); }
    bool ReadU64(uint64_t& value) { return ReadLE(value); }
    bool ReadI64(int64_t& value) { return ReadLE(value); }
    bool ReadU16BE(uint16_t& value) { return ReadBE(value); }
    bool ReadU32BE(uint32_t& value) { return ReadBE(value); }
    bool ReadU64BE(uint64_t& value) { return ReadBE(value); }
    bool ReadF32(float& value)
    {
        uint32_t bits = 0;
        if (!ReadLE(bits))
            return false;
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }
    bool ReadF64(double& value)
    {
        uint64_t bits = 0;
        if (!ReadLE(bits))
            return false;
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }

    // A field of `width` bytes holding a text ended by a zero byte; a field
    // without one gives all its bytes. Consumes the whole field.
    bool ReadFixedText(std::size_t width, std::string& out)
    {
        const std::size_t start = m_position;
        if (!Skip(width))
            return false;
        const char* field = reinterpret_cast<const char*>(m_data + start);
        std::size_t length = 0;
        while (length < width && field[length] != '\0')
            ++length;
        out.assign(field, length);
        return true;
    }

    // Marks the reader failed; for decoders that find a bad value themselves.
    void Fail() { m_failed = true; }

private:
    bool need(std::size_t n)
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
        if (!need(sizeof(T)))
            return false;
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<U>(bits | static_cast<U>(static_cast<U>(m_data[m_position + i]) << (8 * i)));
        value = static_cast<T>(bits);
        m_position += sizeof(T);
        return true;
    }

    template <typename T>
    bool ReadBE(T& value)
    {
        static_assert(std::is_unsigned_v<T>);
        if (!need(sizeof(T)))
            return false;
        T bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<T>((bits << 8) | m_data[m_position + i]);
        value = bits;
        m_position += sizeof(T);
        return true;
    }

    const uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_failed = false;
};
