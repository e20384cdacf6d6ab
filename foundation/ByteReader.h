#pragma once
// Bounds-checked little-endian reading of outside bytes (files, packets). A
// view consumed from the front: a read fills its value and advances, or
// fails, leaves the value alone and marks the reader failed; once failed,
// every later read fails too, so a decoder may check once per record. The
// reader does not own the bytes, which must outlive it. One thread.
//
//   ByteReader in(bytes.data(), bytes.size());
//   uint16_t count = 0;
//   if (!in.ReadU16(count) || !in.Has(uint64_t{count} * RECORD_SIZE))
//       return fail("counts pass the end of the file");

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class ByteReader final
{
public:
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(data != nullptr ? size : 0)
    {
    }

    std::size_t Remaining() const { return m_failed ? 0 : m_size - m_pos; }
    std::size_t Position() const { return m_pos; }
    bool Failed() const { return m_failed; }
    // Whether `count` more bytes are there; taken in 64 bits, so a product of
    // two counts from the input cannot wrap.
    bool Has(uint64_t count) const { return !m_failed && count <= m_size - m_pos; }

    bool ReadU8(uint8_t& value) { return readLE(value); }
    bool ReadU16(uint16_t& value) { return readLE(value); }
    bool ReadU32(uint32_t& value) { return readLE(value); }

    // Exactly `count` bytes, or nothing.
    bool ReadBytes(void* out, std::size_t count)
    {
        if (!take(count))
            return false;
        if (count > 0)
            std::memcpy(out, m_data + m_pos - count, count);
        return true;
    }
    bool Skip(std::size_t count) { return take(count); }

    // A field of `width` bytes holding a text ended by a zero byte; a field
    // without one gives all its bytes. Consumes the whole field.
    bool ReadFixedText(std::size_t width, std::string& out)
    {
        if (!take(width))
            return false;
        const char* field = reinterpret_cast<const char*>(m_data + m_pos - width);
        std::size_t length = 0;
        while (length < width && field[length] != '\0')
            ++length;
        out.assign(field, length);
        return true;
    }

private:
    bool take(std::size_t count)
    {
        if (!Has(count)) {
            m_failed = true;
            return false;
        }
        m_pos += count;
        return true;
    }

    template <typename T>
    bool readLE(T& value)
    {
        if (!take(sizeof(T)))
            return false;
        T result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result = static_cast<T>(result | static_cast<T>(T{m_data[m_pos - sizeof(T) + i]} << (8 * i)));
        value = result;
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_failed = false;
};
