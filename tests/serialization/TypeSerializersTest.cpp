/*
 * Writes polymorphic objects, named values and lists into data objects and checks what comes back,
 * including what happens on missing or contradictory entries. The shapes in TestShapes are the
 * polymorphic objects: their registration under IShape lets a reader create a square or a circle
 * from the "type" entry, and a destruction counter shows when ownership ends. CNamedShape joins a
 * name to such a pointer, and its tests follow creation, update in place, sharing and separation.
 * The list tests work on elements stored as "p0", "p1" and so on beside "pCount". The destruction
 * counter is shared by all tests, so a test that checks it sets it to zero first.
 */
#include "serialization/Base64.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/MemDataObject.h"
#include "serialization/NamedValueSerializers.h"
#include "serialization/TypeSerializers.h"
#include "serialization/XmlDataObject.h"

#include "core/objects/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

using namespace Corvel::Serialization;

namespace TestShapes {

inline constexpr char kIShape[] = "{5D0C2E71-9A3B-4c55-8E21-0F6A7B3C9D10}";
inline constexpr char kCSquare[] = "{A1B2C3D4-1111-4aaa-9bbb-123456789ABC}";
inline constexpr char kCCircle[] = "{A1B2C3D4-2222-4aaa-9bbb-123456789ABC}";

// Raised by ~CShape, so shapes held by temporary entries count too. Tests therefore reset it after
// their streams have been filled.
int g_destroyed = 0;

class IShape : public virtual ITypeSerializable {
public:
    virtual double GetSize() const = 0;
    // Returns a new object that the caller owns. A further concrete class has to override it, or
    // its clones would be cut down to the class it derives from.
    virtual IShape* Clone() const = 0;
};

class CShape : public IShape {
public:
    ~CShape() override { ++g_destroyed; }
    double GetSize() const override { return m_size; }
    void SetSize(double size) { m_size = size; }
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteDouble("size", m_size); }
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        // In an incremental stream an absent size means that it did not change, so it is no
        // failure there. In a complete stream it is.
        return stream.ReadDouble("size", m_size) || stream.IsIncremental();
    }

private:
    double m_size = 0;
};

class CSquare : public CShape {
public:
    const char* GetTypeID() const override { return kCSquare; }
    IShape* Clone() const override { return new CSquare(*this); }
};

class CCircle : public CShape {
public:
    const char* GetTypeID() const override { return kCCircle; }
    IShape* Clone() const override { return new CCircle(*this); }
};

// Knows no class identifier: written as "isNull" false only.
class CAnonymous : public CShape {
public:
    const char* GetTypeID() const override { return nullptr; }
    IShape* Clone() const override { return new CAnonymous(*this); }
};

// Records the size a new object had when the command saw it.
class CInitRecorder : public Corvel::Core::TIArgCommand<IShape*> {
public:
    void Execute(IShape* shape) override
    {
        ++calls;
        seenSize = shape->GetSize();
    }
    int calls = 0;
    // A size that no shape in these tests has, which tells a command that never ran from one that
    // saw a new object of size 0.
    double seenSize = -1;
};

} // namespace TestShapes

CORVEL_DECLARE_GUID(TestShapes::kIShape, TestShapes::IShape);
CORVEL_DECLARE_GUID(TestShapes::kCSquare, TestShapes::CSquare);
CORVEL_DECLARE_GUID(TestShapes::kCCircle, TestShapes::CCircle);
// Registration makes a class available for creation by identifier under IShape. CAnonymous has
// none, so it can be written but not created again.
CORVEL_REGISTER_CLASS(TestShapes::CSquare, TestShapes::IShape);
CORVEL_REGISTER_CLASS(TestShapes::CCircle, TestShapes::IShape);

using namespace TestShapes;
using CNamedShape = TSerializableNamedTypedPointer<IShape>;

namespace {

// The caller owns the result. Most tests pass it straight to a CNamedShape, which then releases
// it.
IShape* MakeSquare(double size)
{
    auto* square = new CSquare;
    square->SetSize(size);
    return square;
}

// A polymorphic member written under "value" of an object entry "shape".
class CMemberWriter : public ISerialize {
public:
    explicit CMemberWriter(const IShape* shape) : m_shape(shape) {}
    bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteObject("value", CTypeSerializer(m_shape)); }

private:
    const IShape* m_shape;
};

