// The parser's tables of names a skin chooses (definitions and templates): look-ups, redefinition,
// and the parser state they write, in name order whatever the table's hash.
#include "appengine/parser/DefineParser.h"
#include "appengine/parser/TemplateParser.h"
#include "core/diagnostics/MessageLog.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using Containers::CNamedAttributes;

namespace {

// A null base leaves base_type out of the set, which is how the tests build a definition that must
// be refused. The extra value is looked at only when an extra name is given.
CNamedAttributes Definition(const char* base, const char* extraName = nullptr, const char* extraValue = nullptr)
{
    CNamedAttributes attributes;
    if (base)
        attributes.SetAttribute("base_type", base);
    if (extraName)
        attributes.SetAttribute(extraName, extraValue);
    return attributes;
}

// The "name" of each "itemN" entry of a written table, in item order.
std::vector<std::string> WrittenNames(const Serialization::CMemDataObject& stream)
{
    // The count stays 0 if itemsCount is missing, so the loop below is skipped and the caller
    // compares against an empty list.
    int count = 0;
    EXPECT_TRUE(stream.ReadInt("itemsCount", count));
    struct CName : Serialization::IDeSerialize {
        bool DeSerializeFrom(const Serialization::IReadDataStream& s) override
        {
            // ReadString hands back an array that the caller must release with delete[]. The text
            // is copied into name first, and deleting the null left by a read that set nothing is
            // harmless.
            char* text = nullptr;
            const bool read = s.ReadString("name", text);
            if (read)
                name = text;
            delete[] text;
            return read;
        }
        std::string name;
    };
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        CName item;
        EXPECT_TRUE(stream.ReadObject(("item" + std::to_string(i)).c_str(), item));
        names.push_back(item.name);
    }
    return names;
}

// The base type a name is defined with, "(none)" when it is not.
std::string BaseOf(const AppEngine::CDefineParser& defines, const std::string& name)
{
    // An unknown name yields null, and building a std::string from null is undefined, so it is
    // turned into a printable marker before any comparison.
    const char* base = defines.GetBaseType(name.c_str());
    return base ? base : "(none)";
}

} // namespace

TEST(SkinParserNameMaps, DefinitionsAreFoundRedefinedAndUndefinedByName)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CDefineParser defines(&log);
    defines.DefineElement("KNOB", Definition("IMAGE", "src", "knob.png"));
    defines.DefineElement("Knob", Definition("TEXT"));
    // This is the only repeated name and so the source of the single warning. "Knob" differs in
    // case and counts as a separate definition.
    defines.DefineElement("KNOB", Definition("PARAM_TEXT"));
    EXPECT_EQ(log.GetMessagesCount(Core::IMessageLog::kWarning), 1);
    // Refused: no base type, or itself as its base.
    defines.DefineElement("BAD", Definition(nullptr));
    defines.DefineElement("SELF", Definition("SELF"));
    EXPECT_EQ(log.GetMessagesCount(Core::IMessageLog::kError), 2);

    // Look-up is by exact case: "KNOB" and "Knob" have their own bases and "knob" has none. The
    // refused names and the empty name must look the same as names never defined.
    struct {
        const char* name;
        const char* base;
    } cases[] = {{"KNOB", "PARAM_TEXT"}, {"Knob", "TEXT"}, {"knob", "(none)"},
                 {"BAD", "(none)"},      {"SELF", "(none)"}, {"", "(none)"}};
    for (const auto& c : cases)
        EXPECT_EQ(BaseOf(defines, c.name), c.base) << c.name;
    // KNOB and Knob remain: the redefinition replaced an entry rather than adding one, and the two
    // refusals stored nothing.
    EXPECT_EQ(defines.GetCount(), 2);

    // The redefinition replaced the attributes too: the old "src" is gone.
    CNamedAttributes element;
    // The element already has its own base_type, so the checks below can tell the returned base
    // from the attribute, which expansion must leave alone.
    element.SetAttribute("base_type", "kept");
    EXPECT_STREQ(defines.ExpandElement("KNOB", element), "PARAM_TEXT");
    EXPECT_EQ(element.GetAttribute("src"), nullptr);
    EXPECT_STREQ(element.GetAttribute("base_type"), "kept");

    defines.UndefineElement("KNOB");
    // Undefining a name that is not there must change nothing, as the count of 1 below confirms.
    defines.UndefineElement("absent");
    EXPECT_EQ(BaseOf(defines, "KNOB"), "(none)");
    EXPECT_EQ(BaseOf(defines, "Knob"), "TEXT");
    EXPECT_EQ(defines.GetCount(), 1);
}

