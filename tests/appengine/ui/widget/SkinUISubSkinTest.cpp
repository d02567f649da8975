// Skins shown inside skins: what a VELDRA_WIDGET draws, the objects through which the including
// skin changes its source and sees it loaded, the fall-back to the declared file, held loading,
// and the nested skin's state saved with the including skin.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/ui/widget/GUISubSkinLightWidget.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/widget/SubSkinPersistentData.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/windows/WindowTable.h"
#include "serialization/MemDataObject.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SubSkinTest {

using namespace Corvel;
using AppEngine::CGUISubSkinLightWidget;
using AppEngine::COffscreenSkinWidget;
using AppEngine::CSubSkinPersistentData;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::ICaptureString;
using DataModel::Objects::IConstCaptureParam;

// Runs a function on each notification.
class CLambdaCommand : public Core::ICommand {
public:
    // The function is kept by value, but what its lambda captures by reference is not: a test has
    // to remove the listener before those locals go out of scope.
    explicit CLambdaCommand(std::function<void()> run) : m_run(std::move(run)) {}
    void Execute() override { m_run(); }

private:
    std::function<void()> m_run;
};

// Colours as GetPixel returns them, alpha in the top byte and then red, green and blue: "#FF0000"
// in a skin reads back as 0xFFFF0000, fully opaque.
constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

// The content goes between the SKIN tags as it is, so it has to be well-formed markup already.
std::string SolidSkin(const char* color, const std::string& content = "")
{
    return std::string("<SKIN width=\"50\" height=\"50\" background_color=\"") + color + "\">" + content + "</SKIN>";
}

// A skin file in a folder of its own with the nested skins beside it; the sub-skin element is
// the second of a row, right of a red square.
struct CSubSkinFixture {
    // Loads in the constructor and keeps the result in a member, because the fatal ASSERT macros
    // return from their function and cannot be used in a constructor. Each test asserts "loaded"
    // itself, with the log as the message.
    explicit CSubSkinFixture(const std::string& element, std::initializer_list<const char*> ids = {}, double scale = 1.0)
    {
        // Scale and required ids are set before LoadFile, so the first load already builds the
        // skin with them.
        widget.SetScale(scale);
        folder.Write("sub.xml", SolidSkin("#00FF00"));
        folder.Write("blue.xml", SolidSkin("#0000FF"));
        // At scale 1 the red square takes x 0 to 49 and the sub-skin element x 50 to 99, which is
        // why the tests probe x = 25 for the one and x = 75 for the other.
        const std::string path = folder.Write(
            "main.xml", "<SKIN width=\"100\" height=\"50\" background_color=\"#000000\"><ROW>"
                        "<WIDGET width=\"50\" height=\"50\" background_color=\"#FF0000\"/>" +
                            element + "</ROW></SKIN>");
        for (const char* id : ids)
            widget.AddRequiredObject(id);
        loaded = widget.LoadFile(path.c_str());
    }
    template <class I>
    I* Object(const char* id)
    {
        return AppEngine::GetTypedObject<I>(widget.GetModel().GetObjects(), id, true);
    }
    // Posted reloads run, then the skin is drawn.
    std::uint32_t Pixel(int x, int y)
    {
        GUI::Windows::ProcessMessages();
        widget.Redraw();
        return widget.GetPixel(x, y);
    }
    // Searched anew at each call from the current root; null when the skin holds no sub-skin
    // widget.
    CGUISubSkinLightWidget* SubSkin()
    {
        return FindSubSkin(widget.GetSkinWidget().GetSkinRoot());
    }
    // Walks the tree depth first and returns the first match, which may be the widget passed in. A
    // null widget gives null, so the root of a skin that did not load can be passed. It does not
    // look below a match, so a sub-skin nested inside another is not found.
    static CGUISubSkinLightWidget* FindSubSkin(GUI::ILightWidget* widget)
    {
        if (!widget)
            return nullptr;
        if (auto* found = dynamic_cast<CGUISubSkinLightWidget*>(widget))
            return found;
        // The iterator belongs to the caller, hence the unique_ptr, which also frees it on the
        // early return from the loop.
        std::unique_ptr<GUI::ILightWidgetIterator> children(widget->CreateChildrenIterator());
        for (children->First(); !children->IsDone(); children->Next())
            if (auto* found = FindSubSkin(children->GetValue()))
                return found;
        return nullptr;
    }

    // The order of these members matters: the widget is given the log and so comes after it.
    // Destruction runs backwards, so the widget goes first, while its log and the folder with its
    // files still exist.
    SkinTest::CTempSkinFolder folder;
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget{log};
    bool loaded = false;
};

