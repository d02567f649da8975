// The saved state of a hosted VST3 plug-in kept without the plug-in: what it reads from a stream,
// what it writes back, and what a stream without some entry leaves behind.

#include "audio/pluginhost/vst3/VST3StateData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvel::Audio::VST3Host;
using Corvel::Serialization::CMemDataObject;

namespace {

// The explicit lengths are needed because both byte strings hold a zero byte: built from the
// literal alone, the first would stop after "comp" (4 bytes instead of 10) and the second after
// "ctrl" (4 instead of 6). A state that treated its chunks as C strings would thus fail the
// comparisons.
const std::string kChunk("comp\0state", 10);
const std::string kControllerChunk("ctrl\0\xff", 6);

// A state as the plug-in adapter writes it.
void WriteFullState(CMemDataObject& stream)
{
    stream.WriteInt("version", 1);
    stream.WriteBool("bypassed", true);
    stream.WriteData("chunk", kChunk.data(), kChunk.size());
    stream.WriteData("controllerChunk", kControllerChunk.data(), kControllerChunk.size());
}

// The bytes of a data entry, or nothing when it is missing.
std::unique_ptr<std::string> ReadBytes(const CMemDataObject& stream, const char* name)
{
    char* data = nullptr;
    std::uint64_t size = 0;
    if (!stream.ReadData(name, data, size))
        return nullptr;
    // An entry that is present but has no buffer becomes an empty string, so a null result means
    // only that the read failed.
    auto bytes = std::make_unique<std::string>(data, data ? size : 0);
    // ReadData hands over an array that the caller must free; the string above already holds its
    // own copy.
    delete[] data;
    return bytes;
}

// Checks the state through what it serializes, not through accessors. The ASSERT lines leave only
// this function, so a calling test goes on after a failure here.
void ExpectFullState(const CVST3StateData& state)
{
    CMemDataObject written;
    EXPECT_TRUE(state.SerializeTo(written));
    // Both variables start at values other than the expected ones, so a read that reports success
    // without storing anything is still caught.
    int version = 0;
    bool bypassed = false;
    EXPECT_TRUE(written.ReadInt("version", version));
    EXPECT_EQ(version, 1);
    EXPECT_TRUE(written.ReadBool("bypassed", bypassed));
    EXPECT_TRUE(bypassed);
    auto chunk = ReadBytes(written, "chunk");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(*chunk, kChunk);
    auto controllerChunk = ReadBytes(written, "controllerChunk");
    ASSERT_TRUE(controllerChunk);
    EXPECT_EQ(*controllerChunk, kControllerChunk);
}

TEST(VST3StateData, KeepsEveryEntryThroughARoundTripAndACopy)
{
    CMemDataObject source;
    WriteFullState(source);
    CVST3StateData state;
    EXPECT_TRUE(state.DeSerializeFrom(source));
    ExpectFullState(state);

    // What it writes reads back the same, also in a copy.
    CMemDataObject written;
    state.SerializeTo(written);
    CVST3StateData reread;
    EXPECT_TRUE(reread.DeSerializeFrom(written));
    ExpectFullState(CVST3StateData(reread));
}

TEST(VST3StateData, AStreamWithoutAnEntryDropsItOnlyWhenComplete)
{
    struct Case {
        const char* missing;
        bool incremental;
        bool result;
        bool kept;
    };
    // With a complete stream only the controller chunk may be absent without failing the read; an
    // incremental one may lack any entry tried here. Even a failed complete read must not leave
    // the earlier entry behind, as the "chunk" row shows: result false, kept false.
    const Case cases[] = {
        {"controllerChunk", false, true, false},
        {"controllerChunk", true, true, true},
        {"chunk", false, false, false},
        {"chunk", true, true, true},
        {"version", false, false, false},
        {"bypassed", false, false, false},
        {"bypassed", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.missing) + (c.incremental ? " incremental" : " complete"));
        CMemDataObject full;
        WriteFullState(full);
        CVST3StateData state;
        // The state must hold every entry beforehand, or a kept entry could not be told from one
        // that was never there.
        ASSERT_TRUE(state.DeSerializeFrom(full));

        CMemDataObject partial;
        WriteFullState(partial);
        partial.RemoveAttribute(c.missing);
        partial.SetIncremental(c.incremental);
        EXPECT_EQ(state.DeSerializeFrom(partial), c.result);

        CMemDataObject written;
        state.SerializeTo(written);
        // This looks only at whether the entry is present, not at its value.
        EXPECT_EQ(written.HasAttribute(c.missing), c.kept);
    }
}

TEST(VST3StateData, AnIncrementalStreamReplacesOnlyWhatItHolds)
{
    CMemDataObject full;
    WriteFullState(full);
    CVST3StateData state;
    ASSERT_TRUE(state.DeSerializeFrom(full));

    CMemDataObject change;
    change.SetIncremental(true);
    change.WriteBool("bypassed", false);
    EXPECT_TRUE(state.DeSerializeFrom(change));

    CMemDataObject written;
    state.SerializeTo(written);
    // Starts as true, the value loaded first, so that only a stored false passes.
    bool bypassed = true;
    EXPECT_TRUE(written.ReadBool("bypassed", bypassed));
    EXPECT_FALSE(bypassed);
    auto chunk = ReadBytes(written, "chunk");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(*chunk, kChunk);
}

} // namespace
