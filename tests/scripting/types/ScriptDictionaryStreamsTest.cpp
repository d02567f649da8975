/*
 * Checks that values pass through a script dictionary by way of the read and write streams, and
 * what each read gives when the stored value has another type or is absent. Each test fills one
 * root dictionary, directly or through a write stream, then reads it back through a read stream on
 * the same dictionary. Nested objects go through two small adapters that hand the nested stream to
 * a lambda. The fixture holds one reference to the root and gives it up while the engine still
 * exists.
 */
#include "scripting/engine/ASEngine.h"
#include "scripting/types/ScriptDictionary.h"
#include "scripting/types/ScriptDictionaryStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Corvel::AngelScriptEngine;

using Corvel::Serialization::IReadDataStream;
using Corvel::Serialization::IWriteDataStream;

namespace {

// Lets a test pass a lambda where the writer wants a serializable object; the lambda's result
// becomes that of SerializeTo, so returning false stands for a failed write.
class CLambdaSerialize : public Corvel::Serialization::ISerialize {
public:
    explicit CLambdaSerialize(std::function<bool(IWriteDataStream&)> f) : m_f(std::move(f)) {}
    bool SerializeTo(IWriteDataStream& stream) const override { return m_f(stream); }

private:
    std::function<bool(IWriteDataStream&)> m_f;
};

class CLambdaDeSerialize : public Corvel::Serialization::IDeSerialize {
public:
    explicit CLambdaDeSerialize(std::function<bool(const IReadDataStream&)> f) : m_f(std::move(f)) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override { return m_f(stream); }

private:
    std::function<bool(const IReadDataStream&)> m_f;
};

class ScriptDictionaryStreamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Setup());
        engine = host.GetEngine();
        root = CScriptDictionary::Create(engine);
        stringTypeId = engine->GetTypeIdByDecl("string");
    }
    // Runs before the fixture's members are destroyed, so the dictionary is released while host
    // still keeps its engine alive.
    void TearDown() override { root->Release(); }

    void SetString(CScriptDictionary* d, const char* key, const std::string& value)
    {
        // Set takes the value by address with its type id. The local ends with this call, so the
        // tests rely on the dictionary holding a string of its own.
        std::string copy = value;
        d->Set(key, &copy, stringTypeId);
    }

    CASEngine host;
    // Borrowed from host; only root is a reference the fixture must release.
    AngelScript::asIScriptEngine* engine = nullptr;
    CScriptDictionary* root = nullptr;
    int stringTypeId = 0;
};

} // namespace

