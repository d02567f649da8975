/*
 * Exercises CMemDataObject, an in-memory stream of named, typed entries, by writing, reading,
 * removing, copying and serializing them. In serialized form an object has two parts: "ids" lists
 * the names as "idCount", "id0", "id1" and so on, and "data" holds each entry under its name as a
 * type and a value. A complete stream replaces the whole set of names, while an incremental one
 * updates the entries present. Small local ISerialize and IDeSerialize types build such streams by
 * hand or look inside nested objects.
 */
#include "serialization/MemDataObject.h"

#include "core/containers/NamedAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel::Serialization;

namespace {

// Reads the "ids" list of a serialized object back as strings.
std::vector<std::string> ReadIds(const CMemDataObject& serialized)
{
    struct CIds : IDeSerialize {
        std::vector<std::string> names;
        bool DeSerializeFrom(const IReadDataStream& stream) override
        {
            int count = -1;
            if (!stream.ReadInt("idCount", count))
                return false;
            // A count of 0 skips the loop and succeeds, which is how an empty object reads back as
            // an empty list.
            for (int i = 0; i < count; ++i) {
                char* text = nullptr;
                if (!stream.ReadString(("id" + std::to_string(i)).c_str(), text))
                    return false;
                // A std::string cannot be built from null, so a null name becomes a visible
                // marker; delete[] on null does nothing.
                names.emplace_back(text ? text : "<null>");
                delete[] text;
            }
            return true;
        }
    } ids;
    // EXPECT is used because ASSERT returns without a value and would not compile in this
    // function. After a failure the names read so far are returned.
    EXPECT_TRUE(serialized.ReadObject("ids", ids));
    return ids.names;
}

// A nested object with one int and one string. It has no state, so tests can pass a temporary.
class CWriteAB : public ISerialize {
public:
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        return stream.WriteInt("a", 1) && stream.WriteString("b", "two");
    }
};

} // namespace

// A name has one entry whatever its type: the string takes the place of the int, and the int can
// no longer be read.
TEST(MemDataObject, WriteReplacesWhateverKind)
{
    CMemDataObject object;
    object.WriteInt("x", 3);
    object.WriteString("x", "text");
    int value = 42;
    EXPECT_FALSE(object.ReadInt("x", value));
    EXPECT_EQ(value, 42);
    char* text = nullptr;
    ASSERT_TRUE(object.ReadString("x", text));
    EXPECT_STREQ(text, "text");
    delete[] text;
    EXPECT_FALSE(object.ReadInt("missing", value));
    // Removing a name that does not exist counts as success.
    EXPECT_TRUE(object.RemoveAttribute("missing"));
    EXPECT_TRUE(object.RemoveAttribute("x"));
    EXPECT_FALSE(object.HasAttribute("x"));
}

// Both 7 and 0.5 would fit the wider type exactly, yet the reads fail and leave the variables
// alone.
TEST(MemDataObject, NoWideningBetweenKinds)
{
    CMemDataObject object;
    object.WriteInt("i", 7);
    object.WriteFloat("f", 0.5f);
    std::int64_t wide = 1;
    double real = 2;
    EXPECT_FALSE(object.ReadInt64("i", wide));
    EXPECT_FALSE(object.ReadDouble("f", real));
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(real, 2);
}