// Without a width or a height the widget fits the skin it shows, after each load, and the
// including skin is laid out again around it; an axis given keeps its size; nothing loaded, no size.
TEST(SubSkin, WithoutASizeItFitsItsSkinAfterEachLoad)
{
    struct Case {
        const char* size; // the element's own
        double scale;
        Core::C2DSize square, wide, none; // in skin units, the widget with each nested skin and none
    };
    // A given axis stays put in every column while the other follows the nested skin: with width
    // 30 the 50x50 skin gives 30x50 and the 70x20 skin gives 30x20.
    const Case cases[] = {
        {"", 1.0, {50, 50}, {70, 20}, {0, 0}},
        {"", 2.0, {50, 50}, {70, 20}, {0, 0}},
        {R"(width="30")", 1.0, {30, 50}, {30, 20}, {30, 0}},
        {R"(height="10")", 1.0, {50, 10}, {70, 10}, {0, 10}},
    };
    SkinTest::CTempSkinFolder folder;
    folder.Write("square.xml", SolidSkin("#00FF00"));
    folder.Write("wide.xml", R"(<SKIN width="70" height="20" background_color="#0000FF"/>)");
    for (const Case& c : cases) {
        const std::string path = folder.Write("main.xml", std::string("<SKIN background_color=\"#000000\"><ROW>"
                                                                      "<VELDRA_WIDGET id=\"s\" src=\"square.xml\" ") +
                                                              c.size + "/></ROW></SKIN>");
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        widget.SetScale(c.scale);
        // Asked for before the load so that the object can be looked up in the model afterwards.
        widget.AddRequiredObject("s.src");
        ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
        CGUISubSkinLightWidget* sub = CSubSkinFixture::FindSubSkin(widget.GetSkinRoot());
        auto* src = AppEngine::GetTypedObject<ICaptureString>(widget.GetModel().GetObjects(), "s.src", true);
        ASSERT_TRUE(sub && src);
        // Turns skin units into pixels: at scale 2 the 70x20 skin has to measure 140x40.
        const auto pixels = [&c](const Core::C2DSize& units) {
            return Core::C2DSize(static_cast<int>(units.width * c.scale), static_cast<int>(units.height * c.scale));
        };
        const std::string label = std::string(c.size) + " at " + std::to_string(c.scale);
        EXPECT_EQ(sub->GetSize(), pixels(c.square)) << label;
        // The including skin states no size either, so its own size shows whether it was laid out
        // again around the widget.
        EXPECT_EQ(widget.GetSize(), pixels(c.square)) << label;
        EXPECT_EQ(widget.GetPixel(1, 1), kGreen) << label;

        // Setting the source only posts the reload; ProcessMessages runs it. The widget object
        // itself stays, so "sub" remains usable while the skin inside it is replaced.
        src->SetValue("wide.xml");
        GUI::Windows::ProcessMessages();
        EXPECT_EQ(sub->GetSize(), pixels(c.wide)) << label;
        EXPECT_EQ(widget.GetSize(), pixels(c.wide)) << label;

        src->SetValue("");
        GUI::Windows::ProcessMessages();
        EXPECT_EQ(sub->GetSize(), pixels(c.none)) << label;
    }
}

// main.xml: items.xml in a widget with that size, above a blue strip 5 high.
std::string WriteIncludingSkin(SkinTest::CTempSkinFolder& folder, const char* size)
{
    // Spacing and margins are zero so that heights add up exactly: a widget 20 high and the strip
    // of 5 make a skin 25 high, with the strip starting at y = 20.
    return folder.Write("main.xml", std::string(R"(<SKIN background_color="#000000">
  <COLUMN spacing="0" h_margin="0" v_margin="0"><VELDRA_WIDGET id="s" src="items.xml" )") +
                                        size + R"(/>
    <WIDGET width="40" height="5" background_color="#0000FF"/></COLUMN></SKIN>)");
}

// The loaded skin laying itself out anew (a click adds an item to its collection) refits the sides
// without a size, and the including skin is laid out around the widget: the blue strip below it
// moves down; a given side keeps its size.
TEST(SubSkin, WithoutASizeItFollowsItsSkinsNewLayout)
{
    struct Case {
        const char* size; // the element's own
        int before, after; // the widget's height
    };
    // The nested column holds a button 10 high and one item 10 high, 20 in all; a second item
    // makes it 30. With height="20" the widget stays at 20 and the second item has no room.
    const Case cases[] = {{"", 20, 30}, {R"(width="40")", 20, 30}, {R"(height="20")", 20, 20}};
    SkinTest::CTempSkinFolder folder;
    // The whole chain is in the skin: the button runs the action, the action calls the script, and
    // the script raises items.count, from which the collection takes its number of items.
    folder.Write("items.xml", R"(<SKIN background_color="#000000">
  <SCRIPT requires="items.count" script="void AddItem() { items.count = items.count + 1; }"/>
  <ACTION id="add_item" type="Script" script="AddItem();"/>
  <COLUMN spacing="0" h_margin="0" v_margin="0">
    <INVISIBLE_ACTION_BUTTON action_id="add_item" width="40" height="10"/>
    <COLLECTION id="items" count="1" max_count="4">
      <WIDGET width="40" height="10" background_color="#FF0000"/>
    </COLLECTION>
  </COLUMN>
</SKIN>)");
    for (const Case& c : cases) {
        const std::string path = WriteIncludingSkin(folder, c.size);
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
        CGUISubSkinLightWidget* sub = CSubSkinFixture::FindSubSkin(widget.GetSkinRoot());
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetSize(), Core::C2DSize(40, c.before)) << c.size;
        // The sub-skin is the first thing in the column, so (20, 5) of the outer skin falls in the
        // middle of the nested 40x10 button.
        widget.Click(Core::C2DPoint(20, 5));
        // The outer widget's size is compared below, so it has to be fitted to the new layout
        // first.
        widget.FitToSkin();
        EXPECT_EQ(sub->GetSize(), Core::C2DSize(40, c.after)) << c.size;
        EXPECT_EQ(widget.GetSize(), Core::C2DSize(40, c.after + 5)) << c.size;
        // Two pixels below the widget's lower edge lies the strip, two above it the last visible
        // item. At a fixed height of 20 the probe at y = 22 also proves that the second item,
        // which would take y 20 to 30, is not painted over the strip.
        EXPECT_EQ(widget.GetPixel(20, c.after + 2), kBlue) << c.size;
        EXPECT_EQ(widget.GetPixel(20, c.after - 2), kRed) << c.size;
    }
}