std::string ContentName(const char* type)
{
    Corvel::Core::CCharString name;
    MakeTypeContentName(type, name);
    return name.GetString();
}

} // namespace

TEST(TypeSerializers, ContentNameIsNameSafeBase64)
{
    const std::string name = ContentName(kCSquare);
    // "content" has 7 characters and the identifier with its braces 38, together 45 bytes. Base64
    // turns each 3 bytes into 4 characters, so 45 / 3 * 4 = 60, with no padding.
    EXPECT_EQ(name.size(), 60u);
    const std::string text = std::string("content") + kCSquare;
    char* expected = NameSafeBase64Encode(text.data(), text.size());
    EXPECT_EQ(name, expected);
    delete[] expected;
    // The name is used as an XML element name, where the '+', '/' and '=' of ordinary Base64 are
    // not allowed.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._"), std::string::npos);
    EXPECT_EQ(ContentName(nullptr), "content");
}

TEST(TypeSerializers, PolymorphicMemberRecreatedThroughRegistry)
{
    CNamedShape entry("lead", MakeSquare(2.5));
    CXmlDataObject document("Preset");
    ASSERT_TRUE(document.WriteObject("shape", entry));

    char* text = nullptr;
    document.PrintToString(text);
    // The printed text is an array the caller has to release, so it is copied before the delete[].
    const std::string xml = text;
    delete[] text;
    // Pins down the stored form: "isNull" and "type" are attributes of "value", and the object's
    // own entries sit one level deeper under the name derived from its class.
    EXPECT_NE(xml.find("<shape name=\"lead\"><value isNull=\"0\" type=\"" + std::string(kCSquare) + "\"><" +
                       ContentName(kCSquare) + " size=\"2.5\"/></value></shape>"),
              std::string::npos)
        << xml;

    // The root name given here differs from the "Preset" in the text, and parsing succeeds all the
    // same.
    CXmlDataObject loaded("Other");
    ASSERT_TRUE(loaded.Parse(xml.c_str()));
    CNamedShape back;
    ASSERT_TRUE(loaded.ReadObject("shape", back));
    EXPECT_STREQ(back.GetName().GetString(), "lead");
    ASSERT_NE(back.GetPointer(), nullptr);
    // Reading has built a second object; the two entries do not share one.
    EXPECT_NE(back.GetPointer(), entry.GetPointer());
    EXPECT_STREQ(back.GetPointer()->GetTypeID(), kCSquare);
    EXPECT_EQ(back.GetPointer()->GetSize(), 2.5);
}

TEST(TypeSerializers, NullMemberWritesOnlyIsNull)
{
    CMemDataObject stream;
    ASSERT_TRUE(stream.WriteObject("shape", CNamedShape("empty", nullptr)));
    CMemDataObject serialized;
    stream.SerializeTo(serialized);

    g_destroyed = 0;
    CNamedShape entry("x", MakeSquare(1));
    ASSERT_TRUE(stream.ReadObject("shape", entry));
    EXPECT_EQ(entry.GetPointer(), nullptr);
    EXPECT_EQ(g_destroyed, 1); // the object it held was released

    // These two readers step through "shape" and "value" by hand, so the test sees which entries
    // were stored and not what CNamedShape makes of them.
    struct CCountEntries : IDeSerialize {
        bool isNull = false, hasType = false;
        bool DeSerializeFrom(const IReadDataStream& s) override
        {
            // Starts as null so that the delete[] below does nothing when there is no "type" to
            // read.
            char* type = nullptr;
            hasType = s.ReadString("type", type);
            delete[] type;
            return s.ReadBool("isNull", isNull);
        }
    } value;
    struct CValue : IDeSerialize {
        IDeSerialize& inner;
        explicit CValue(IDeSerialize& i) : inner(i) {}
        bool DeSerializeFrom(const IReadDataStream& s) override { return s.ReadObject("value", inner); }
    } wrapper(value);
    ASSERT_TRUE(stream.ReadObject("shape", wrapper));
    EXPECT_TRUE(value.isNull);
    EXPECT_FALSE(value.hasType);
}

