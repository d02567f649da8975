/*
 * Sends objects through CObjectClipboard onto a clipboard as one block of XML text and reads them
 * back by the name of the format. Every test sets a CInProcessClipboard beneath the
 * CObjectClipboard, so the raw format names and bytes can be checked beside the object interface.
 * CClipboardCircle is the object that travels, and CFailingWriter stands for one that cannot be
 * written. The identifier declarations and the class registration at the end let a circle be
 * created again from the identifier of its interface.
 */
#include "core/containers/NamedAttributes.h"
#include "core/objects/ObjectRegistry.h"
#include "serialization/ObjectClipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Corvel;
using namespace Corvel::Serialization;

// The two identifiers differ only in their last digit, so a comparison has to run to the end to
// tell the interface from the class.
constexpr char kIClipboardShape[] = "{5A0C2E51-7B0F-4C8E-9F7A-1D2B3C4D5E60}";
constexpr char kCClipboardCircle[] = "{5A0C2E51-7B0F-4C8E-9F7A-1D2B3C4D5E61}";

class IClipboardShape : public virtual ITypeSerializable {};

// A typed object with two entries.
class CClipboardCircle : public IClipboardShape {
public:
    double radius = 1.0;
    std::string label = "unit";
    // Not owned. Holds the context of the stream that last wrote or read this object, so a test
    // can compare its address with the one given to SetContext.
    const Containers::IConstNamedAttributes* seenContext = nullptr;

    const char* GetTypeID() const override { return kCClipboardCircle; }
    bool SerializeTo(IWriteDataStream& stream) const override
    {
        // Writing is const, so recording the context needs the cast. That is defined as long as
        // the object itself was not declared const, which holds for the circles in these tests.
        const_cast<CClipboardCircle*>(this)->seenContext = stream.GetContext();
        // The single & evaluates both operands, so the label is written even when writing the
        // radius failed.
        return stream.WriteDouble("radius", radius) & stream.WriteString("label", label.c_str());
    }
    bool DeSerializeFrom(const IReadDataStream& stream) override
    {
        seenContext = stream.GetContext();
        char* text = nullptr;
        if (!stream.ReadDouble("radius", radius) || !stream.ReadString("label", text))
            return false;
        // A std::string must not be built from a null pointer, so null text becomes an empty
        // label. The array belongs to this method and is released once it has been copied.
        label = text ? text : "";
        delete[] text;
        return true;
    }
};

class CFailingWriter : public ISerialize {
public:
    bool SerializeTo(IWriteDataStream&) const override { return false; }
};

// Takes ownership of the block and returns its text without the last byte. The block must hold at
// least one byte, because the terminator is looked up at size - 1.
std::string Text(System::IClipboard& clipboard, const char* format)
{
    std::unique_ptr<Core::IConstBuffer> block(clipboard.GetData(format));
    if (!block)
        return "<none>";
    const char* bytes = static_cast<const char*>(block->GetData());
    EXPECT_EQ(bytes[block->GetSize() - 1], '\0') << format;
    return std::string(bytes, block->GetSize() - 1);
}

// Clipboard text as the framework puts it there: with its terminating NUL.
std::string WithNul(const char* text)
{
    // Adding a char rather than a literal makes the NUL count in size(): "hello" becomes 6 bytes.
    return std::string(text) + '\0';
}

std::string FirstFormat(System::IClipboard& clipboard)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> it(clipboard.CreateFormatsIterator());
    it->First();
    return it->IsDone() ? "<none>" : it->GetValue();
}