// An item added and removed again leaves the picture and the sizes as they were before, whether
// the widget fits its skin or has a size of its own: the removed item is neither drawn nor laid out.
TEST(SubSkin, ACollectionShrinksBackAfterAnItemWent)
{
    // The nested column is 25 high with one item (10 + 10 + 5) and 35 with two, so the fixed
    // height of 45 holds both. There the change shows in the pixels and not in the size.
    const char* const sizes[] = {"", R"(width="40")", R"(width="40" height="45")"};
    SkinTest::CTempSkinFolder folder;
    // Both actions share one script function, called with 1 or -1. The text below the collection
    // shows the count and moves as items come and go, so a wrong position shows up as well as a
    // leftover item.
    folder.Write("items.xml", R"(<SKIN background_color="#000000">
  <SCRIPT requires="items.count" script="void Add(int n) { items.count = items.count + n; }"/>
  <ACTION id="add" type="Script" script="Add(1);"/>
  <ACTION id="remove" type="Script" script="Add(-1);"/>
  <COLUMN spacing="0" h_margin="0" v_margin="0">
    <ROW spacing="0" h_margin="0" v_margin="0">
      <INVISIBLE_ACTION_BUTTON action_id="add" width="20" height="10"/>
      <INVISIBLE_ACTION_BUTTON action_id="remove" width="20" height="10"/>
    </ROW>
    <COLLECTION id="items" count="1" max_count="4">
      <WIDGET width="40" height="10" background_color="#FF0000"/>
    </COLLECTION>
    <PARAM_TEXT param_id="items.count" width="40" height="5" font_height="4"/>
  </COLUMN>
</SKIN>)");
    for (const char* size : sizes) {
        const std::string path = WriteIncludingSkin(folder, size);
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
        CGUISubSkinLightWidget* sub = CSubSkinFixture::FindSubSkin(widget.GetSkinRoot());
        ASSERT_NE(sub, nullptr);
        // Describes the present state as one comparable vector. Messages, fitting and drawing run
        // in this order, so the sizes and pixels read afterwards belong to the finished layout.
        const auto picture = [&widget, sub] {
            GUI::Windows::ProcessMessages();
            widget.FitToSkin();
            widget.Redraw();
            // The sizes lead the vector, so two pictures of different size differ even if the
            // sampled pixels happen to agree.
            std::vector<std::uint32_t> pixels{static_cast<std::uint32_t>(sub->GetSize().width),
                                              static_cast<std::uint32_t>(sub->GetSize().height),
                                              static_cast<std::uint32_t>(widget.GetSize().width),
                                              static_cast<std::uint32_t>(widget.GetSize().height)};
            // Samples every third line in three columns, close enough to meet each item, which is
            // 10 high, several times.
            for (int y = 1; y < widget.GetSize().height; y += 3)
                for (int x : {2, 20, 38})
                    pixels.push_back(widget.GetPixel(x, y));
            return pixels;
        };
        const std::vector<std::uint32_t> before = picture();
        // The two buttons share the top row, "add" at x 0 to 19 and "remove" at x 20 to 39; the
        // clicks at x = 10 and x = 30 hit one each.
        widget.Click(Core::C2DPoint(10, 5));
        const std::vector<std::uint32_t> grown = picture();
        // Without this check the comparison after the second click would also pass if neither
        // click did anything.
        EXPECT_NE(grown, before) << size;
        widget.Click(Core::C2DPoint(30, 5));
        EXPECT_EQ(picture(), before) << size;
    }
}

