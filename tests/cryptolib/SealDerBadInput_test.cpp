// The library's DER and key-record decoders on 100,000 seeded mutations of
// good certificates, keys, raw key records and extension values, each in a
// buffer of exactly its length: every answer is a library code and nothing
// crashes (the sanitizer build sees any read past the input).

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "SealkitDerFeed.h"
#include "TestSupport.h"

namespace SealDerBadInput_test {

namespace SealDerBadInputTest {

constexpr int DER_INPUTS = 100000;

std::vector<std::string> SeedInputs()
{
    std::vector<std::string> seeds;
    if (DIR* dir = opendir(DV_SEALKIT_DER_SEEDS)) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                seeds.push_back(TestSupport::ReadFile(std::string(DV_SEALKIT_DER_SEEDS) + "/" + e->d_name));
        closedir(dir);
    }
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

TEST(SealDerBadInput, MutatedDerAndKeyRecordsAnswerLibraryCodes)
{
    const std::vector<std::string> seeds = SeedInputs();
    ASSERT_GE(seeds.size(), 10u);
    std::mt19937_64 rng(20261217);
    for (int n = 0; n < DER_INPUTS; ++n) {
        std::string input = seeds[rng() % seeds.size()];
        const int mutations = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < mutations && input.size() > 1; ++i) {
            const std::size_t at = 1 + rng() % (input.size() - 1);
            switch (rng() % 4) {
            case 0: input[at] = static_cast<char>(rng()); break;
            case 1: input[at] = static_cast<char>(input[at] ^ (1 << (rng() % 8))); break;
            case 2: input.erase(at, 1 + rng() % 4); break;
            default: input.resize(at); break;
            }
        }
        // Sometimes the same bytes go to another decoder.
        const int kind = rng() % 8 == 0 ? static_cast<int>(rng() % SealkitDerFeed::KINDS) : input[0];
        std::vector<unsigned char> exact(input.begin() + 1, input.end());
        exact.shrink_to_fit();
        SealkitDerFeed::Feed(kind, exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
    }
}

} // namespace SealDerBadInputTest

} // namespace SealDerBadInput_test