TEST(TypeSerializers, SameTypeIsUpdatedInPlaceOtherTypeIsReplaced)
{
    auto* recorder = new CInitRecorder;
    CNamedShape entry("s", MakeSquare(1));
    entry.SetInitCommand(recorder);
    // After "other" has been read this address is only compared, never dereferenced, because the
    // square is gone by then.
    IShape* original = entry.GetPointer();

    CMemDataObject stream;
    stream.WriteObject("same", CNamedShape("s", MakeSquare(7)));
    auto* circle = new CCircle;
    circle->SetSize(3);
    stream.WriteObject("other", CNamedShape("s", circle));

    ASSERT_TRUE(stream.ReadObject("same", entry));
    EXPECT_EQ(entry.GetPointer(), original);
    EXPECT_EQ(entry.GetPointer()->GetSize(), 7);
    // The command is meant for newly created objects, and an update in place creates none.
    EXPECT_EQ(recorder->calls, 0);

    g_destroyed = 0;
    ASSERT_TRUE(stream.ReadObject("other", entry));
    EXPECT_NE(entry.GetPointer(), original);
    EXPECT_STREQ(entry.GetPointer()->GetTypeID(), kCCircle);
    EXPECT_EQ(entry.GetPointer()->GetSize(), 3);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(recorder->seenSize, 0); // run before the content was read
}

TEST(TypeSerializers, CopiesShareTheObject)
{
    g_destroyed = 0;
    {
        CNamedShape first("a", MakeSquare(1));
        {
            CNamedShape second(first);
            CNamedShape third;
            third = second;
            EXPECT_EQ(third.GetPointer(), first.GetPointer());
        }
        // Two of the three holders are gone, but the first still keeps the object alive.
        EXPECT_EQ(g_destroyed, 0);
        first.SetPointer(first.GetPointer()); // same pointer: nothing happens
        EXPECT_EQ(g_destroyed, 0);
    }
    // Three entries held the square, yet it is destroyed once, with the last of them.
    EXPECT_EQ(g_destroyed, 1);
}

// A copy may live on another thread than the entry it was made from: a read into it changes an
// object of its own.
TEST(TypeSerializers, ReadIntoACopyLeavesTheSharedObjectAlone)
{
    CMemDataObject stream;
    stream.WriteObject("same", CNamedShape("s", MakeSquare(7)));
    g_destroyed = 0;
    {
        CNamedShape first("s", MakeSquare(1));
        CNamedShape second(first);
        ASSERT_TRUE(stream.ReadObject("same", second));
        EXPECT_NE(second.GetPointer(), first.GetPointer());
        EXPECT_EQ(second.GetPointer()->GetSize(), 7);
        EXPECT_EQ(first.GetPointer()->GetSize(), 1);
        // The shared square still belongs to the first entry, and the second has got another
        // object, so nothing has been destroyed yet.
        EXPECT_EQ(g_destroyed, 0);

        // The sole owner is read in place.
        IShape* own = second.GetPointer();
        ASSERT_TRUE(stream.ReadObject("same", second));
        EXPECT_EQ(second.GetPointer(), own);
    }
    // One object for each of the two entries.
    EXPECT_EQ(g_destroyed, 2);
}

TEST(TypeSerializers, AnObjectToChangeIsFirstCopiedWhenShared)
{
    g_destroyed = 0;
    {
        CNamedShape first("s", MakeSquare(2));
        CNamedShape second(first);
        // GetOwnPointer gives the entry an object of its own if the present one is shared, so a
        // change through the result stays local. GetPointer returns the shared object as it is.
        IShape* own = second.GetOwnPointer();
        EXPECT_NE(own, first.GetPointer());
        EXPECT_STREQ(own->GetTypeID(), kCSquare);
        EXPECT_EQ(own->GetSize(), 2);
        static_cast<CShape*>(own)->SetSize(5);
        EXPECT_EQ(first.GetPointer()->GetSize(), 2);
        EXPECT_EQ(second.GetOwnPointer(), own); // now its own: no further copy
        // An empty entry has nothing to copy and gives null.
        EXPECT_EQ(CNamedShape().GetOwnPointer(), nullptr);
    }
    EXPECT_EQ(g_destroyed, 2);
}

