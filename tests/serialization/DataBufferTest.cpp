/*
 * Exercises CDataBuffer, which holds one value together with its type: typed writes and reads,
 * equality, raw bytes, nested objects and its own serialized form. Out parameters are often primed
 * with a recognisable value, so that a read which stores something can be told from one which
 * leaves them alone. CMemDataObject serves as the stream that buffers are written to and restored
 * from. Text returned by ReadString belongs to the caller, who frees it with delete[].
 */
#include "serialization/DataBuffer.h"
#include "serialization/MemDataObject.h"

#include "core/objects/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace Corvel::Serialization;

namespace {

// Writes the given pairs of int entries.
class CIntsWriter : public ISerialize {
public:
    // The name pointer is kept, not copied, so the text must outlive the writer; string literals
    // do.
    CIntsWriter(const char* name, int value) : m_name(name), m_value(value) {}
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteInt(m_name, m_value); }

private:
    const char* m_name;
    int m_value;
};

} // namespace

// A read of another type fails and leaves its out parameter as it was, even where int to int64
// would lose nothing.
TEST(DataBuffer, ReadsCheckTypeAndNeverConvert)
{
    CDataBuffer buffer;
    ASSERT_TRUE(buffer.WriteInt(5));
    std::int64_t wide = 77;
    double real = 1.5;
    EXPECT_FALSE(buffer.ReadInt64(wide));
    EXPECT_FALSE(buffer.ReadDouble(real));
    EXPECT_EQ(wide, 77);
    EXPECT_EQ(real, 1.5);
    // The argument's type counts as well as its value: an int64 5 does not equal the stored int 5.
    EXPECT_FALSE(buffer.IsEqual(std::int64_t(5)));
    EXPECT_TRUE(buffer.IsEqual(5));

    int value = 0;
    // Writing a string replaces both value and type, so the int read below fails instead of
    // returning the earlier 5.
    ASSERT_TRUE(buffer.WriteString("x"));
    EXPECT_FALSE(buffer.ReadInt(value));
    EXPECT_EQ(value, 0);

    // The 32-bit size form of ReadData stores 0 when it fails.
    char* block = nullptr;
    int size = 99;
    EXPECT_FALSE(buffer.ReadData(block, size));
    EXPECT_EQ(size, 0);
}