TEST(SkinParserNameMaps, DefinitionsAreWrittenInNameOrderAndReadBackWithoutOverriding)
{
    AppEngine::CDefineParser defines(nullptr);
    // The names are added out of order and chosen for byte order: capitals sort before small
    // letters, "a" before the longer "a.b", and "a.b" before "alpha" because '.' is less than 'l'.
    const std::vector<std::string> added = {"zeta", "Alpha", "mid", "alpha", "b", "a.b", "a"};
    for (const std::string& name : added)
        defines.DefineElement(name.c_str(), Definition(("BASE_" + name).c_str()));
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(defines.SerializeTo(stream));
    EXPECT_EQ(WrittenNames(stream), (std::vector<std::string>{"Alpha", "a", "a.b", "alpha", "b", "mid", "zeta"}));

    AppEngine::CDefineParser read(nullptr);
    // This definition exists before the read, and the stream holds "mid" too. The reader must keep
    // OWN and still end with 7 names, not 8.
    read.DefineElement("mid", Definition("OWN"));
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.GetCount(), static_cast<int>(added.size()));
    for (const std::string& name : added)
        EXPECT_EQ(BaseOf(read, name), name == "mid" ? "OWN" : "BASE_" + name) << name;
}

TEST(SkinParserNameMaps, ManyDefinitionsAreAllFound)
{
    AppEngine::CDefineParser defines(nullptr);
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i)
        defines.DefineElement(("E" + std::to_string(i)).c_str(), Definition(("B" + std::to_string(i)).c_str()));
    EXPECT_EQ(defines.GetCount(), kCount);
    // A step of 7 samples names across the table without checking all 5000.
    for (int i = 0; i < kCount; i += 7)
        EXPECT_EQ(BaseOf(defines, "E" + std::to_string(i)), "B" + std::to_string(i));
    // Removing the even numbers takes out 2500 entries, so E0 must be gone while its neighbour E1
    // is still found.
    for (int i = 0; i < kCount; i += 2)
        defines.UndefineElement(("E" + std::to_string(i)).c_str());
    EXPECT_EQ(defines.GetCount(), kCount / 2);
    EXPECT_EQ(BaseOf(defines, "E0"), "(none)");
    EXPECT_EQ(BaseOf(defines, "E1"), "B1");
}

TEST(SkinParserNameMaps, TemplatesKeepTheFirstOfANameAndAreWrittenInNameOrder)
{
    AppEngine::CTemplateParser::CTemplatesMap templates;
    // The table takes over each node passed to Insert, so this pointer is kept only to compare
    // identities and must not be deleted here.
    auto* first = new AppEngine::CTemplateRootNode;
    EXPECT_TRUE(templates.Insert("Panel", first));
    EXPECT_FALSE(templates.Insert("Panel", new AppEngine::CTemplateRootNode)); // deleted, the first kept
    EXPECT_FALSE(templates.Insert(nullptr, new AppEngine::CTemplateRootNode));
    EXPECT_TRUE(templates.Insert("panel", new AppEngine::CTemplateRootNode));
    EXPECT_TRUE(templates.Insert("Button", new AppEngine::CTemplateRootNode));
    EXPECT_EQ(templates.FindTemplate("Panel"), first);
    EXPECT_EQ(templates.FindTemplate("PANEL"), nullptr);
    EXPECT_EQ(templates.GetCount(), 3);

    Serialization::CMemDataObject stream;
    ASSERT_TRUE(templates.SerializeTo(stream));
    EXPECT_EQ(WrittenNames(stream), (std::vector<std::string>{"Button", "Panel", "panel"}));

    // Detaching gives ownership back to the caller, hence the unique_ptr. The name leaves the
    // table, so a second detach returns null.
    std::unique_ptr<AppEngine::IParsedTemplate> detached(templates.DetachTemplate("Panel"));
    EXPECT_EQ(detached.get(), first);
    EXPECT_EQ(templates.FindTemplate("Panel"), nullptr);
    EXPECT_EQ(templates.DetachTemplate("Panel"), nullptr);

    // The stream was written before the detach, so all three templates come back, including the
    // one the first table no longer holds.
    AppEngine::CTemplateParser::CTemplatesMap read;
    ASSERT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.GetCount(), 3);
    for (const char* name : {"Button", "Panel", "panel"})
        EXPECT_NE(read.FindTemplate(name), nullptr) << name;
}