TEST(SubSkin, ShowsItsFileAndFallsBackToTheDeclaredOne)
{
    CSubSkinFixture skin(R"(<VELDRA_WIDGET id="s" src="sub.xml" width="50" height="50"/>)", {"s.loaded", "s.src"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    EXPECT_EQ(skin.Pixel(25, 25), kRed);
    EXPECT_EQ(skin.Pixel(75, 25), kGreen);
    // Fetched through the read-only interface, since "loaded" reports a state; the source is
    // fetched through the writable one.
    const IConstCaptureParam* loadedParam = skin.Object<IConstCaptureParam>("s.loaded");
    ICaptureString* src = skin.Object<ICaptureString>("s.src");
    ASSERT_TRUE(loadedParam && src);
    EXPECT_EQ(loadedParam->GetValue(), 1.0);
    EXPECT_STREQ(src->GetValue(), "sub.xml");

    int loadedChanges = 0;
    CLambdaCommand count([&] { ++loadedChanges; });
    // The listener is a local object registered by address, so it is removed at the end of the
    // test, before it is destroyed.
    loadedParam->GetValueChangedEventProvider().AddListener(&count);
    src->SetValue("blue.xml");
    EXPECT_EQ(skin.Pixel(75, 25), kBlue);
    EXPECT_EQ(loadedParam->GetValue(), 1.0);

    // A file that does not exist: the file of the markup stands in, and nothing is reported.
    const int errors = skin.log.GetMessagesCount(Core::IMessageLog::kError);
    src->SetValue("missing.xml");
    EXPECT_EQ(skin.Pixel(75, 25), kGreen);
    EXPECT_EQ(loadedParam->GetValue(), 1.0);
    // The source object keeps what was asked for, although the picture comes from sub.xml. Code
    // that reads it cannot tell from it which file is shown.
    EXPECT_STREQ(src->GetValue(), "missing.xml");
    EXPECT_EQ(skin.log.GetMessagesCount(Core::IMessageLog::kError), errors);
    // Two sources were set, and each reload sets "loaded" to 0 and back to 1. The bound is a
    // minimum, so it does not depend on how many notifications each step sends.
    EXPECT_GE(loadedChanges, 2); // each reload goes through "not loaded"
    loadedParam->GetValueChangedEventProvider().RemoveListener(&count);
}

TEST(SubSkin, TheNestedSkinTakesTheIncludingSkinsScale)
{
    CSubSkinFixture skin(R"(<VELDRA_WIDGET src="sub.xml" width="50" height="50"/>)", {}, 2.0);
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // At scale 2 the outer skin is 200x100 pixels and the border between the squares moves from x
    // = 50 to x = 100. The probe at (198, 98) lies near the far corner, so the nested 50x50 skin
    // has to cover 100x100 pixels.
    EXPECT_EQ(skin.Pixel(99, 50), kRed);
    EXPECT_EQ(skin.Pixel(101, 50), kGreen);
    EXPECT_EQ(skin.Pixel(198, 98), kGreen);
    skin.widget.SavePNG((skin.folder.Path() / "scaled.png").c_str());
}

TEST(SubSkin, TheSamePathWrittenAnotherWayDoesNotReload)
{
    CSubSkinFixture skin(R"(<VELDRA_WIDGET id="s" src="sub.xml" width="50" height="50"/>)", {"s.src"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    CGUISubSkinLightWidget* sub = skin.SubSkin();
    ASSERT_NE(sub, nullptr);
    // The root of the nested skin serves as its identity: a reload builds a new one, so an
    // unchanged pointer shows that nothing was loaded again.
    const GUI::ILightWidget* root = sub->GetLightHost();
    skin.Object<ICaptureString>("s.src")->SetValue("./sub.xml");
    // Called for its effect, not its result: it runs the queue, so a reload that had been posted
    // would take place before the pointers are compared.
    skin.Pixel(0, 0);
    EXPECT_EQ(sub->GetLightHost(), root);
    // The widget keeps the spelling it loaded with; the new one is not taken over.
    EXPECT_STREQ(sub->GetSource(), "sub.xml");
}

TEST(SubSkin, AFailingSkinLeavesItUnloadedAndIsReported)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("bad.xml", "<SKIN><NO_SUCH_THING/><PARAM_LINK from=\"nothing\" to=\"nowhere\"/></SKIN>");
    folder.Write("sub.xml", SolidSkin("#00FF00"));
    const std::string path = folder.Write(
        "main.xml", R"(<SKIN width="50" height="50" background_color="#000000">
          <VELDRA_WIDGET id="s" innerVELDRA="&lt;SKIN width='50' height='50' background_color='#00FF00'/&gt;" width="50" height="50"/>
        </SKIN>)");
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    widget.AddRequiredObject("s.innerVELDRA");
    widget.AddRequiredObject("s.loaded");
    ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
    widget.Redraw();
    // The declared markup has to show first, so that the black expected later means it was taken
    // away.
    EXPECT_EQ(widget.GetPixel(25, 25), kGreen);
    auto* markup = AppEngine::GetTypedObject<ICaptureString>(widget.GetModel().GetObjects(), "s.innerVELDRA", true);
    ASSERT_NE(markup, nullptr);
    // The markup parses, but its link names two objects that exist in neither skin, so the load
    // fails.
    markup->SetValue("<SKIN><PARAM_LINK from='nothing' to='nowhere'/></SKIN>");
    GUI::Windows::ProcessMessages();
    widget.Redraw();
    // Failing markup is not replaced by the declared one, unlike a failing file: the widget stays
    // empty, the including skin's black shows through and "loaded" reads 0.
    EXPECT_EQ(widget.GetPixel(25, 25), kBlack);
    EXPECT_EQ(AppEngine::GetTypedObject<IConstCaptureParam>(widget.GetModel().GetObjects(), "s.loaded", true)->GetValue(), 0.0);
    EXPECT_GT(log.GetMessagesCount(Core::IMessageLog::kError), 0) << SkinTest::LogLines(log, false);
}

TEST(SubSkin, NestedSkinUsesTheIncludingSkinsObjects)
{
    // The nested skin links the including skin's parameter to the width of a box of its own.
    CSubSkinFixture skin(R"(<PARAM id="w" min="0" max="50" default="20"/><VELDRA_WIDGET id="s" width="50" height="50"
        innerVELDRA="&lt;SKIN width='50' height='50' background_color='#000000'&gt;&lt;PARAM_LINK from='w' to='box.width'/&gt;&lt;ROW&gt;&lt;WIDGET id='box' height='50' background_color='#0000FF'/&gt;&lt;/ROW&gt;&lt;/SKIN&gt;"/>)");
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // Counts the blue pixels across the 50 columns of the sub-skin at half height, which is the
    // width of the box. Each Pixel call runs the queue and redraws, so a change of the parameter
    // is already in the picture.
    const auto blueWidth = [&skin] {
        int count = 0;
        for (int x = 50; x < 100; ++x)
            count += skin.Pixel(x, 25) == kBlue;
        return count;
    };
    EXPECT_EQ(blueWidth(), 20);
    // Set in the outer model; the link created by the nested skin carries it to box.width, where
    // 30.9 becomes 30 pixels.
    skin.Object<ICaptureParam>("w")->SetValue(30.9); // toward zero
    EXPECT_EQ(blueWidth(), 30);
}

TEST(SubSkin, HeldLoadingKeepsOnlyTheNewestSourceAndLoadsOnce)
{
    CSubSkinFixture skin(R"(<VELDRA_WIDGET id="s" src="sub.xml" load_enabled="false" width="50" height="50"/>)",
                         {"s.src", "s.load_enabled", "s.loaded"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // With loading held from the start even the declared file is not loaded, so the black of the
    // including skin shows.
    EXPECT_EQ(skin.Pixel(75, 25), kBlack);
    EXPECT_EQ(skin.Object<IConstCaptureParam>("s.loaded")->GetValue(), 0.0);
    ICaptureString* src = skin.Object<ICaptureString>("s.src");
    // Three sources in a row while loading is held, the first of them a file that does not exist.
    // The newest, blue.xml, is the one that has to win.
    for (const char* file : {"missing.xml", "sub.xml", "blue.xml"})
        src->SetValue(file);
    // Pixel has run the queue by now, so black means that loading is really held and not merely
    // still waiting there.
    EXPECT_EQ(skin.Pixel(75, 25), kBlack);
    int loads = 0;
    // The listener also runs when "loaded" falls to 0, so only changes that leave it at 1 are
    // counted. Loading sub.xml on the way to blue.xml would make this 2.
    CLambdaCommand count([&] { loads += skin.Object<IConstCaptureParam>("s.loaded")->GetValue() == 1.0; });
    skin.Object<IConstCaptureParam>("s.loaded")->GetValueChangedEventProvider().AddListener(&count);
    skin.Object<ICaptureParam>("s.load_enabled")->SetValue(1);
    EXPECT_EQ(skin.Pixel(75, 25), kBlue);
    EXPECT_EQ(loads, 1);
    // "count" and "loads" are declared after the fixture and so are destroyed before it; left
    // registered, the listener would dangle while the widget is torn down.
    skin.Object<IConstCaptureParam>("s.loaded")->GetValueChangedEventProvider().RemoveListener(&count);
}

// ---- persistent data ----

TEST(SubSkinPersistentData, WritesItsSourceKindSourceAndState)
{
    EXPECT_TRUE(Runtime::IsObjectRegistered(Guids::kCSubSkinPersistentData, Guids::kIDynamicPropertyValue));
    CSubSkinPersistentData data;
    // The number is the kind of source: 1 is written as "string", meaning markup, and 0 stands for
    // "file", as the incremental read below shows.
    data.sourceType = 1;
    data.source = "<SKIN/>";
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(data.SerializeTo(stream));
    // ReadString hands over an array that the caller frees with delete[]. The pointer is reset in
    // between so that the second read does not start with a freed one.
    char* text = nullptr;
    ASSERT_TRUE(stream.ReadString("srcType", text));
    EXPECT_STREQ(text, "string");
    delete[] text;
    text = nullptr;
    ASSERT_TRUE(stream.ReadString("src", text));
    EXPECT_STREQ(text, "<SKIN/>");
    delete[] text;
    // The state is written even though none was set on the data.
    EXPECT_TRUE(stream.HasAttribute("state"));

    CSubSkinPersistentData read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.sourceType, 1);
    EXPECT_EQ(read.source, "<SKIN/>");
    EXPECT_FALSE(read.IsEqual(data)); // every assignment counts as a change

    // Without "src" a complete stream fails; an incremental one keeps what it leaves out.
    Serialization::CMemDataObject partial;
    partial.WriteString("srcType", "file");
    // Each of the two reads gets its own copy of the same good data, so whatever the failing one
    // leaves behind cannot affect the incremental one.
    CSubSkinPersistentData target = read;
    EXPECT_FALSE(target.DeSerializeFrom(partial));
    partial.SetIncremental(true);
    CSubSkinPersistentData incremental = read;
    EXPECT_TRUE(incremental.DeSerializeFrom(partial));
    // The kind changes to 0, which the stream names, while the source it leaves out stays as it
    // was.
    EXPECT_EQ(incremental.sourceType, 0);
    EXPECT_EQ(incremental.source, "<SKIN/>");
}

// The nested skin sits in an attribute, so its tags are escaped and its own quotes are single. Two
// flags are needed: "persistent" on the parameter puts it in the nested state, and "persistent" on
// the element puts that state in the including skin's.
const char* const kPersistentElement =
    R"(<VELDRA_WIDGET id="s" persistent="true" width="50" height="50"
        innerVELDRA="&lt;SKIN width='50' height='50' background_color='#00FF00'&gt;&lt;PARAM id='level' min='0' max='1' default='0.1' persistent='true'/&gt;&lt;/SKIN&gt;"/>)";

TEST(SubSkinPersistentData, TheNestedStateTravelsWithTheIncludingSkin)
{
    // Declared outside the inner block so that it outlives the first skin. That skin is gone when
    // the second is built, so the value can pass between them through this state alone.
    AppEngine::CGUISkinWidget::CModelState saved;
    {
        CSubSkinFixture skin(kPersistentElement);
        ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
        CGUISubSkinLightWidget* sub = skin.SubSkin();
        ASSERT_NE(sub, nullptr);
        auto* level = AppEngine::GetTypedObject<ICaptureParam>(sub->GetData().GetModel().GetObjects(), "level", true);
        ASSERT_NE(level, nullptr);
        // Changed in the nested skin's own model; the including skin has to notice it without
        // being told.
        level->SetValue(0.7);

        // The fixture was given no required ids, so this object is there because the element is
        // persistent.
        auto* property = dynamic_cast<AppEngine::CSubSkinPersistentWrapper*>(AppEngine::GetTypedObject<
            DataModel::Objects::ICaptureCustomProperty>(skin.widget.GetModel().GetObjects(), "s.persistent_data", true));
        ASSERT_NE(property, nullptr);
        const auto* value = static_cast<const CSubSkinPersistentData*>(
            property->GetValue().GetInterface(Guids::kCSubSkinPersistentData));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->sourceType, 1);
        // rfind with position 0 tests for a prefix: the stored source is the markup itself, with
        // its escapes resolved.
        EXPECT_EQ(value->source.rfind("<SKIN", 0), 0u);
        // The GetValue call above has already stored the changed level, so a further call with
        // nothing changed must leave the count where it is.
        const int stores = property->GetStoreCount();
        property->GetValue();
        EXPECT_EQ(property->GetStoreCount(), stores); // no change, no new store
        ASSERT_TRUE(skin.widget.SaveState(saved));
    }
    // A fresh skin from the same element, whose level starts at its default of 0.1.
    CSubSkinFixture restored(kPersistentElement);
    ASSERT_TRUE(restored.loaded) << SkinTest::LogLines(restored.log, false);
    CGUISubSkinLightWidget* sub = restored.SubSkin();
    ASSERT_NE(sub, nullptr);
    const GUI::ILightWidget* root = sub->GetLightHost();
    ASSERT_TRUE(restored.widget.RestoreState(saved));
    // Lets a posted reload happen before the root is compared; without it the pointer would match
    // even if one were pending.
    GUI::Windows::ProcessMessages();
    EXPECT_EQ(sub->GetLightHost(), root); // the same source: the values are applied without a reload
    auto* level = AppEngine::GetTypedObject<IConstCaptureParam>(sub->GetData().GetModel().GetObjects(), "level", true);
    ASSERT_NE(level, nullptr);
    EXPECT_DOUBLE_EQ(level->GetValue(), 0.7);
    EXPECT_EQ(restored.Pixel(75, 25), kGreen);
}


TEST(SubSkin, AReloadWithoutAStateKeepsTheNestedValues)
{
    CSubSkinFixture skin(kPersistentElement, {"s.innerVELDRA"});
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // Looks the parameter up at each call, because a reload replaces the nested model and a
    // pointer taken before it would no longer be valid.
    const auto level = [&skin] {
        return AppEngine::GetTypedObject<ICaptureParam>(skin.SubSkin()->GetData().GetModel().GetObjects(), "level", true);
    };
    level()->SetValue(0.6);
    // The new markup has another default, so the result tells the cases apart: 0.6 is the kept
    // value, 0.2 the new default and 0.1 the old one.
    skin.Object<ICaptureString>("s.innerVELDRA")
        ->SetValue("<SKIN width='50' height='50' background_color='#0000FF'><PARAM id='level' min='0' max='1' default='0.2' "
                   "persistent='true'/></SKIN>");
    // Comes before the level is read: Pixel runs the posted reload, and the blue proves that the
    // new markup is the one in place.
    EXPECT_EQ(skin.Pixel(75, 25), kBlue);
    EXPECT_DOUBLE_EQ(level()->GetValue(), 0.6);
}

TEST(SubSkin, ASkinThatShowsItselfIsRefusedNotRecursedForever)
{
    SkinTest::CTempSkinFolder folder;
    const std::string path = folder.Write(
        "self.xml", R"(<SKIN width="50" height="50"><VELDRA_WIDGET src="self.xml" width="10" height="10"/></SKIN>)");
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // The file loads itself again at each level until the depth limit stops it. The failure passes
    // up through all the levels, so the outermost load fails as well, with the reason in its log.
    EXPECT_FALSE(widget.LoadFile(path.c_str()));
    EXPECT_NE(SkinTest::LogLines(log, false).find("nested more than 8 deep"), std::string::npos) << SkinTest::LogLines(log, false);
}

TEST(SubSkin, ObjectsTheNestedSkinNamesArePublishedByTheIncludingSkin)
{
    // "frame.opacity" exists only because the nested skin refers to it.
    CSubSkinFixture skin(R"(<WIDGET id="frame" width="1" height="1" opacity="0.25"/><VELDRA_WIDGET width="49" height="50"
        innerVELDRA="&lt;SKIN width='49' height='50'&gt;&lt;PARAM id='seen' min='0' max='1' default='0'/&gt;&lt;PARAM_LINK from='frame.opacity' to='seen'/&gt;&lt;/SKIN&gt;"/>)");
    ASSERT_TRUE(skin.loaded) << SkinTest::LogLines(skin.log, false);
    // The id is neither asked for by the test nor used in the outer markup, so the including skin
    // must have learned of it by reading the nested one before building its own objects.
    EXPECT_NE(skin.widget.GetModel().GetObjects().GetObject("frame.opacity"), nullptr);
    CGUISubSkinLightWidget* sub = skin.SubSkin();
    ASSERT_NE(sub, nullptr);
    auto* seen = AppEngine::GetTypedObject<IConstCaptureParam>(sub->GetData().GetModel().GetObjects(), "seen", true);
    ASSERT_NE(seen, nullptr);
    // "seen" has a default of 0, so 0.25 can only have come through the link from the outer frame,
    // and by the end of the load.
    EXPECT_DOUBLE_EQ(seen->GetValue(), 0.25);
}

} // namespace SubSkinTest

namespace SubSkinTest {

// A nested skin's own mistakes reach the including skin's log at each load, once, as those of the
// including skin do: named by the file as the including skin names it, whether the load succeeds
// or fails; a file that does not exist says nothing (the declared file stands in for it).
TEST(SubSkin, ItsWarningsAndErrorsAreToldAtEachLoadNamingItsFile)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("parts/misspelt.xml", "<SKIN width=\"50\" height=\"50\">\n  <ROW colr=\"#FFFFFF\"/>\n  <NO_SUCH_TAG/>\n</SKIN>\n");
    folder.Write("parts/failing.xml", "<SKIN width=\"50\" height=\"50\">\n\n  <PARAM_TEXT param_id=\"nowhere\"/>\n</SKIN>\n");
    const std::string path = folder.Write(
        "main.xml", R"(<SKIN width="50" height="50" background_color="#000000"><VELDRA_WIDGET id="s" src="parts/misspelt.xml"/></SKIN>)");
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    widget.AddRequiredObject("s.src");
    ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
    auto* src = AppEngine::GetTypedObject<ICaptureString>(widget.GetModel().GetObjects(), "s.src", true);
    ASSERT_NE(src, nullptr);
    // Counts in the whole log, which is not cleared between the steps, so the expected numbers are
    // running totals and not the messages of the last load.
    const auto count = [&log](const std::string& text) {
        const std::string lines = SkinTest::LogLines(log, true);
        int found = 0;
        for (std::size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1))
            ++found;
        return found;
    };
    const char* warning = "parts/misspelt.xml:2: ROW: unknown attribute \"colr\"";
    const char* unknown = "parts/misspelt.xml:3: Skipping 'NO_SUCH_TAG': unknown tag";
    const char* error = "parts/failing.xml:3: nowhere: Unknown identifier";
    EXPECT_EQ(count(warning), 1) << SkinTest::LogLines(log, true);
    EXPECT_EQ(count(unknown), 1) << SkinTest::LogLines(log, true);

    // An existing file that fails: its error is told once, and then the declared file takes its
    // place, which raises the warning's total from 1 to 2.
    src->SetValue("parts/failing.xml");
    GUI::Windows::ProcessMessages();
    EXPECT_EQ(count(error), 1) << SkinTest::LogLines(log, true);
    // It failed: the declared file loads again and tells its mistakes again.
    EXPECT_EQ(count(warning), 2) << SkinTest::LogLines(log, true);

    src->SetValue("parts/missing.xml");
    GUI::Windows::ProcessMessages();
    EXPECT_EQ(count(warning), 3) << SkinTest::LogLines(log, true);
    EXPECT_EQ(count("missing.xml"), 0) << SkinTest::LogLines(log, true);
}

// A nested skin the including skin declares that fails is loaded once: its warning and its error
// are each told once, and the including skin's load fails.
TEST(SubSkin, ADeclaredSkinThatFailsIsToldOnce)
{
    SkinTest::CTempSkinFolder folder;
    folder.Write("parts/failing.xml",
                 "<SKIN width=\"50\" height=\"50\">\n  <ROW colr=\"#FFFFFF\"/>\n  <PARAM_TEXT param_id=\"nowhere\"/>\n</SKIN>\n");
    const std::string path =
        folder.Write("main.xml", R"(<SKIN width="50" height="50"><VELDRA_WIDGET src="parts/failing.xml"/></SKIN>)");
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget widget(log);
    // A declared skin that fails takes the including skin down with it; there is no other source
    // to fall back to. A source set later leaves the including skin loaded, as the test before
    // this one shows.
    EXPECT_FALSE(widget.LoadFile(path.c_str()));
    const std::string lines = SkinTest::LogLines(log, true);
    // The third text is the including skin's own message, which names the element and the nested
    // file.
    for (const char* told : {"parts/failing.xml:2: ROW: unknown attribute \"colr\"", "parts/failing.xml:3: nowhere: Unknown identifier",
                             "VELDRA_WIDGET: the nested skin parts/failing.xml:"}) {
        const std::size_t first = lines.find(told);
        EXPECT_NE(first, std::string::npos) << told << "\n" << lines;
        // Searching again from just past the first hit has to find nothing, so the text occurs
        // exactly once. If it was missing altogether, npos + 1 wraps to 0 and the search simply
        // fails again.
        EXPECT_EQ(lines.find(told, first + 1), std::string::npos) << told << "\n" << lines;
    }
}

// Without a background of its own a nested skin is transparent: the including skin, or the
// element's own background_color, shows through where it draws nothing; a skin shown alone is
// black. A background of its own covers both.
TEST(SubSkin, WithoutABackgroundItShowsWhatLiesBehindIt)
{
    struct Case {
        const char* nested; // the nested skin's attributes
        const char* element; // the VELDRA_WIDGET's
        std::uint32_t inside;
    };
    // Each row puts one more layer over the red of the including skin: nothing, then the element's
    // blue, then the nested skin's green over that blue. The topmost layer present is the one
    // expected.
    const Case cases[] = {
        {"", "", kRed},
        {"", R"(background_color="#0000FF")", kBlue},
        {R"(background_color="#00FF00")", R"(background_color="#0000FF")", kGreen},
    };
    SkinTest::CTempSkinFolder folder;
    for (const Case& c : cases) {
        // The same two files are rewritten for each case, and a new widget loads them, so nothing
        // of the previous case is left in the picture.
        folder.Write("nested.xml", std::string("<SKIN width=\"20\" height=\"20\" ") + c.nested + "/>");
        const std::string path = folder.Write("main.xml", std::string("<SKIN width=\"50\" height=\"50\" background_color=\"#FF0000\">"
                                                                      "<VELDRA_WIDGET src=\"nested.xml\" ") +
                                                              c.element + "/></SKIN>");
        CoreUtilities::CMemMessageLog log;
        COffscreenSkinWidget widget(log);
        ASSERT_TRUE(widget.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
        GUI::Windows::ProcessMessages();
        widget.Redraw();
        EXPECT_EQ(widget.GetPixel(25, 25), c.inside) << c.nested << " " << c.element;
        // The sub-skin is 20 wide, so if it covers x = 25 it cannot reach x = 2. This probe makes
        // sure that its colours stay within the widget.
        EXPECT_EQ(widget.GetPixel(2, 2), kRed) << c.nested << " " << c.element;
    }
    CoreUtilities::CMemMessageLog log;
    COffscreenSkinWidget alone(log);
    const std::string path = folder.Write("alone.xml", R"(<SKIN width="20" height="20"/>)");
    ASSERT_TRUE(alone.LoadFile(path.c_str())) << SkinTest::LogLines(log, false);
    alone.Redraw();
    // The same kind of skin without a background that let red through above is black when it is
    // loaded by itself, since nothing lies behind it.
    EXPECT_EQ(alone.GetPixel(10, 10), kBlack);
}

} // namespace SubSkinTest