TEST(DataBuffer, FixedTypesRoundTrip)
{
    CDataBuffer buffer;
    bool flag = false;
    ASSERT_TRUE(buffer.WriteBool(true));
    ASSERT_TRUE(buffer.ReadBool(flag));
    EXPECT_TRUE(flag);
    float f = 0;
    ASSERT_TRUE(buffer.WriteFloat(0.25f));
    ASSERT_TRUE(buffer.ReadFloat(f));
    EXPECT_EQ(f, 0.25f);
    std::int64_t big = 0;
    // The smallest int64 has only its top bit set, so a detour through 32 bits would turn it into
    // 0.
    ASSERT_TRUE(buffer.WriteInt64(std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(buffer.ReadInt64(big));
    EXPECT_EQ(big, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(buffer.GetType(), CDataBuffer::kInt64);
}

// Null and empty are two different string values, and neither compares equal to the other.
TEST(DataBuffer, StringsNullAndEmpty)
{
    CDataBuffer buffer;
    ASSERT_TRUE(buffer.WriteString(""));
    char* text = nullptr;
    ASSERT_TRUE(buffer.ReadString(text));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], '\0');
    delete[] text;
    EXPECT_TRUE(buffer.IsEqual(""));
    EXPECT_FALSE(buffer.IsEqual(static_cast<const char*>(nullptr)));

    ASSERT_TRUE(buffer.WriteString(nullptr));
    EXPECT_EQ(buffer.GetType(), CDataBuffer::kString);
    // The pointer starts as a non-null dummy, never dereferenced, so the null found afterwards
    // proves that ReadString assigned it.
    text = reinterpret_cast<char*>(1);
    ASSERT_TRUE(buffer.ReadString(text));
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(buffer.IsEqual(static_cast<const char*>(nullptr)));
    CMemDataObject target;
    // A null string can be held and read back but not written to a stream: WriteTo fails and
    // leaves no entry behind.
    EXPECT_FALSE(buffer.WriteTo(target, "s"));
    EXPECT_FALSE(target.HasAttribute("s"));
}

TEST(DataBuffer, ByteBlocksAndGetData)
{
    CDataBuffer buffer;
    ASSERT_TRUE(buffer.WriteData(nullptr, 0));
    EXPECT_EQ(buffer.GetType(), CDataBuffer::kBytes);
    char small[4];
    // The size goes in as the capacity, here 4, and comes back as the stored length, here 0.
    std::uint64_t size = sizeof(small);
    EXPECT_TRUE(buffer.GetData(small, size));
    EXPECT_EQ(size, 0u);
    CMemDataObject target;
    ASSERT_TRUE(buffer.WriteTo(target, "empty"));
    std::uint64_t readSize = 5;
    char* block = reinterpret_cast<char*>(1);
    ASSERT_TRUE(target.ReadData("empty", block, readSize));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(readSize, 0u);

    const char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(buffer.WriteData(ten, sizeof(ten)));
    // A null destination with size 0 asks for the length alone, and that counts as success.
    size = 0;
    EXPECT_TRUE(buffer.GetData(nullptr, size));
    EXPECT_EQ(size, 10u);
    // Ten bytes do not fit in four, so the call fails, but it still reports 10 and the caller can
    // allocate and try again.
    size = sizeof(small);
    EXPECT_FALSE(buffer.GetData(small, size));
    EXPECT_EQ(size, 10u);
    char copy[16] = {};
    size = sizeof(copy);
    ASSERT_TRUE(buffer.GetData(copy, size));
    EXPECT_EQ(0, std::memcmp(copy, ten, 10));
    EXPECT_TRUE(buffer.IsEqual(ten, 10));
    // The first nine bytes match, but the lengths differ, so the blocks are unequal.
    EXPECT_FALSE(buffer.IsEqual(ten, 9));
}

// Doubles compare by value under the floating-point rules, where NaN differs from itself;
// comparing the bytes instead could make this test fail.
TEST(DataBuffer, NaNNeverEqual)
{
    CDataBuffer buffer;
    buffer.WriteDouble(std::nan(""));
    EXPECT_FALSE(buffer.IsEqual(std::nan("")));
    buffer.WriteDouble(0.5);
    EXPECT_TRUE(buffer.IsEqual(0.5));
    // 0.5 is exact in both float and double, so only the type makes this unequal.
    EXPECT_FALSE(buffer.IsEqual(0.5f));
}

// An object written over an object adds its entries to those already held, unlike a plain value,
// which replaces the old one.
TEST(DataBuffer, SuccessiveObjectWritesMerge)
{
    CDataBuffer buffer;
    ASSERT_TRUE(buffer.WriteObject(CIntsWriter("a", 1)));
    ASSERT_TRUE(buffer.WriteObject(CIntsWriter("b", 2)));
    CMemDataObject copy;
    ASSERT_TRUE(buffer.WriteTo(copy, "o"));

    struct CReader : IDeSerialize {
        int a = 0, b = 0;
        bool DeSerializeFrom(const IReadDataStream& stream) override
        {
            return stream.ReadInt("a", a) && stream.ReadInt("b", b);
        }
    } reader;
    ASSERT_TRUE(buffer.ReadObject(reader));
    EXPECT_EQ(reader.a, 1);
    EXPECT_EQ(reader.b, 2);
    CReader fromCopy;
    // The reader fails if either entry is missing, so this also proves that "a" reached the copy.
    ASSERT_TRUE(copy.ReadObject("o", fromCopy));
    EXPECT_EQ(fromCopy.b, 2);
}

TEST(DataBuffer, SelfDescribingForm)
{
    CDataBuffer buffer;
    buffer.WriteDouble(0.5);
    CMemDataObject stream;
    ASSERT_TRUE(buffer.SerializeTo(stream));
    char* type = nullptr;
    ASSERT_TRUE(stream.ReadString("type", type));
    EXPECT_STREQ(type, "Float64");
    delete[] type;
    double value = 0;
    ASSERT_TRUE(stream.ReadDouble("value", value));
    EXPECT_EQ(value, 0.5);

    // A buffer that was never written still states its type but leaves out "value".
    CDataBuffer none;
    CMemDataObject noneStream;
    ASSERT_TRUE(none.SerializeTo(noneStream));
    EXPECT_TRUE(noneStream.HasAttribute("type"));
    EXPECT_FALSE(noneStream.HasAttribute("value"));

    CDataBuffer back;
    ASSERT_TRUE(back.DeSerializeFrom(stream));
    EXPECT_TRUE(back.IsEqual(0.5));
}

TEST(DataBuffer, ReadingTypeNames)
{
    // Table of "type" texts: a known name reads, a wrong case or unknown one fails unchanged.
    struct {
        const char* type;
        bool ok;
    } cases[] = {{"Int32", true}, {"int32", false}, {"Float64 ", false}, {"Bogus", false}};
    for (const auto& c : cases) {
        CMemDataObject stream;
        stream.WriteString("type", c.type);
        stream.WriteInt("value", 9);
        CDataBuffer buffer;
        buffer.WriteString("keep");
        EXPECT_EQ(buffer.DeSerializeFrom(stream), c.ok) << c.type;
        EXPECT_EQ(buffer.IsEqual(9), c.ok) << c.type;
        // A known type whose value cannot be read would empty a buffer on a complete stream, so
        // "keep" surviving shows that the type text itself was refused.
        EXPECT_EQ(buffer.IsEqual("keep"), !c.ok) << c.type;
    }
}

// The type is known but its value is missing. A complete stream then empties the buffer, while an
// incremental one leaves the 4 in place; both report failure.
TEST(DataBuffer, MissingValueEmptiesUnlessIncrementalKeepsSameType)
{
    CMemDataObject stream;
    stream.WriteString("type", "Int32");
    CDataBuffer buffer;
    buffer.WriteInt(4);
    EXPECT_FALSE(buffer.DeSerializeFrom(stream));
    EXPECT_EQ(buffer.GetType(), CDataBuffer::kNone);

    // Written again because the failed read above emptied the buffer.
    buffer.WriteInt(4);
    stream.SetIncremental(true);
    EXPECT_FALSE(buffer.DeSerializeFrom(stream));
    EXPECT_TRUE(buffer.IsEqual(4));

    // An incremental stream without "type" updates the current type.
    CMemDataObject update;
    update.SetIncremental(true);
    update.WriteInt("value", 8);
    EXPECT_TRUE(buffer.DeSerializeFrom(update));
    EXPECT_TRUE(buffer.IsEqual(8));
}

TEST(DataBuffer, CreatedThroughRegistry)
{
    const char* id = Corvel::Guids::kCDataBuffer;
    // The id is passed both as the class and as the interface wanted, which is what the cast to
    // CDataBuffer relies on. The caller owns the new object.
    std::unique_ptr<CDataBuffer> buffer(static_cast<CDataBuffer*>(Corvel::Runtime::CreateObject(id, id)));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetType(), CDataBuffer::kNone);
    EXPECT_EQ(buffer->GetContext(), nullptr);
    EXPECT_STREQ(buffer->GetClassID(), "{E39EF26D-BED5-40a7-8E3F-F563B4FC5CCE}");
    // Asking for an interface the class does not offer gives null, so there is nothing to free.
    EXPECT_EQ(Corvel::Runtime::CreateObject(id, Corvel::Guids::kIFunction), nullptr);
}