TEST(MemDataObject, NullAndEmptyStrings)
{
    CMemDataObject object;
    object.WriteString("null", nullptr);
    object.WriteString("empty", "");
    // A non-null dummy, so that the null read back is known to come from ReadString and not from
    // the initial value.
    char* text = reinterpret_cast<char*>(1);
    ASSERT_TRUE(object.ReadString("null", text));
    EXPECT_EQ(text, nullptr);
    ASSERT_TRUE(object.ReadString("empty", text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    delete[] text;
}

// Names are ordered by byte value, not by insertion, number or alphabet: 'B' (0x42) comes before
// 'a' (0x61), and "a10" before "a9" because '1' is less than '9'.
TEST(MemDataObject, IdsListedInByteOrder)
{
    CMemDataObject object;
    for (const char* name : {"a9", "a", "B", "a10"})
        object.WriteInt(name, 1);
    CMemDataObject serialized;
    ASSERT_TRUE(object.SerializeTo(serialized));
    EXPECT_EQ(ReadIds(serialized), (std::vector<std::string>{"B", "a", "a10", "a9"}));

    CMemDataObject empty;
    CMemDataObject emptySerialized;
    ASSERT_TRUE(empty.SerializeTo(emptySerialized));
    EXPECT_TRUE(ReadIds(emptySerialized).empty());
    struct CNothing : IDeSerialize {
        bool DeSerializeFrom(const IReadDataStream&) override { return true; }
    } nothing;
    // An empty object still writes "data", so this read finds a sub-object with nothing in it.
    EXPECT_TRUE(emptySerialized.ReadObject("data", nothing));
}

TEST(MemDataObject, SerializedRoundTripIsDeep)
{
    CMemDataObject object;
    object.WriteDouble("gain", 0.5);
    object.WriteBool("on", true);
    // Bit 40 lies outside 32 bits, so a narrowed value would come back as 0.
    object.WriteInt64("big", 1LL << 40);
    const char bytes[] = {1, 2, 3};
    object.WriteData("blob", bytes, 3);
    // The temporary writer is gone after this statement, so the object must hold the entries
    // themselves and not refer back to it.
    object.WriteObject("nested", CWriteAB());

    CMemDataObject serialized;
    ASSERT_TRUE(object.SerializeTo(serialized));
    CMemDataObject back;
    ASSERT_TRUE(back.DeSerializeFrom(serialized));

    double gain = 0;
    bool on = false;
    std::int64_t big = 0;
    ASSERT_TRUE(back.ReadDouble("gain", gain));
    ASSERT_TRUE(back.ReadBool("on", on));
    ASSERT_TRUE(back.ReadInt64("big", big));
    EXPECT_EQ(gain, 0.5);
    EXPECT_TRUE(on);
    EXPECT_EQ(big, 1LL << 40);
    std::uint64_t size = 0;
    // As with a buffer's GetData, a null destination and size 0 ask for the length alone.
    ASSERT_TRUE(back.ReadDataToBuffer("blob", nullptr, size));
    EXPECT_EQ(size, 3u);

    struct CReadAB : IDeSerialize {
        int a = 0;
        std::string b;
        bool DeSerializeFrom(const IReadDataStream& stream) override
        {
            char* text = nullptr;
            const bool ok = stream.ReadInt("a", a) && stream.ReadString("b", text);
            // If reading "a" fails, "b" is never tried and text stays null, hence the check before
            // building the string.
            b = text ? text : "";
            delete[] text;
            return ok;
        }
    } nested;
    ASSERT_TRUE(back.ReadObject("nested", nested));
    EXPECT_EQ(nested.a, 1);
    EXPECT_EQ(nested.b, "two");
}

// Covers the three cases of a full replacement: "a" is added, "b" changes from string to int, and
// "c" is dropped because the stream does not list it.
TEST(MemDataObject, CompleteStreamReplacesTheNameSet)
{
    CMemDataObject source;
    source.WriteInt("a", 1);
    source.WriteInt("b", 2);
    CMemDataObject serialized;
    source.SerializeTo(serialized);

    CMemDataObject target;
    target.WriteString("b", "old");
    target.WriteInt("c", 3);
    ASSERT_TRUE(target.DeSerializeFrom(serialized));
    int a = 0, b = 0;
    EXPECT_TRUE(target.ReadInt("a", a));
    EXPECT_TRUE(target.ReadInt("b", b));
    EXPECT_FALSE(target.HasAttribute("c"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(MemDataObject, IncrementalStreamWithoutIdsKeepsNames)
{
    CMemDataObject target;
    target.WriteInt("a", 1);
    target.WriteInt("b", 2);

    // Only "data" with a new value for "b".
    struct CData : ISerialize {
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            struct CB : ISerialize {
                bool SerializeTo(IWriteDataStream& s) const override
                {
                    // An entry inside "data" has the same form as a serialized CDataBuffer, a type
                    // name and a value.
                    return s.WriteString("type", "Int32") && s.WriteInt("value", 20);
                }
            };
            return stream.WriteObject("b", CB());
        }
    };
    CMemDataObject diff;
    diff.SetIncremental(true);
    diff.WriteObject("data", CData());
    // False does not mean untouched here: the missing "ids" makes the call fail, yet "b" still
    // goes from 2 to 20 and "a" stays.
    EXPECT_FALSE(target.DeSerializeFrom(diff));
    int a = 0, b = 0;
    EXPECT_TRUE(target.ReadInt("a", a));
    EXPECT_TRUE(target.ReadInt("b", b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 20);
}

TEST(MemDataObject, CorruptCompleteStreamLeavesEntries)
{
    CMemDataObject target;
    target.WriteInt("keep", 1);
    // No "ids", then an absurd count: both fail and change nothing.
    CMemDataObject noIds;
    EXPECT_FALSE(target.DeSerializeFrom(noIds));
    struct CHugeIds : ISerialize {
        int count;
        explicit CHugeIds(int c) : count(c) {}
        bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteInt("idCount", count); }
    };
    // One count below zero and the largest 32-bit int. Neither may lead to removing entries or to
    // looping over names that are not there.
    for (int count : {-1, 0x7fffffff}) {
        CMemDataObject huge;
        huge.WriteObject("ids", CHugeIds(count));
        EXPECT_FALSE(target.DeSerializeFrom(huge)) << count;
        // The same stream again as incremental: a missing list is tolerated to the point of
        // applying "data", but a bad count still changes nothing.
        huge.SetIncremental(true);
        EXPECT_FALSE(target.DeSerializeFrom(huge)) << count;
    }
    EXPECT_TRUE(target.HasAttribute("keep"));
}

TEST(MemDataObject, CopySkipsEmptyEntriesAndKeepsContext)
{
    Corvel::Containers::CNamedAttributes context;
    context.SetAttribute("ApplicativeContext", "Preset");
    CMemDataObject object(&context);
    object.WriteString("null", nullptr);
    object.WriteInt("n", 5);
    object.WriteObject("nested", CWriteAB());

    // A None entry comes from reading a serialized "None" buffer.
    struct CIdsNone : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override { return s.WriteInt("idCount", 1) && s.WriteString("id0", "none"); }
    };
    struct CDataNone : ISerialize {
        bool SerializeTo(IWriteDataStream& s) const override
        {
            struct CNone : ISerialize {
                // Only the type is written, since a None entry has no value.
                bool SerializeTo(IWriteDataStream& n) const override { return n.WriteString("type", "None"); }
            };
            return s.WriteObject("none", CNone());
        }
    };
    CMemDataObject withNone;
    withNone.WriteObject("ids", CIdsNone());
    withNone.WriteObject("data", CDataNone());
    ASSERT_TRUE(object.DeSerializeFrom(withNone));
    EXPECT_TRUE(object.HasAttribute("none"));
    // The complete stream above listed only "none", so every earlier entry is gone; these two are
    // put back so that the copy has a null string to skip and an int to keep.
    object.WriteString("null", nullptr);
    object.WriteInt("n", 5);

    // The copy leaves out None entries and null strings, so it can hold fewer names than its
    // source. The context is shared by pointer and must outlive both objects.
    const CMemDataObject copy(object);
    EXPECT_EQ(copy.GetContext(), &context);
    EXPECT_FALSE(copy.IsIncremental());
    EXPECT_FALSE(copy.HasAttribute("none"));
    EXPECT_FALSE(copy.HasAttribute("null"));
    int n = 0;
    EXPECT_TRUE(copy.ReadInt("n", n));
    EXPECT_EQ(n, 5);
}

TEST(MemDataObject, NestedObjectsShareTheContext)
{
    Corvel::Containers::CNamedAttributes context;
    CMemDataObject object(&context);
    object.WriteObject("nested", CWriteAB());
    struct CContextProbe : IDeSerialize {
        const Corvel::Containers::IConstNamedAttributes* seen = nullptr;
        bool DeSerializeFrom(const IReadDataStream& stream) override
        {
            // Records which context the nested stream offers. The test compares addresses, so an
            // equal copy of the context would not pass.
            seen = stream.GetContext();
            return true;
        }
    } probe;
    ASSERT_TRUE(object.ReadObject("nested", probe));
    EXPECT_EQ(probe.seen, &context);

    // Entries created while reading get it too.
    CMemDataObject serialized;
    object.SerializeTo(serialized);
    // The serialized object was given no context, so the one the probe sees below must come from
    // the object doing the reading.
    CMemDataObject fresh(&context);
    ASSERT_TRUE(fresh.DeSerializeFrom(serialized));
    CContextProbe freshProbe;
    ASSERT_TRUE(fresh.ReadObject("nested", freshProbe));
    EXPECT_EQ(freshProbe.seen, &context);
}
