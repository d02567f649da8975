// Finding a VST2 module that moved under the root folders: by name, by a name that grew, from the
// process's cache; never by loading the candidates.

#include "audio/pluginhost/vst2/VST2Relocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace Corvel::Audio::VSTHost;

namespace VST2RelocationTesting {

// A root folder of its own for each test, removed afterwards.
class VST2Relocation : public ::testing::Test {
protected:
    // The order matters: the directory must exist and root must be set before roots is given its
    // path, because the searches in the tests start from roots.
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so the template has
        // to be a writable string, and base holds the real name afterwards.
        std::string base = (fs::temp_directory_path() / "vst2-relocation-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        root = base;
        roots.AddPaths(root.c_str());
    }
    void TearDown() override { fs::remove_all(root); }

    // A file that is no module at all: loading it would fail, so a search that loads is seen.
    std::string MakeFile(const std::string& relative) const
    {
        const fs::path path = fs::path(root) / relative;
        // An ofstream creates a file but no directories, so a path such as "C/deeper/Delay.so"
        // needs its parents made first.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "not a module";
        return path.string();
    }

    std::string root;
    Corvel::System::CRootPaths roots;
};

} // namespace VST2RelocationTesting

using VST2RelocationTesting::VST2Relocation;

TEST(VST2RelocationChecker, AcceptsANameThatSharesALongEnoughStartAndTheExtension)
{
    const struct {
        const char* wanted;
        const char* candidate;
        bool accepted;
    } cases[] = {
        {"/vst/Delay.so", "DelayPro.so", true},     // 5 common characters, threshold 2
        {"/vst/Delay.so", "Delay.so", true},
        {"/vst/Delay.so", "Del.so", true},          // 3 > 2
        {"/vst/Delay.so", "De.so", false},          // 2 is not longer than 2
        {"/vst/Delay.so", "DelayPro.dll", false},   // another extension
        {"/vst/Delay.so", "DelayPro", false},
        {"/vst/Reverberator.so", "Reverb.so", false}, // 6 is not longer than 12 / 2
        {"/vst/Reverberator.so", "Reverbera.so", true},
        {"/vst/AB.so", "ABC.so", false},           // "ABC" and "AB." share 2
    };
    for (const auto& c : cases) {
        CVSTPluginFileChecker checker(c.wanted);
        // The directory passed here differs from the one in each wanted path, so the accepted rows
        // also show that the directory does not decide.
        EXPECT_EQ(checker.Check("/elsewhere", c.candidate), c.accepted) << c.wanted << " / " << c.candidate;
    }
}

TEST_F(VST2Relocation, FindsAMovedModuleByNameThenByAGrownName)
{
    const std::string stored = root + "/A/Delay.so";
    std::string path = stored;
    EXPECT_FALSE(RelocateVST2Module(path, roots));
    EXPECT_EQ(path, stored);

    // A decoy in the same directory: "Chorus" and "Delay" differ from the first character.
    const std::string other = MakeFile("B/Chorus.so");
    const std::string renamed = MakeFile("B/DelayPro.so");
    path = stored;
    EXPECT_TRUE(RelocateVST2Module(path, roots));
    EXPECT_EQ(path, renamed);

    // An exact match now exists as well, yet the next call must still answer with the path
    // remembered from the previous one.
    const std::string moved = MakeFile("C/deeper/Delay.so");
    path = root + "/A/Delay.so";
    EXPECT_TRUE(RelocateVST2Module(path, roots)) << "the cached finding still exists";
    EXPECT_EQ(path, renamed);

    // The remembered path now names a missing file, so the next answer has to come from a new
    // search, two directories below the root.
    fs::remove(renamed);
    path = stored;
    EXPECT_TRUE(RelocateVST2Module(path, roots));
    EXPECT_EQ(path, moved) << "a file of the same name comes before a similar name";
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(VST2Relocation, ASecondReadOfTheSameReferenceTakesTheCachedPath)
{
    const std::string moved = MakeFile("B/Flanger.so");
    std::string path = root + "/A/Flanger.so";
    // The cache is one object for the whole process and other tests raise its counter too, so only
    // differences from this value mean anything.
    const int hits = CVST2RelocationCache::Get().GetHitCount();
    EXPECT_TRUE(RelocateVST2Module(path, roots));
    EXPECT_EQ(CVST2RelocationCache::Get().GetHitCount(), hits);
    // The first call overwrote path with the found file. The stored reference has to be put back,
    // or the second call would just see an existing module.
    path = root + "/A/Flanger.so";
    EXPECT_TRUE(RelocateVST2Module(path, roots));
    EXPECT_EQ(path, moved);
    EXPECT_EQ(CVST2RelocationCache::Get().GetHitCount(), hits + 1);

    std::string existing = moved;
    EXPECT_TRUE(RelocateVST2Module(existing, roots));
    EXPECT_EQ(existing, moved) << "a module at its path is not searched for";
}

TEST(VST2RelocationCache, KeepsTheMostRecentlyUsedFindings)
{
    // Filling the shared cache to kCapacity with new keys pushes out whatever earlier tests left,
    // so the order of use is known from here on.
    CVST2RelocationCache& cache = CVST2RelocationCache::Get();
    const auto key = [](int i) { return "/nowhere/lru/" + std::to_string(i) + ".so"; };
    for (int i = 0; i < static_cast<int>(CVST2RelocationCache::kCapacity); ++i)
        cache.Remember(key(i), key(i) + ".found");
    std::string found;
    EXPECT_TRUE(cache.Find(key(0), found)); // 0 is now the most recent
    EXPECT_EQ(found, key(0) + ".found");
    // One entry more than fits. This needs a key the loop did not use, so kCapacity must not
    // exceed 1000.
    cache.Remember(key(1000), "x");
    EXPECT_FALSE(cache.Find(key(1), found)) << "the least recently used went";
    EXPECT_TRUE(cache.Find(key(0), found));
    EXPECT_TRUE(cache.Find(key(1000), found));
    cache.Remember(key(0), "again");
    EXPECT_TRUE(cache.Find(key(0), found));
    EXPECT_EQ(found, "again");
}
