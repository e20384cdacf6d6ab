// Replays every seed corpus and every input a fuzz run once crashed on
// through its target, in the normal build and under the sanitizers: a fixed
// decoder stays fixed, and a target that no longer builds or runs shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"

namespace FuzzReplay_test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> TargetNames()
{
    std::vector<std::string> names;
    for (const auto& entry : DVFuzz::Targets())
        names.push_back(entry.first);
    return names;
}

std::vector<fs::path> Inputs(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored))
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FuzzReplay, EveryCorpusAndRegressionInputRunsThrough)
{
    const DVFuzz::TargetFunction target = DVFuzz::Targets().at(GetParam());
    const std::vector<fs::path> corpus = Inputs(fs::path(DV_FUZZ_CORPUS) / GetParam());
    ASSERT_FALSE(corpus.empty()) << "a target needs seeds in fuzz/corpus/" << GetParam();
    std::vector<fs::path> inputs = corpus;
    const std::vector<fs::path> regressions = Inputs(fs::path(DV_FUZZ_REGRESSIONS) / GetParam());
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    for (const fs::path& path : inputs) {
        SCOPED_TRACE(path.string());
        const std::string bytes = ReadAll(path);
        EXPECT_EQ(0, target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    // The empty input is every target's edge case.
    EXPECT_EQ(0, target(nullptr, 0));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A corpus or regression folder without a target would be replayed by nothing.
TEST(FuzzReplayFolders, EveryFolderBelongsToATarget)
{
    for (const char* root : {DV_FUZZ_CORPUS, DV_FUZZ_REGRESSIONS}) {
        std::error_code ignored;
        if (!fs::is_directory(root, ignored))
            continue;
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.is_directory()) {
                EXPECT_EQ(1u, DVFuzz::Targets().count(entry.path().filename().string()))
                    << entry.path() << " has no fuzz target";
            }
        }
    }
}

} // namespace

} // namespace FuzzReplay_test