TEST_F(ScriptDictionaryStreamsTest, NumbersAreReadTypedThenFromText)
{
    SetString(root, "gain", "0.5");
    SetString(root, "on", "1");
    SetString(root, "word", "true");
    SetString(root, "count", "12abc");
    root->Set("big", static_cast<AngelScript::asINT64>(4294967297ll));
    CASDictionaryReadDataStream stream(engine, root);

    double d = 0;
    EXPECT_TRUE(stream.ReadDouble("gain", d));
    EXPECT_EQ(d, 0.5);
    // Starts at -1 so that the 0 read from "0.5" shows the value was written, with the fraction
    // dropped.
    int i = -1;
    EXPECT_TRUE(stream.ReadInt("gain", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(stream.ReadInt("count", i));
    EXPECT_EQ(i, 12);
    // 4294967297 is 2^32 + 1, so an int keeps only the low 32 bits, 1.
    EXPECT_TRUE(stream.ReadInt("big", i));
    EXPECT_EQ(i, 1);
    bool b = false;
    EXPECT_TRUE(stream.ReadBool("on", b));
    EXPECT_TRUE(b);
    // Cleared again because the read of "on" left it true; "word" holds the text "true", which is
    // not read as a bool.
    b = false;
    EXPECT_FALSE(stream.ReadBool("word", b));
    EXPECT_FALSE(b);
    float f = 3.0f;
    EXPECT_FALSE(stream.ReadFloat("missing", f));
    EXPECT_EQ(f, 3.0f);
    // A failed read leaves its output alone: d still has the 0.5 read from "gain".
    EXPECT_FALSE(stream.ReadDouble("word", d));
    EXPECT_EQ(d, 0.5);
    EXPECT_FALSE(stream.IsIncremental());
}

TEST_F(ScriptDictionaryStreamsTest, WrittenValuesReadBack)
{
    CASDictionaryWriteDataStream writer(engine, root);
    // 0.1f has no exact binary form, but widening it to double and narrowing it back gives the
    // same float, so the comparison below can be exact.
    const float f = 0.1f;
    const std::int64_t big = -9000000000ll;
    // Starts with a zero byte and ends with bytes above 127, so a block treated as zero-terminated
    // text would come back wrong.
    const unsigned char block[5] = {0, 1, 2, 254, 255};
    EXPECT_TRUE(writer.WriteFloat("f", f));
    EXPECT_TRUE(writer.WriteInt64("big", big));
    EXPECT_TRUE(writer.WriteInt("small", -3));
    EXPECT_TRUE(writer.WriteBool("flag", true));
    EXPECT_TRUE(writer.WriteString("name", "héllo"));
    EXPECT_TRUE(writer.WriteData("block", block, sizeof block));
    EXPECT_TRUE(writer.WriteString("name", "replaced"));
    // The dictionary holds the float as a double and the int as an int64, so reading them back has
    // to narrow.
    EXPECT_EQ(root->GetTypeId("f"), AngelScript::asTYPEID_DOUBLE);
    EXPECT_EQ(root->GetTypeId("small"), AngelScript::asTYPEID_INT64);

    CASDictionaryReadDataStream reader(engine, root);
    float f2 = 0;
    EXPECT_TRUE(reader.ReadFloat("f", f2));
    EXPECT_EQ(f2, f);
    std::int64_t big2 = 0;
    EXPECT_TRUE(reader.ReadInt64("big", big2));
    EXPECT_EQ(big2, big);
    int small = 0;
    EXPECT_TRUE(reader.ReadInt("small", small));
    EXPECT_EQ(small, -3);
    bool flag = false;
    EXPECT_TRUE(reader.ReadBool("flag", flag));
    EXPECT_TRUE(flag);
    char* text = nullptr;
    ASSERT_TRUE(reader.ReadString("name", text));
    EXPECT_STREQ(text, "replaced");
    // The reader allocates the text with new[] and the caller owns it; the same goes for the block
    // below.
    delete[] text;

    char* data = nullptr;
    std::uint64_t size = 0;
    ASSERT_TRUE(reader.ReadData("block", data, size));
    ASSERT_EQ(size, sizeof block);
    EXPECT_EQ(std::memcmp(data, block, sizeof block), 0);
    delete[] data;

    // With no buffer the call succeeds and only reports the size needed.
    std::uint64_t needed = 0;
    EXPECT_TRUE(reader.ReadDataToBuffer("block", nullptr, needed));
    EXPECT_EQ(needed, 5u);
    unsigned char buffer[5] = {};
    // One byte short of the block: the read fails but sets room to the 5 bytes required.
    std::uint64_t room = 4;
    EXPECT_FALSE(reader.ReadDataToBuffer("block", buffer, room));
    EXPECT_EQ(room, 5u);
    room = 5;
    EXPECT_TRUE(reader.ReadDataToBuffer("block", buffer, room));
    EXPECT_EQ(std::memcmp(buffer, block, sizeof block), 0);
    EXPECT_FALSE(reader.ReadDataToBuffer("flag", buffer, room));
}

TEST_F(ScriptDictionaryStreamsTest, NestedObjectsAndFailedWrites)
{
    CASDictionaryWriteDataStream writer(engine, root);
    CLambdaSerialize good([](IWriteDataStream& s) { return s.WriteInt("x", 7); });
    // Writes a value before failing, so the test shows that a partly filled nested object is not
    // left under its key.
    CLambdaSerialize bad([](IWriteDataStream& s) {
        s.WriteInt("x", 1);
        return false;
    });
    EXPECT_TRUE(writer.WriteObject("inner", good));
    EXPECT_FALSE(writer.WriteObject("broken", bad));
    EXPECT_FALSE(root->Exists("broken"));

    CASDictionaryReadDataStream reader(engine, root);
    int x = 0;
    CLambdaDeSerialize read([&x](const IReadDataStream& s) { return s.ReadInt("x", x); });
    EXPECT_TRUE(reader.ReadObject("inner", read));
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(reader.ReadObject("missing", read));
    SetString(root, "text", "not a dictionary");
    EXPECT_FALSE(reader.ReadObject("text", read));
}

TEST_F(ScriptDictionaryStreamsTest, ContextComesFromTheOutermostMetadata)
{
    CScriptDictionary* metadata = CScriptDictionary::Create(engine);
    SetString(metadata, "ApplicativeContext", "Preset");
    metadata->Set("ignored", 5.0);
    const int dictionaryTypeId = engine->GetTypeIdByDecl("dictionary@");
    root->Set("[@METADATA]", &metadata, dictionaryTypeId);
    // The root took its own reference in Set, so the test can drop its one here; released before
    // Set, the metadata would already be gone.
    metadata->Release();
    CScriptDictionary* inner = CScriptDictionary::Create(engine);
    root->Set("inner", &inner, dictionaryTypeId);
    inner->Release();

    CASDictionaryReadDataStream reader(engine, root);
    const auto* context = reader.GetContext();
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->GetAttribute("ApplicativeContext"), "Preset");
    // The value under "ignored" is a number, and it is not offered as an attribute.
    EXPECT_EQ(context->GetAttribute("ignored"), nullptr);

    // Read after the nested stream has gone, so the attribute's text must outlive that stream. The
    // inner dictionary has no metadata of its own; "Preset" comes from the root's.
    const char* nestedValue = nullptr;
    CLambdaDeSerialize read([&nestedValue](const IReadDataStream& s) {
        if (const auto* c = s.GetContext())
            nestedValue = c->GetAttribute("ApplicativeContext");
        return true;
    });
    EXPECT_TRUE(reader.ReadObject("inner", read));
    EXPECT_STREQ(nestedValue, "Preset");

    CASDictionaryWriteDataStream writer(engine, root);
    ASSERT_NE(writer.GetContext(), nullptr);
    // Starts true so that false can only come from the lambda having run. Unlike the nested
    // reader, the nested writer has no context.
    bool nestedHasContext = true;
    CLambdaSerialize write([&nestedHasContext](IWriteDataStream& s) {
        nestedHasContext = s.GetContext() != nullptr;
        return true;
    });
    EXPECT_TRUE(writer.WriteObject("written", write));
    EXPECT_FALSE(nestedHasContext);

    CScriptDictionary* bare = CScriptDictionary::Create(engine);
    CASDictionaryReadDataStream bareReader(engine, bare);
    EXPECT_EQ(bareReader.GetContext(), nullptr);
    bare->Release();
}