TEST(ObjectClipboard, CopyWritesOneFormatWithACompactClipboardDataDocument)
{
    System::CInProcessClipboard system;
    CObjectClipboard clipboard(system);
    Containers::CNamedAttributes context;
    context.SetAttribute("ApplicativeContext", "Preset");
    clipboard.SetContext(&context);

    CClipboardCircle circle;
    circle.radius = 2.5;
    ASSERT_TRUE(clipboard.CopyObject(circle, "Y", "X"));
    EXPECT_EQ(circle.seenContext, &context);
    // The third argument, "X", stands in the brackets and the second, "Y", follows "]-".
    EXPECT_EQ(FirstFormat(system), "_OstrelAudio_-[X]-Y");
    const std::string text = Text(system, "_OstrelAudio_-[X]-Y");
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    // The search text starts with the end of the XML declaration, so the root element has to
    // follow it directly, while the declaration itself may vary.
    EXPECT_NE(text.find("?><ClipboardData><Data radius=\"2.5\" label=\"unit\"/></ClipboardData>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // FirstFormat looks at the first entry only, so the earlier format has to go before the next
    // one can be checked.
    ASSERT_TRUE(clipboard.Clear());
    ASSERT_TRUE(clipboard.CopyTypedObject(circle, nullptr, "X"));
    // With no data type given, a typed copy uses the object's own identifier in the format name.
    const std::string typedFormat = std::string("_OstrelAudio_-[X]-") + kCClipboardCircle;
    EXPECT_EQ(FirstFormat(system), typedFormat);
    const std::string typedRoot = std::string("<ClipboardData DataType=\"") + kCClipboardCircle + "\"><Data ";
    EXPECT_NE(Text(system, typedFormat.c_str()).find(typedRoot), std::string::npos);

    // A failing object leaves the clipboard as it was.
    const unsigned sequence = system.GetSequenceNumber();
    EXPECT_FALSE(clipboard.CopyObject(CFailingWriter(), "Y", "X"));
    EXPECT_EQ(system.GetSequenceNumber(), sequence);
}

TEST(ObjectClipboard, CopyThenPasteRestoresTheObject)
{
    System::CInProcessClipboard system;
    CObjectClipboard clipboard(system);
    CClipboardCircle circle;
    circle.radius = 0.125;
    // These characters have a meaning in XML, so the label only survives if it is escaped on
    // writing and restored on reading.
    circle.label = "copied <&> \"text\"";

    // Without a data type the format ends with "]-" and is found without one.
    ASSERT_TRUE(clipboard.CopyObject(circle, nullptr, "Curves"));
    EXPECT_EQ(FirstFormat(system), "_OstrelAudio_-[Curves]-");
    EXPECT_TRUE(clipboard.CanPasteObject(nullptr, "Curves"));
    EXPECT_TRUE(clipboard.CanPasteObject(nullptr, nullptr));
    CClipboardCircle pasted;
    ASSERT_TRUE(clipboard.PasteObject(pasted, nullptr, "Curves"));
    EXPECT_EQ(pasted.radius, 0.125);
    EXPECT_EQ(pasted.label, circle.label);

    // A typed copy pastes where its interface is asked for and re-creates its class.
    ASSERT_TRUE(clipboard.CopyTypedObject(circle, nullptr, "Shapes"));
    EXPECT_TRUE(clipboard.CanPasteTypedObject(kIClipboardShape, "Shapes"));
    EXPECT_TRUE(clipboard.CanPasteObject(kIClipboardShape, "Shapes"));
    // The cast relies on the returned pointer already addressing the requested interface. The
    // caller owns the new object.
    std::unique_ptr<IClipboardShape> created(
        static_cast<IClipboardShape*>(clipboard.CreateTypedObject(kIClipboardShape, "Shapes")));
    ASSERT_TRUE(created);
    ASSERT_TRUE(clipboard.PasteObject(*created, kIClipboardShape, "Shapes"));
    EXPECT_EQ(static_cast<CClipboardCircle&>(*created).label, circle.label);

    // Copied under the interface itself, the content's "DataType" names the class.
    ASSERT_TRUE(clipboard.Clear());
    ASSERT_TRUE(clipboard.CopyTypedObject(circle, kIClipboardShape, "Shapes"));
    EXPECT_TRUE(clipboard.CanPasteTypedObject(kIClipboardShape, "Shapes"));
    std::unique_ptr<IClipboardShape> again(
        static_cast<IClipboardShape*>(clipboard.CreateTypedObject(kIClipboardShape, "Shapes")));
    EXPECT_TRUE(again);

    // An untyped copy under the interface has no "DataType" to create an object from.
    ASSERT_TRUE(clipboard.Clear());
    ASSERT_TRUE(clipboard.CopyObject(circle, kIClipboardShape, "Shapes"));
    EXPECT_FALSE(clipboard.CanPasteTypedObject(kIClipboardShape, "Shapes"));
    EXPECT_EQ(clipboard.CreateTypedObject(kIClipboardShape, "Shapes"), nullptr);
}

// Whatever else sits on the clipboard: every paste fails and the target keeps its values.
TEST(ObjectClipboard, ForeignAndMalformedContentPastesNothing)
{
    const std::string circleFormat = std::string("_OstrelAudio_-[Shapes]-") + kCClipboardCircle;
    // Spelled out as 15 single characters because a string literal would bring its own terminator.
    const char noNul[] = {'<', 'C', 'l', 'i', 'p', 'b', 'o', 'a', 'r', 'd', 'D', 'a', 't', 'a', '>'};
    // The first three rows have a format name that must not match. The last four use the right
    // name, so there only the content can make the paste fail.
    struct {
        const char* name;
        std::string format;
        std::string bytes;
    } const cases[] = {
        {"plain text", "Corvel::Win32::CF_UNICODETEXT", WithNul("hello")},
        {"prefix without separator", "_OstrelAudio_-[Shapes",
         WithNul("<ClipboardData><Data radius=\"9\" label=\"x\"/></ClipboardData>")},
        {"other letter case", "_OstrelAudio_-[shapes]-" + std::string(kCClipboardCircle),
         WithNul("<ClipboardData><Data radius=\"9\" label=\"x\"/></ClipboardData>")},
        {"not XML", circleFormat, WithNul("radius=9 label=x")},
        {"unterminated XML", circleFormat, WithNul("<ClipboardData><Data radius=\"9\"")},
        {"no Data", circleFormat, WithNul("<ClipboardData DataType=\"x\"/>")},
        {"no terminating NUL", circleFormat, std::string(noNul, sizeof(noNul))},
    };
    for (const auto& c : cases) {
        System::CInProcessClipboard system;
        CObjectClipboard clipboard(system);
        ASSERT_TRUE(system.SetData(c.bytes.data(), static_cast<int>(c.bytes.size()), c.format.c_str())) << c.name;
        const unsigned sequence = system.GetSequenceNumber();
        CClipboardCircle target;
        // Neither the defaults (1.0 and "unit") nor the values in the table (9 and "x"), so a
        // reset or a partial read would show.
        target.radius = 4;
        target.label = "kept";
        EXPECT_FALSE(clipboard.PasteObject(target, kCClipboardCircle, "Shapes")) << c.name;
        EXPECT_FALSE(clipboard.PasteObject(target, nullptr, "Shapes")) << c.name;
        EXPECT_EQ(target.radius, 4.0) << c.name;
        EXPECT_EQ(target.label, "kept") << c.name;
        // A format named after a class answers by its name alone; the content is read on paste.
        EXPECT_EQ(clipboard.CanPasteTypedObject(kIClipboardShape, "Shapes"), c.format == circleFormat) << c.name;
        // Creating an object does depend on the content: the four rows accepted just above by name
        // still give null here.
        EXPECT_EQ(clipboard.CreateTypedObject(kIClipboardShape, "Shapes"), nullptr) << c.name;
        EXPECT_EQ(system.GetSequenceNumber(), sequence) << c.name;
    }
}

TEST(ObjectClipboard, FirstMatchingFormatDecides)
{
    System::CInProcessClipboard system;
    CObjectClipboard clipboard(system);
    CClipboardCircle first, second;
    first.label = "first";
    second.label = "second";
    ASSERT_TRUE(clipboard.CopyObject(first, "T", "A"));
    ASSERT_TRUE(clipboard.CopyObject(second, "T", "B"));
    CClipboardCircle pasted;
    // A null application type matches both "A" and "B", so the order of copying decides.
    ASSERT_TRUE(clipboard.PasteObject(pasted, "T", nullptr));
    EXPECT_EQ(pasted.label, "first");
    ASSERT_TRUE(clipboard.PasteObject(pasted, "T", "B"));
    EXPECT_EQ(pasted.label, "second");
    EXPECT_FALSE(clipboard.CanPasteObject("U", nullptr));

    Core::CCharString applicative, data;
    // The name is split at the first "]-", so a later one stays part of the data type.
    EXPECT_TRUE(ParseClipboardFormatName("_OstrelAudio_-[A]-B]-C", applicative, data));
    EXPECT_EQ(std::string(applicative.GetString()), "A");
    EXPECT_EQ(std::string(data.GetString()), "B]-C");
    // Without the "[" after the prefix the name is refused.
    EXPECT_FALSE(ParseClipboardFormatName("_OstrelAudio_-A]-B", applicative, data));
}

} // namespace

// These macros stand at global scope, where the names of the unnamed namespace can be used
// unqualified.
CORVEL_DECLARE_GUID(kIClipboardShape, IClipboardShape);
CORVEL_DECLARE_GUID(kCClipboardCircle, CClipboardCircle);
CORVEL_REGISTER_CLASS(CClipboardCircle, IClipboardShape);
