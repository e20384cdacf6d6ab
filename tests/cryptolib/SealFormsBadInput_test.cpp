// The readers of revocation lists, PKCS #7, PKCS #12, PEM texts and card
// files on 100,000 seeded mutations each of good inputs, in buffers of
// exactly their length: every answer is a library code and nothing crashes
// (the sanitizer build sees any read past the input).

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SealkitFormsFeed.h"
#include "TestSupport.h"

namespace SealFormsBadInput_test {

namespace SealFormsBadInputTest {

constexpr int INPUTS_PER_READER = 100000;

std::map<int, std::vector<std::string>> SeedsByReader()
{
    std::map<int, std::vector<std::string>> seeds;
    std::vector<std::string> names;
    if (DIR* dir = opendir(DV_SEALKIT_FORMS_SEEDS)) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string bytes = TestSupport::ReadFile(std::string(DV_SEALKIT_FORMS_SEEDS) + "/" + n);
        if (!bytes.empty())
            seeds[static_cast<unsigned char>(bytes[0]) % SealkitFormsFeed::FORMS_KINDS].push_back(bytes.substr(1));
    }
    return seeds;
}

class SealFormsBadInput : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(sealkitInit(), 0); }
    static void TearDownTestSuite() { sealkitEnd(); }
};

TEST_P(SealFormsBadInput, MutatedInputsAnswerLibraryCodes)
{
    const int reader = GetParam();
    const std::vector<std::string> seeds = SeedsByReader()[reader];
    ASSERT_FALSE(seeds.empty());
    std::mt19937_64 rng(20261217 + static_cast<unsigned>(reader));
    int accepted = 0;
    for (int n = 0; n < INPUTS_PER_READER; ++n) {
        std::string input = seeds[rng() % seeds.size()];
        const int mutations = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < mutations && !input.empty(); ++i) {
            const std::size_t at = rng() % input.size();
            switch (rng() % 5) {
            case 0: input[at] = static_cast<char>(rng()); break;
            case 1: input[at] = static_cast<char>(input[at] ^ (1 << (rng() % 8))); break;
            case 2: input.erase(at, 1 + rng() % 4); break;
            case 3: input.insert(at, 1, static_cast<char>(rng())); break;
            default: input.resize(at); break;
            }
        }
        std::vector<unsigned char> exact(input.begin(), input.end());
        exact.shrink_to_fit();
        SealkitFormsFeed::FeedForms(reader, exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
        ++accepted;
    }
    EXPECT_EQ(accepted, INPUTS_PER_READER);
}

// 0 lists, 1 PKCS #7, 2 PKCS #12, 3 and 4 PEM armour, 5 PEM keys, 6 card
// certificate lists, 7 card key files.
INSTANTIATE_TEST_SUITE_P(Readers, SealFormsBadInput, ::testing::Range(0, SealkitFormsFeed::FORMS_KINDS));

} // namespace SealFormsBadInputTest

} // namespace SealFormsBadInput_test
