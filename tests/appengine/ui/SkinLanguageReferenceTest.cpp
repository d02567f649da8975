// The skin authors' reference names every element a skin can use, so that it stays true when a
// handler is added: each registered element must have a heading or a table row of its own. Its
// examples are skins the build loads without a message, and those with a picture draw it.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/parser/SkinParser.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/objects/Action.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/values/CaptureObjects.h"

#include "SkinTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace SkinLanguageReference {

using namespace Corvel;

std::string ReadReference()
{
    std::ifstream file(CORVEL_SKIN_REFERENCE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An element counts as described when the reference writes its name as code: `NAME`.
bool Describes(const std::string& reference, const std::string& element)
{
    return reference.find("`" + element + "`") != std::string::npos;
}

TEST(SkinLanguageReference, DescribesEveryElementTheHandlersRegister)
{
    const std::string reference = ReadReference();
    ASSERT_FALSE(reference.empty()) << "cannot read " << CORVEL_SKIN_REFERENCE;
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinUIElementsHandler handler(log, parser, widget);
    const std::vector<std::string> names = parser.GetHandledElementNames();
    // The preprocessor's, the model's and the user interface's elements are all there.
    for (const char* expected : {"INCLUDE", "PARAM", "ACTION", "ROW", "IMAGE_PARAM_KNOB"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    std::string missing;
    for (const std::string& name : names)
        if (!Describes(reference, name))
            missing += " " + name;
    EXPECT_TRUE(missing.empty()) << "docs/skin-language.md does not describe:" << missing;
}

// ---- what each element takes ----

// The element `NAME`s (or the `attribute` names) the reference writes between two phrases of its text.
std::vector<std::string> NamesBetween(const std::string& reference, const std::string& from, const std::string& to,
                                      bool elements = true)
{
    const char* letters = elements ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789" : "abcdefghijklmnopqrstuvwxyz_";
    std::vector<std::string> names;
    const std::size_t start = reference.find(from);
    const std::size_t end = start == std::string::npos ? start : reference.find(to, start);
    if (end == std::string::npos)
        return names;
    for (std::size_t at = reference.find('`', start); at < end;) {
        const std::size_t close = reference.find('`', at + 1);
        if (close >= end)
            break;
        const std::string name = reference.substr(at + 1, close - at - 1);
        if (!name.empty() && name.find_first_not_of(letters) == std::string::npos)
            names.push_back(name);
        at = reference.find('`', close + 1);
    }
    return names;
}

// The element with one attribute added, in a skin of its own; the warnings its load gives.
std::string WarningsOf(const std::string& element, const std::string& attribute)
{
    const struct {
        const char* name;
        const char* markup; // %s: the attribute
    } kMarkups[] = {
        {"SKIN", "<SKIN width=\"40\" height=\"20\" %s/>"},
        {"WIDGET", "<WIDGET width=\"10\" height=\"10\" %s/>"},
        {"ROW", "<ROW %s><WIDGET width=\"5\" height=\"5\"/></ROW>"},
        {"COLUMN", "<COLUMN %s><WIDGET width=\"5\" height=\"5\"/></COLUMN>"},
        {"CELL", "<CELL %s><WIDGET width=\"5\" height=\"5\"/></CELL>"},
        {"LAYER_STACK", "<LAYER_STACK %s><WIDGET width=\"5\" height=\"5\"/></LAYER_STACK>"},
        {"TABLE", "<TABLE %s><TABLE_ROW><WIDGET width=\"5\" height=\"5\"/></TABLE_ROW></TABLE>"},
        {"TABLE_ROW", "<TABLE><TABLE_ROW %s><WIDGET width=\"5\" height=\"5\"/></TABLE_ROW></TABLE>"},
        {"TEXT", "<TEXT value=\"a\" %s/>"},
        {"PARAM_TEXT", "<PARAM_TEXT param_id=\"p\" %s/>"},
        {"IMAGE", "<IMAGE image=\"knob.png\" %s/>"},
        {"VELDRA_WIDGET", "<VELDRA_WIDGET width=\"10\" height=\"10\" %s/>"},
        {"TEXT_EDIT_BOX", "<TEXT_EDIT_BOX string_id=\"s\" width=\"30\" height=\"12\" %s/>"},
        {"PARAM_TEXT_EDIT_BOX", "<PARAM_TEXT_EDIT_BOX param_id=\"p\" width=\"30\" height=\"12\" %s/>"},
    };
    const auto markup = std::find_if(std::begin(kMarkups), std::end(kMarkups), [&](const auto& m) { return element == m.name; });
    if (markup == std::end(kMarkups))
        return "no markup for " + element + " in the test";
    std::string text = markup->markup;
    text.replace(text.find("%s"), 2, attribute);
    if (element != "SKIN")
        text = "<SKIN width=\"40\" height=\"20\">\n<PARAM id=\"p\" max=\"10\"/><STRING id=\"s\"/>\n" + text + "\n</SKIN>\n";
    SkinTest::CTempSkinFolder folder;
    const std::filesystem::path sources = std::filesystem::path(CORVEL_SKIN_REFERENCE).parent_path().parent_path();
    std::filesystem::copy_file(sources / "package" / "skins" / "knob.png", folder.Path() / "knob.png");
    const std::string path = folder.Write("skin.xml", text);
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget(log);
    widget.LoadFile(path.c_str());
    return SkinTest::LogLines(log, false);
}

// Those the reference says take background_color take it; those it says do not warn, as do the
// layout elements for the attributes it lists as not theirs.
TEST(SkinLanguageReference, ElementsTakeTheAttributesTheReferenceSays)
{
    const std::string reference = ReadReference();
    const std::vector<std::string> takers = NamesBetween(reference, "Only these take it:", "On the other elements");
    const std::vector<std::string> refusers = NamesBetween(reference, "On the other elements", "to give them a");
    ASSERT_GE(takers.size(), 4u);
    ASSERT_GE(refusers.size(), 3u);
    const std::string unknown = "unknown attribute \"background_color\"";
    for (const std::string& element : takers)
        EXPECT_EQ(WarningsOf(element, "background_color=\"#FF0000\""), "") << element;
    for (const std::string& element : refusers)
        EXPECT_NE(WarningsOf(element, "background_color=\"#FF0000\"").find(unknown), std::string::npos) << element;

    const std::vector<std::string> layouts = NamesBetween(reference, "draw nothing themselves.", "take the attributes below");
    const std::vector<std::string> refused = NamesBetween(reference, "None of them takes", "these warn", false);
    ASSERT_GE(layouts.size(), 5u);
    ASSERT_GE(refused.size(), 6u);
    for (const std::string& element : layouts) {
        EXPECT_EQ(WarningsOf(element, "id=\"box\" text_color=\"#FFFFFF\" font_size=\"9\""), "") << element;
        for (const std::string& attribute : refused)
            EXPECT_NE(WarningsOf(element, attribute + "=\"1\"").find("unknown attribute \"" + attribute + "\""), std::string::npos)
                << element << " " << attribute;
    }
}

// ---- the examples ----

// An example of the reference: an xml block, named after the "(skin-examples/NAME.xml)" link written
// between the block before and it (the file that holds the same skin and whose picture follows).
struct CExample {
    std::string name;
    std::string xml;
};

std::vector<CExample> ReadExamples(const std::string& reference)
{
    std::vector<CExample> examples;
    const std::string open = "```xml\n";
    std::size_t previousEnd = 0;
    for (std::size_t at = reference.find(open); at != std::string::npos; at = reference.find(open, previousEnd)) {
        const std::size_t body = at + open.size();
        const std::size_t end = reference.find("```", body);
        if (end == std::string::npos)
            break;
        CExample example;
        example.xml = reference.substr(body, end - body);
        const std::string before = reference.substr(previousEnd, at - previousEnd);
        const std::string link = "(skin-examples/";
        if (const std::size_t named = before.rfind(link); named != std::string::npos) {
            const std::size_t nameEnd = before.find(".xml)", named);
            if (nameEnd != std::string::npos)
                example.name = before.substr(named + link.size(), nameEnd - named - link.size());
        }
        examples.push_back(example);
        previousEnd = end + 3;
    }
    return examples;
}

std::filesystem::path ExamplesFolder() { return std::filesystem::path(CORVEL_SKIN_REFERENCE).parent_path() / "skin-examples"; }

// An example loaded as an editor or a window of the plug-in shows it: an example of the About window
// gets its defines and its "CloseWindow" action.
struct CLoadedExample {
    SkinTest::CTempSkinFolder folder;
    CoreUtilities::CMemMessageLog log;
    AppEngine::COffscreenSkinWidget widget{log};
    bool loaded = false;

    explicit CLoadedExample(const CExample& example)
    {
        std::string path;
        if (!example.name.empty()) {
            path = (ExamplesFolder() / (example.name + ".xml")).string();
        } else {
            // A fragment is shown inside a skin of its own.
            const bool whole = example.xml.rfind("<SKIN", 0) == 0;
            path = folder.Write("example.xml", whole ? example.xml : "<SKIN>\n" + example.xml + "</SKIN>\n");
        }
        for (const char* define : {"SOFTWARE_NAME", "SOFTWARE_VERSION", "SOFTWARE_COPYRIGHT", "SOFTWARE_COMMENT"})
            widget.GetSkinWidget().SetDefine(define, "x");
        if (example.xml.find("\"CloseWindow\"") != std::string::npos)
            widget.AddWindowAction("CloseWindow", [] {});
        loaded = widget.LoadFileAfterPreParse(path.c_str());
    }
    std::string Problems() const { return SkinTest::LogLines(log, false); }
};

TEST(SkinLanguageReference, EveryExampleLoadsWithoutAMessage)
{
    const std::vector<CExample> examples = ReadExamples(ReadReference());
    ASSERT_GE(examples.size(), 10u);
    for (const CExample& example : examples) {
        const std::string what = example.name.empty() ? example.xml.substr(0, 60) : example.name;
        if (!example.name.empty()) {
            // The file beside the picture is the skin the reference shows.
            EXPECT_EQ(SkinTest::ReadText(ExamplesFolder() / (example.name + ".xml")), example.xml) << what;
            EXPECT_TRUE(std::filesystem::is_regular_file(ExamplesFolder() / (example.name + ".png"))) << what;
        }
        CLoadedExample loaded(example);
        EXPECT_TRUE(loaded.loaded) << what << "\n" << loaded.Problems();
        EXPECT_EQ(loaded.Problems(), "") << what;
    }
}

// The pictures are what the examples draw: same size, and nearly every pixel the same (text may be
// smoothed a little differently).
TEST(SkinLanguageReference, ExamplePicturesAreWhatTheExamplesDraw)
{
    for (const CExample& example : ReadExamples(ReadReference())) {
        if (example.name.empty())
            continue;
        const std::string png = (ExamplesFolder() / (example.name + ".png")).string();
        cairo_surface_t* picture = cairo_image_surface_create_from_png(png.c_str());
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(picture, &cairo_surface_destroy);
        ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << png;
        CLoadedExample loaded(example);
        const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
        ASSERT_EQ(loaded.widget.GetSize(), Core::C2DSize(width, height)) << example.name;
        cairo_surface_flush(picture);
        const unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        int differing = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t expected = 0;
                std::memcpy(&expected, data + y * stride + x * 4, 4);
                const std::uint32_t drawn = loaded.widget.GetPixel(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    if (std::abs(static_cast<int>((expected >> shift) & 0xFF) - static_cast<int>((drawn >> shift) & 0xFF)) > 40) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        EXPECT_LE(differing, width * height / 100) << example.name << ": " << differing << " pixels differ from " << png;
    }
}

// What the texts around some examples say they do.
TEST(SkinLanguageReference, ExamplesDoWhatTheReferenceSays)
{
    const std::vector<CExample> examples = ReadExamples(ReadReference());
    const auto find = [&examples](const std::string& name) {
        const auto found = std::find_if(examples.begin(), examples.end(), [&](const CExample& e) { return e.name == name; });
        return found == examples.end() ? CExample{} : *found;
    };
    struct CCase {
        const char* name;
        std::function<void(CLoadedExample&)> act;
        const char* id;
        double value;
    } cases[] = {
        // The button's script action sets a quarter; the loop written with "&lt;" runs four times.
        {"scripts", [](CLoadedExample& e) { e.widget.Click(Core::C2DPoint(40, 20)); }, "a.b.c", 0.25},
        {"less-than", [](CLoadedExample& e) { e.widget.Click(Core::C2DPoint(60, 15)); }, "steps", 8.0},
        // A formula's names are the ids it follows.
        {"formula",
         [](CLoadedExample& e) {
             AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(e.widget.GetModel().GetObjects(), "gain", false)
                 ->SetValue(0.25);
         },
         "twice", 0.5},
        // Five items: the last one's parameter defaults to its $item_index$.
        {"collection",
         [](CLoadedExample& e) {
             auto* bands = AppEngine::GetTypedObject<DataModel::ICollection>(e.widget.GetModel().GetObjects(), "bands", false);
             ASSERT_NE(bands, nullptr);
             bands->SetCount(5);
             e.widget.FitToSkin();
         },
         "bands[4].gain", 4.0},
    };
    for (const CCase& c : cases) {
        CLoadedExample loaded(find(c.name));
        ASSERT_TRUE(loaded.loaded) << c.name << "\n" << loaded.Problems();
        c.act(loaded);
        const auto* value = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(
            loaded.widget.GetModel().GetObjects(), c.id, false);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(value->GetValue(), c.value) << c.name;
    }
    // The trigger redraws the canvas when its parameter changes.
    CLoadedExample trigger(find("trigger"));
    ASSERT_TRUE(trigger.loaded) << trigger.Problems();
    const std::uint32_t background = trigger.widget.GetPixel(115, 2);
    EXPECT_NE(trigger.widget.GetPixel(60, 15), background);
    auto* level = AppEngine::GetTypedObject<DataModel::Objects::ICaptureParam>(trigger.widget.GetModel().GetObjects(), "level", false);
    ASSERT_NE(level, nullptr);
    level->SetValue(0.25);
    EXPECT_EQ(trigger.widget.GetPixel(60, 15), background);
    EXPECT_NE(trigger.widget.GetPixel(20, 15), background);
}

} // namespace SkinLanguageReference