TEST(TypeSerializers, FailuresOfTheReader)
{
    // Table: what "value" holds, and whether reading it into an entry holding a square succeeds.
    struct CValueWriter : ISerialize {
        CValueWriter(const char* t, bool n, const char* c) : type(t), withIsNull(n), contentName(c) {}
        const char* type;
        bool withIsNull;
        const char* contentName;
        bool SerializeTo(IWriteDataStream& s) const override
        {
            if (withIsNull)
                s.WriteBool("isNull", false);
            if (type)
                s.WriteString("type", type);
            struct CSize : ISerialize {
                bool SerializeTo(IWriteDataStream& c) const override { return c.WriteDouble("size", 9); }
            };
            if (contentName)
                s.WriteObject(contentName, CSize());
            return true;
        }
    };
    // The table keeps bare pointers into these two strings, so they have to be declared before it
    // and outlive it.
    const std::string squareContent = ContentName(kCSquare);
    const std::string circleContent = ContentName(kCCircle);
    // The first row shows that plain "content" is accepted beside the name derived from the class.
    // In the rows that fail, the entry also loses the square it held, hence the -1: a failed read
    // leaves null and not the old object.
    struct {
        const char* label;
        CValueWriter value;
        bool ok;
        double size; // -1: null afterwards
    } cases[] = {
        {"plain content name", {kCCircle, true, "content"}, true, 9},
        {"unknown class", {"{00000000-0000-0000-0000-000000000000}", true, nullptr}, false, -1},
        {"interface GUID as class", {kIShape, true, nullptr}, false, -1},
        {"no isNull", {kCCircle, false, nullptr}, false, -1},
        {"no type", {nullptr, true, nullptr}, false, -1},
        {"no content", {kCCircle, true, nullptr}, false, -1},
        {"same class content", {kCSquare, true, squareContent.c_str()}, true, 9},
        {"circle content", {kCCircle, true, circleContent.c_str()}, true, 9},
    };
    for (const auto& c : cases) {
        CMemDataObject stream;
        // Written at the top level because the entry below reads directly from this stream and not
        // from a named child.
        stream.WriteString("name", "n");
        stream.WriteObject("value", c.value);
        // Size 1 differs from the 9 in the stream, so a result of 9 proves that the content was
        // read.
        CNamedShape entry("n", MakeSquare(1));
        EXPECT_EQ(entry.DeSerializeFrom(stream), c.ok) << c.label;
        if (c.size < 0) {
            EXPECT_EQ(entry.GetPointer(), nullptr) << c.label;
        } else {
            ASSERT_NE(entry.GetPointer(), nullptr) << c.label;
            EXPECT_EQ(entry.GetPointer()->GetSize(), c.size) << c.label;
        }
    }
}

TEST(TypeSerializers, AnonymousObjectCannotBeReadBack)
{
    CMemDataObject stream;
    auto* anonymous = new CAnonymous;
    ASSERT_TRUE(stream.WriteObject("shape", CNamedShape("a", anonymous)));
    CNamedShape entry;
    // Writing succeeded, so the loss shows only on reading: without a "type" there is no class to
    // create.
    EXPECT_FALSE(stream.ReadObject("shape", entry));
    EXPECT_EQ(entry.GetPointer(), nullptr);
}

TEST(TypeSerializers, IncrementalMemberWithoutTypeUpdatesInPlace)
{
    IShape* shape = MakeSquare(1);
    CMemDataObject stream;
    // The stream holds only the content, without "isNull" or "type". Being incremental, it counts
    // as a change to the object already held, whose class is known.
    stream.SetIncremental(true);
    struct CSize : ISerialize {
        bool SerializeTo(IWriteDataStream& c) const override { return c.WriteDouble("size", 4); }
    };
    stream.WriteObject(ContentName(kCSquare).c_str(), CSize());
    // The reader gets the address of the pointer, which allows it to replace the object. The test
    // remains the owner and deletes the shape at the end.
    TRuntimeDeSerializer<IShape> reader(&shape);
    ASSERT_TRUE(reader.DeSerializeFrom(stream));
    EXPECT_EQ(shape->GetSize(), 4);

    // The tester has no target; it reads the same stream and reports which parts were in it.
    CTypeDeSerializerTester tester;
    ASSERT_TRUE(tester.DeSerializeFrom(stream));
    EXPECT_TRUE(tester.WasRead());
    EXPECT_TRUE(tester.IsIncremental());
    EXPECT_FALSE(tester.HasType());
    EXPECT_FALSE(tester.HasIsNull());

    IShape* none = nullptr;
    // Here there is a place for an object but none in it, and without a "type" none can be
    // created. The reader after it has no place at all. Both have to fail.
    TRuntimeDeSerializer<IShape> emptyReader(&none);
    EXPECT_FALSE(emptyReader.DeSerializeFrom(stream));
    TRuntimeDeSerializer<IShape> noTarget(nullptr);
    EXPECT_FALSE(noTarget.DeSerializeFrom(stream));
    delete shape;
}

