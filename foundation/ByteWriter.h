#pragma once
// The writing side of ByteReader: little-endian values appended to a buffer
// of fixed capacity that the caller owns (a shared data area, a packet). A
// write that does not fit writes nothing and marks the writer failed, so
// every later write fails too and the caller checks once at the end. One
// thread at a time.
//
//   ByteWriter out(area, areaSize);
//   out.WriteU32(count);
//   out.WriteF64(price);
//   if (!out.Ok())
//       return fail("body larger than the area");

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

class ByteWriter final
{
public:
    ByteWriter(void* buffer, std::size_t capacity)
        : m_data(static_cast<uint8_t*>(buffer)), m_capacity(buffer ? capacity : 0)
    {
    }

    bool Ok() const { return !m_failed; }
    bool Failed() const { return m_failed; }
    // Bytes written so far.
    std::size_t Size() const { return m_position; }
    std::size_t Capacity() const { return m_capacity; }

    bool WriteBytes(const void* bytes, std::size_t n)
    {
        if (!room(n))
            return false;
        if (n > 0)
            std::memcpy(m_data + m_position, bytes, n);
        m_position += n;
        return true;
    }

    bool WriteU8(uint8_t value) { return WriteBytes(&value, 1); }
    bool WriteU16(uint16_t value) { return WriteLE(value); }
    bool WriteI16(int16_t value) { return WriteLE(value); }
    bool WriteU32(uint32_t value) { return WriteLE(value); }
    bool WriteI32(int32_t value) { return WriteLE(value); }
    bool WriteU64(uint64_t value) { return WriteLE(value); }
    bool WriteI64(int64_t value) { return WriteLE(value); }
    bool WriteF32(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return WriteLE(bits);
    }
    bool WriteF64(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return WriteLE(bits);
    }

    void Fail() { m_failed = true; }

private:
    bool room(std::size_t n)
    {
        if (m_failed || n > m_capacity - m_position) {
            m_failed = true;
            return false;
        }
        return true;
    }

    template <typename T>
    bool WriteLE(T value)
    {
        if (!room(sizeof(T)))
            return false;
        using U = std::make_unsigned_t<T>;
        const U bits = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            m_data[m_position + i] = static_cast<uint8_t>(bits >> (8 * i));
        m_position += sizeof(T);
        return true;
    }

    uint8_t* m_data;
    std::size_t m_capacity;
    std::size_t m_position = 0;
    bool m_failed = false;
};
