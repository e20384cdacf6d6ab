#pragma once
// The archive form of the interface channel's bodies, written and read by our
// own code in place of Boost's binary archive (whose widths differ on this
// platform). Layout, fixed in docs/exportif.md:
//   header: u32 22, "serialization::archive", u8 4 (library version),
//           u8 4, u8 4, u8 4, u8 8 (int, long, float, double), i32 1
//   primitives little-endian; texts a u32 length then the bytes; wide texts
//   a u32 length in UTF-16 units then UTF-16LE; a record's type is preceded,
//   before its first object in the body, by u8 tracking 0 and u8 version 0.
// One archive per body; one thread.
//
//   EPIFOArchive out(area, areaSize);
//   SaveObject(out, id);                 // RecordArchive.h
//   if (!out.Ok()) ...                   // body larger than the area
//
//   EPIFIArchive in(area, areaSize);
//   if (!LoadObject(in, id)) log(in.Error());

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "ByteWriter.h"

namespace EPIFArchiveFormat {
inline constexpr char SIGNATURE[] = "serialization::archive";
constexpr uint8_t LIBRARY_VERSION = 4;
constexpr std::size_t HEADER_BYTES = 4 + 22 + 1 + 4 + 4;
} // namespace EPIFArchiveFormat

// One address per record type, the key of the class information written once.
template <typename T>
const void* EPIFTypeKey()
{
    static const char key = 0;
    return &key;
}

class EPIFOArchive final
{
public:
    // Writes the header at once.
    EPIFOArchive(void* area, std::size_t size);

    // False once anything did not fit; nothing more is written then.
    bool Ok() const { return m_out.Ok(); }
    std::size_t Size() const { return m_out.Size(); }

    // The class information of a record type, before its first object only.
    void ClassInfo(const void* typeKey);
    template <typename T>
    void ClassInfo()
    {
        ClassInfo(EPIFTypeKey<T>());
    }

    void U8(uint8_t v) { m_out.WriteU8(v); }
    void I16(int16_t v) { m_out.WriteI16(v); }
    void U16(uint16_t v) { m_out.WriteU16(v); }
    void I32(int32_t v) { m_out.WriteI32(v); }
    void U32(uint32_t v) { m_out.WriteU32(v); }
    void I64(int64_t v) { m_out.WriteI64(v); }
    void U64(uint64_t v) { m_out.WriteU64(v); }
    void F32(float v) { m_out.WriteF32(v); }
    void F64(double v) { m_out.WriteF64(v); }
    void Bool(bool v) { m_out.WriteU8(v ? 1 : 0); }
    void Text(const std::string& text);
    void WideText(const std::wstring& text);
    // A fixed array of chars: its count, then its bytes.
    void CharArray(const char* chars, std::size_t count);
    // A binary object: exactly its bytes.
    void Raw(const void* bytes, std::size_t count) { m_out.WriteBytes(bytes, count); }
    // A collection's count and item version (0).
    void CollectionHead(std::size_t count);

private:
    ByteWriter m_out;
    std::vector<const void*> m_seen;
};

class EPIFIArchive final
{
public:
    // Reads and checks the header at once; a bad one fails the archive.
    EPIFIArchive(const void* area, std::size_t size);

    bool Ok() const { return m_in.Ok() && m_error.empty(); }
    // What failed first; empty while Ok().
    const std::string& Error() const { return m_error; }
    std::size_t Position() const { return m_in.Position(); }

    bool ClassInfo(const void* typeKey);
    template <typename T>
    bool ClassInfo()
    {
        return ClassInfo(EPIFTypeKey<T>());
    }

    bool U8(uint8_t& v) { return check(m_in.ReadU8(v), "value"); }
    bool I16(int16_t& v) { return check(m_in.ReadI16(v), "value"); }
    bool U16(uint16_t& v) { return check(m_in.ReadU16(v), "value"); }
    bool I32(int32_t& v) { return check(m_in.ReadI32(v), "value"); }
    bool U32(uint32_t& v) { return check(m_in.ReadU32(v), "value"); }
    bool I64(int64_t& v) { return check(m_in.ReadI64(v), "value"); }
    bool U64(uint64_t& v) { return check(m_in.ReadU64(v), "value"); }
    bool F32(float& v) { return check(m_in.ReadF32(v), "value"); }
    bool F64(double& v) { return check(m_in.ReadF64(v), "value"); }
    bool Bool(bool& v);
    bool Text(std::string& text);
    bool WideText(std::wstring& text);
    // Exactly `count` chars, announced by a count equal to it.
    bool CharArray(char* chars, std::size_t count);
    bool Raw(void* bytes, std::size_t count) { return check(m_in.ReadBytes(bytes, count), "binary object"); }
    // A collection's count, refused when the bytes left could not hold that
    // many elements of at least minElementBytes each, and its item version.
    bool CollectionHead(uint32_t& count, std::size_t minElementBytes);

    // Marks the archive failed with a reason (the first one stays).
    bool Fail(const std::string& reason);

private:
    bool check(bool ok, const char* what);

    ByteReader m_in;
    std::string m_error;
    std::vector<const void*> m_seen;
};
