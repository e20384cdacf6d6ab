// Bad bodies into the archive reader: wrong headers, every truncation of good
// bodies, counts the bytes cannot hold, and 100,000 random and mutated bodies
// in buffers of their exact size (so a read past the end is caught by the
// sanitizers). And the writer at the edge of the area.

#include <algorithm>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordArchive.h"
#include "RelaySharedBlock.h"
#include "TestSupport.h"

namespace ArchiveBadInput_test {

namespace {

std::string golden(const std::string& name)
{
    return TestSupport::ReadFile(TestSupport::FixturePath("exportif/bodies/" + name + ".bin"));
}

// Every decoder the two ends run on a body, on a copy of exactly its size.
bool decodeAll(const std::string& bytes)
{
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    const uint8_t* data = exact.empty() ? nullptr : exact.data();
    bool any = false;
    {
        EPIFIArchive in(data, exact.size());
        std::vector<SecurityID_t> ids;
        any |= LoadVector(in, ids);
    }
    {
        EPIFIArchive in(data, exact.size());
        std::list<SecurityID_t> ids;
        any |= LoadList(in, ids);
    }
    {
        EPIFIArchive in(data, exact.size());
        std::vector<DayData_t> days;
        any |= LoadVector(in, days);
    }
    {
        EPIFIArchive in(data, exact.size());
        std::vector<RTData_t> rt;
        any |= LoadVector(in, rt);
    }
    {
        EPIFIArchive in(data, exact.size());
        BondInfo_t bond;
        any |= LoadObject(in, bond);
    }
    {
        EPIFIArchive in(data, exact.size());
        std::vector<THSCJ_t> deals;
        any |= LoadVector(in, deals);
    }
    return any;
}

// The body's own decoder, on a copy of exactly its size.
template <typename T>
bool decodeAs(const std::string& bytes, bool (*load)(EPIFIArchive&, T&))
{
    const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    EPIFIArchive in(exact.empty() ? nullptr : exact.data(), exact.size());
    T value;
    return load(in, value);
}

bool decodeOwn(const std::string& name, const std::string& bytes)
{
    if (name == "security_ids")
        return decodeAs<std::vector<SecurityID_t>>(bytes, &LoadVector<SecurityID_t>);
    if (name == "security_list")
        return decodeAs<std::list<SecurityID_t>>(bytes, &LoadList);
    if (name == "daydata")
        return decodeAs<std::vector<DayData_t>>(bytes, &LoadVector<DayData_t>);
    if (name == "rtdata")
        return decodeAs<std::vector<RTData_t>>(bytes, &LoadVector<RTData_t>);
    return decodeAs<BondInfo_t>(bytes, &LoadObject<BondInfo_t>);
}

std::string headerWith(std::size_t at, char byte)
{
    std::string body = golden("security_ids");
    body[at] = byte;
    return body;
}

TEST(ArchiveBadInput, WrongHeadersFailClearly)
{
    const struct
    {
        const char* what;
        std::string body;
    } cases[] = {
        {"signature length", headerWith(0, 21)},
        {"signature text", headerWith(4, 'S')},
        {"library version", headerWith(26, 3)},
        {"size of int", headerWith(27, 8)},
        {"size of double", headerWith(30, 4)},
        {"endianness word", headerWith(31, 0)},
        {"empty body", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EPIFIArchive in(c.body.data(), c.body.size());
        EXPECT_FALSE(in.Ok());
        EXPECT_EQ(in.Error(), "archive header does not match");
        std::vector<SecurityID_t> ids{{1, "keep"}};
        EXPECT_FALSE(LoadVector(in, ids));
        EXPECT_EQ(ids.size(), 1u);  // left as it was
    }
}

TEST(ArchiveBadInput, EveryTruncationOfAGoodBodyFails)
{
    for (const char* name : {"security_ids", "daydata", "rtdata", "bondinfo", "security_list"}) {
        SCOPED_TRACE(name);
        const std::string body = golden(name);
        ASSERT_TRUE(decodeOwn(name, body));
        for (std::size_t length = 0; length < body.size(); ++length)
            EXPECT_FALSE(decodeOwn(name, body.substr(0, length))) << "cut at " << length;
    }
}

TEST(ArchiveBadInput, CountsTheBytesCannotHoldAreRefusedBeforeAnyReservation)
{
    const std::string good = golden("daydata");
    const std::size_t countAt = 35 + 2;  // header, class information of the vector
    for (const uint32_t count : {3u, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        std::string body = good;
        for (int i = 0; i < 4; ++i)
            body[countAt + i] = static_cast<char>(count >> (8 * i));
        EPIFIArchive in(body.data(), body.size());
        std::vector<DayData_t> days;
        EXPECT_FALSE(LoadVector(in, days));
        EXPECT_NE(in.Error().find("cannot fit"), std::string::npos) << in.Error();
    }
    // A text or wide text longer than what is left.
    std::string ids = golden("security_ids");
    ids[35 + 2 + 8 + 2 + 4] = static_cast<char>(0xFF);  // first code's length, low byte
    ids[35 + 2 + 8 + 2 + 4 + 3] = static_cast<char>(0xFF);
    EPIFIArchive in(ids.data(), ids.size());
    std::vector<SecurityID_t> read;
    EXPECT_FALSE(LoadVector(in, read));
    EXPECT_EQ(in.Error(), "text longer than the body");
}

TEST(ArchiveBadInput, RandomAndMutatedBodiesNeverCrash)
{
    std::vector<std::string> seeds;
    for (const char* name : {"security_ids", "empty_ids", "security_list", "daydata", "rtdata", "bondinfo", "thscj"})
        seeds.push_back(golden(name));
    std::mt19937 random(20101011);
    int accepted = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string body;
        if (round % 10 == 0) {
            body.resize(random() % 96);
            for (char& c : body)
                c = static_cast<char>(random());
        } else {
            body = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits && !body.empty(); ++e) {
                const std::size_t at = random() % body.size();
                switch (random() % 4) {
                case 0: body[at] = static_cast<char>(random()); break;
                case 1: body[at] = static_cast<char>(0xFF); break;
                case 2: body.erase(at, 1 + random() % 8); break;
                default: body.insert(at, 1 + random() % 4, static_cast<char>(random())); break;
                }
            }
        }
        accepted += decodeAll(body) ? 1 : 0;
    }
    // Mutations past the header mostly land in values, which read back fine.
    EXPECT_GT(accepted, 0);
}

TEST(ArchiveBadInput, WriterStopsAtTheEdgeOfTheArea)
{
    // Header (35) + text length (4) + text: exactly the area's size fits.
    const std::string text(RelaySharedBlock::AREA_BYTES - 35 - 4, 'x');
    std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES);
    {
        EPIFOArchive out(area.data(), area.size());
        out.Text(text);
        EXPECT_TRUE(out.Ok());
        EXPECT_EQ(out.Size(), RelaySharedBlock::AREA_BYTES);
    }
    {
        EPIFOArchive out(area.data(), area.size());
        out.Text(text + "y");  // one byte over
        EXPECT_FALSE(out.Ok());
        EXPECT_LT(out.Size(), area.size());
        out.I32(1);  // and nothing after it
        EXPECT_FALSE(out.Ok());
    }
    EPIFOArchive tiny(area.data(), 10);  // not even the header
    EXPECT_FALSE(tiny.Ok());
}

} // namespace

} // namespace ArchiveBadInput_test
