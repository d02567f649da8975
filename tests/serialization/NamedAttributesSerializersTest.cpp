/*
 * Exercises the pair of classes that write a set of named attributes to a stream and read it back
 * into an existing set, over both XML and in-memory streams. The stored form is a "namedValues"
 * list with "itemCount" and "item0", "item1" and so on, sorted by name, each with a name and a
 * value. That sorted position also decides which attribute an incremental item updates. The last
 * test covers setting attributes from UTF-16 text.
 */
#include "serialization/MemDataObject.h"
#include "serialization/NamedAttributesSerializers.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

using namespace Corvel::Serialization;
using Corvel::Containers::CNamedAttributes;

namespace {

// Turns a null result into a marker, since a std::string cannot be built from null.
std::string Get(const CNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetAttribute(name);
    return value ? value : "<absent>";
}

} // namespace

TEST(NamedAttributesSerializers, SavedFormInNameOrder)
{
    CNamedAttributes attributes;
    attributes.SetAttribute("b", "2");
    attributes.SetAttribute("a", "1");
    attributes.SetAttribute("B", "3");
    CXmlDataObject document("Root");
    ASSERT_TRUE(document.WriteObject("attributes", CNamedAttributesSerializer(attributes)));
    char* text = nullptr;
    document.PrintToString(text);
    // Searches for the fragment instead of comparing the whole text, so the test does not depend
    // on what surrounds it. Spacing inside the fragment still has to match.
    EXPECT_NE(std::string(text).find("<attributes><namedValues itemCount=\"3\"><item0 name=\"B\" value=\"3\"/>"
                                     "<item1 name=\"a\" value=\"1\"/><item2 name=\"b\" value=\"2\"/></namedValues>"
                                     "</attributes>"),
              std::string::npos)
        << text;
    delete[] text;

    CNamedAttributes back;
    // Not in the document, so it must be gone after the read: a complete stream replaces the set
    // and does not merge into it.
    back.SetAttribute("stale", "x");
    CNamedAttributesDeSerializer reader(back);
    ASSERT_TRUE(document.ReadObject("attributes", reader));
    EXPECT_EQ(back.GetCount(), 3);
    EXPECT_EQ(Get(back, "B"), "3");
    EXPECT_EQ(Get(back, "stale"), "<absent>");
}

TEST(NamedAttributesSerializers, EmptySetEmptiesTarget)
{
    CNamedAttributes empty;
    CMemDataObject stream;
    ASSERT_TRUE(CNamedAttributesSerializer(empty).SerializeTo(stream));
    CNamedAttributes target;
    target.SetAttribute("x", "1");
    ASSERT_TRUE(CNamedAttributesDeSerializer(target).DeSerializeFrom(stream));
    EXPECT_EQ(target.GetCount(), 0);

    // A complete stream without the list empties the set too, and fails.
    target.SetAttribute("x", "1");
    CMemDataObject nothing;
    // Failure does not protect the old content here, unlike CMemDataObject, which keeps its
    // entries when "ids" is missing.
    EXPECT_FALSE(CNamedAttributesDeSerializer(target).DeSerializeFrom(nothing));
    EXPECT_EQ(target.GetCount(), 0);
}

// Items are matched by sorted position, not by insertion order: a is 0, b is 1 and c is 2, so
// "item1" changes b from 2 to 20. The missing "itemCount" is accepted and the count stays 3.
TEST(NamedAttributesSerializers, IncrementalUpdatesByIndexInNameOrder)
{
    CNamedAttributes target;
    target.SetAttribute("c", "3");
    target.SetAttribute("a", "1");
    target.SetAttribute("b", "2");

    // Incremental XML streams pass the flag on to their sub-objects.
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<d><namedValues><item1 name=\"b\" value=\"20\"/></namedValues></d>"), tinyxml2::XML_SUCCESS);
    // The root element belongs to the document, which therefore has to outlive this object.
    const CXmlBaseDataObject diff(document.RootElement(), kXmlAttributeMode, nullptr, true);
    ASSERT_TRUE(CNamedAttributesDeSerializer(target).DeSerializeFrom(diff));
    EXPECT_EQ(target.GetCount(), 3);
    EXPECT_EQ(Get(target, "a"), "1");
    EXPECT_EQ(Get(target, "b"), "20");
    EXPECT_EQ(Get(target, "c"), "3");
}

TEST(XMLNamedAttributes, SetFromUTF16)
{
    Corvel::AppEngine::CXMLNamedAttributes attributes;
    // The second write to "x" replaces the first, and empty or null names are ignored, which
    // leaves one attribute.
    attributes.SetAttribute(u"x", u"1");
    attributes.SetAttribute(u"x", u"\u00e9t\u00e9");
    attributes.SetAttribute(u"", u"ignored");
    attributes.SetAttribute(static_cast<const char16_t*>(nullptr), u"ignored");
    EXPECT_EQ(attributes.GetCount(), 1);
    // Text is stored as UTF-8: U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(Get(attributes, "x"), "\xc3\xa9t\xc3\xa9");
}