namespace {

using CNamedDouble = TSerializableNamedValue<double>;
using CDoubles = std::list<CNamedDouble>;

// The count and the number of entries are independent, so a stream can claim more or less than it
// holds. A negative count leaves "pCount" out. Entry i is stored as "p<i>" with the name "n<i>"
// and the value 10 + i.
CMemDataObject WriteList(int count, int entries)
{
    CMemDataObject stream;
    if (count >= 0)
        stream.WriteInt("pCount", count);
    for (int i = 0; i < entries; ++i)
        stream.WriteObject(("p" + std::to_string(i)).c_str(), CNamedDouble(("n" + std::to_string(i)).c_str(), 10.0 + i));
    return stream;
}

CDoubles ThreeDoubles()
{
    return {CNamedDouble("a", 1), CNamedDouble("b", 2), CNamedDouble("c", 3)};
}

} // namespace

TEST(ContainerSerializers, CountDecidesTheLength)
{
    // The list starts with three elements. Count 2 with 3 entries shrinks it to two and ignores
    // "p2". Count 5 with 3 entries updates all three, then fails at the absent "p3" and keeps the
    // length 3.
    struct {
        int count;
        int entries;
        std::size_t length;
        bool ok;
    } cases[] = {{1, 1, 1, true}, {0, 0, 0, true}, {5, 5, 5, true}, {2, 3, 2, true}, {5, 3, 3, false}};
    for (const auto& c : cases) {
        CDoubles list = ThreeDoubles();
        // A std::list never moves its elements, so an equal address later proves that the front
        // was updated and not built anew.
        const CNamedDouble* first = &list.front();
        CMemDataObject stream = WriteList(c.count, c.entries);
        TStdContainerDeSerializer<CNamedDouble> reader(&list, "p");
        EXPECT_EQ(reader.DeSerializeFrom(stream), c.ok) << c.count;
        EXPECT_TRUE(reader.WasVisited());
        EXPECT_EQ(list.size(), c.length) << c.count;
        // Count 0 empties the list, and front() and back() need an element.
        if (!list.empty()) {
            EXPECT_EQ(&list.front(), first); // existing elements are updated in place
            EXPECT_EQ(list.front().GetValue(), 10.0);
            EXPECT_STREQ(list.back().GetName().GetString(), ("n" + std::to_string(c.length - 1)).c_str());
        }
    }
}

TEST(ContainerSerializers, MissingOrCorruptCountLeavesTheList)
{
    // Both negative values make WriteList leave the count out, while the last writes a number just
    // above the limit.
    for (int count : {-1, -3, kMaxSerializedListCount + 1}) {
        CDoubles list = ThreeDoubles();
        CMemDataObject stream = WriteList(count, 1);
        TStdContainerDeSerializer<CNamedDouble> reader(&list, "p");
        EXPECT_FALSE(reader.DeSerializeFrom(stream)) << count;
        EXPECT_EQ(list.size(), 3u);
        // The stream does hold "p0" with the value 10, so 1 shows that no element is read before
        // the count has been accepted.
        EXPECT_EQ(list.front().GetValue(), 1.0);
    }
}

TEST(ContainerSerializers, IncrementalWithoutCountUpdatesPresentElements)
{
    CDoubles list = ThreeDoubles();
    CMemDataObject stream;
    // With no count the length stays as it is. The absent "p0" and "p2" leave their elements at 1
    // and 3, and only the middle one changes.
    stream.SetIncremental(true);
    stream.WriteObject("p1", CNamedDouble("B", 20));
    TStdContainerDeSerializer<CNamedDouble> reader(&list, "p");
    EXPECT_TRUE(reader.DeSerializeFrom(stream));
    ASSERT_EQ(list.size(), 3u);
    auto it = list.begin();
    EXPECT_EQ((it++)->GetValue(), 1.0);
    EXPECT_STREQ(it->GetName().GetString(), "B");
    EXPECT_EQ((it++)->GetValue(), 20.0);
    EXPECT_EQ(it->GetValue(), 3.0);
}

