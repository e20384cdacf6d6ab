// The interface bodies' archive reader: the first byte picks the body's type,
// the rest is the body. A body the reader accepts must write back, from the
// values read, exactly the bytes it consumed (wide texts aside, where a lone
// surrogate reads as U+FFFD); and a collection never holds more elements
// than the bytes could.

#include <cstring>
#include <list>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "RecordArchive.h"

namespace {

using DVFuzz::Check;

template <typename T, typename Load, typename Save>
void roundTrip(const uint8_t* data, std::size_t size, Load load, Save save, bool exact)
{
    // A copy of exactly the size, so a read past it is caught.
    std::vector<uint8_t> body(data, data + size);
    EPIFIArchive in(body.empty() ? nullptr : body.data(), body.size());
    T value{};
    if (!load(in, value)) {
        Check(!in.Ok() && !in.Error().empty());
        return;
    }
    Check(in.Position() <= size);
    std::vector<uint8_t> again(in.Position() + 64);
    EPIFOArchive out(again.data(), again.size());
    save(out, value);
    Check(out.Ok());
    if (exact)
        Check(out.Size() == in.Position() && std::memcmp(again.data(), body.data(), out.Size()) == 0);
}

template <typename T>
void vectorOf(const uint8_t* data, std::size_t size, bool exact = true)
{
    roundTrip<std::vector<T>>(
        data, size, [](EPIFIArchive& in, std::vector<T>& v) { return LoadVector(in, v); },
        [](EPIFOArchive& out, const std::vector<T>& v) { SaveVector(out, v); }, exact);
}

template <typename T>
void objectOf(const uint8_t* data, std::size_t size, bool exact = true)
{
    roundTrip<T>(
        data, size, [](EPIFIArchive& in, T& v) { return LoadObject(in, v); },
        [](EPIFOArchive& out, const T& v) { SaveObject(out, v); }, exact);
}

} // namespace

DV_FUZZ_TARGET(epif_archive)
{
    if (size == 0)
        return 0;
    const uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 12) {
    case 0: vectorOf<SecurityID_t>(body, length); break;
    case 1:
        roundTrip<std::list<SecurityID_t>>(
            body, length, [](EPIFIArchive& in, std::list<SecurityID_t>& v) { return LoadList(in, v); },
            [](EPIFOArchive& out, const std::list<SecurityID_t>& v) { SaveList(out, v); }, true);
        break;
    case 2: vectorOf<RTData_t>(body, length); break;
    case 3: vectorOf<DayData_t>(body, length); break;
    case 4: vectorOf<TSPData_t>(body, length); break;
    case 5: vectorOf<TDPData_t>(body, length); break;
    case 6: vectorOf<GBBQ_t>(body, length); break;
    case 7: objectOf<DBFField_t>(body, length); break;
    case 8: objectOf<BondInfo_t>(body, length, false); break;
    case 9: vectorOf<THSCJ_t>(body, length); break;
    case 10: vectorOf<CThostFtdcOrderField>(body, length); break;
    default: {
        // Primitives and texts one after another, as request bodies hold them.
        std::vector<uint8_t> copy(body, body + length);
        EPIFIArchive in(copy.empty() ? nullptr : copy.data(), copy.size());
        int32_t number = 0;
        std::string text;
        std::wstring wide;
        SecurityID_t id;
        bool flag = false;
        if (in.I32(number) && in.Text(text) && LoadObject(in, id) && in.WideText(wide) && in.Bool(flag))
            Check(in.Position() <= length && text.size() <= length);
        break;
    }
    }
    return 0;
}