TEST(ContainerSerializers, WrittenShape)
{
    CDoubles list;
    // Eleven elements are the fewest that need a two-digit index, which shows that the numbers are
    // written without leading zeros.
    for (int i = 0; i < 11; ++i)
        list.emplace_back("x", i);
    CMemDataObject stream;
    ASSERT_TRUE(TStdContainerSerializer<CDoubles>(&list, "p").SerializeTo(stream));
    int count = 0;
    ASSERT_TRUE(stream.ReadInt("pCount", count));
    EXPECT_EQ(count, 11);
    CNamedDouble eleventh;
    ASSERT_TRUE(stream.ReadObject("p10", eleventh));
    EXPECT_EQ(eleventh.GetValue(), 10.0);
    EXPECT_FALSE(stream.HasAttribute("p010"));
    EXPECT_FALSE(stream.HasAttribute("p11"));
}

TEST(ContainerSerializers, InitCommandRunsOnNewElements)
{
    struct CInit : Corvel::Core::TIArgCommand<CNamedDouble&> {
        int calls = 0;
        void Execute(CNamedDouble& item) override
        {
            ++calls;
            // A mark that must be gone at the end: the command runs before the element is read, so
            // the 13 from the stream replaces the -1.
            item.SetValue(-1);
        }
    } init;
    CDoubles list = ThreeDoubles();
    // Four entries meet three existing elements, so only "p3" needs a new one and the command runs
    // once.
    CMemDataObject stream = WriteList(4, 4);
    TStdContainerDeSerializer<CNamedDouble> reader(&list, "p", &init);
    ASSERT_TRUE(reader.DeSerializeFrom(stream));
    EXPECT_EQ(init.calls, 1);
    EXPECT_EQ(list.back().GetValue(), 13.0);
}

TEST(NamedValues, ReadRules)
{
    CMemDataObject stream;
    stream.WriteString("name", "n");
    CNamedDouble real("old", 1);
    EXPECT_FALSE(real.DeSerializeFrom(stream)); // no value
    // The name is taken over even though the read fails for lack of a value, and the old value
    // stays.
    EXPECT_STREQ(real.GetName().GetString(), "n");
    EXPECT_EQ(real.GetValue(), 1.0);

    TSerializableNamedValue<char*> text("old", "keep");
    EXPECT_FALSE(text.DeSerializeFrom(stream));
    // The same stream now counts as incremental, so the absent value means unchanged and the read
    // succeeds.
    stream.SetIncremental(true);
    EXPECT_TRUE(text.DeSerializeFrom(stream));
    EXPECT_STREQ(text.GetValue().GetString(), "keep");

    CMemDataObject written;
    ASSERT_TRUE(TSerializableNamedValue<int>("count", 3).SerializeTo(written));
    TSerializableNamedValue<int> back;
    ASSERT_TRUE(back.DeSerializeFrom(written));
    EXPECT_EQ(back.GetValue(), 3);
    EXPECT_STREQ(back.GetName().GetString(), "count");
}

TEST(ContainerSerializers, IncrementalCountAppendsOnlyHeldEntries)
{
    // The stream holds "p0" to "p3" whatever the count claims. The three elements are updated,
    // "p3" is appended and further indexes add nothing, so the length is 4 even for the largest
    // count allowed. In a complete stream a missing entry would be a failure.
    for (const int count : {5, kMaxSerializedListCount}) {
        CDoubles list = ThreeDoubles();
        CMemDataObject stream = WriteList(count, 4);
        stream.SetIncremental(true);
        TStdContainerDeSerializer<CNamedDouble> reader(&list, "p");
        EXPECT_TRUE(reader.DeSerializeFrom(stream)) << count;
        ASSERT_EQ(list.size(), 4u) << count;
        EXPECT_EQ(list.back().GetValue(), 13.0);
    }
}
