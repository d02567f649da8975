// Elements that a skin's owner defines with custom widget factories: how they are sized and
// placed, how they connect to the model once it is built, and what the pre-parse learns of them.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "appengine/ui/widget/OffscreenSkinWidget.h"
#include "appengine/ui/elements/SkinUICustomElements.h"
#include "appengine/ui/SkinUIFactory.h"
#include "gui/widgets/LightWidgets.h"
#include "skincontrols/pads/ScratchPad.h"

#include "SkinTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Named, not anonymous: the test program is built in unity batches.
namespace CustomElementsTest {

using namespace Corvel;
using AppEngine::IAppGuiConnect;
using AppEngine::ICustomSkinWidget;

// What the widgets of one test did.
struct CReport {
    int created = 0;
    int connected = 0;
    int disconnected = 0;
    std::vector<std::string> tags;                // of the widgets connected, in order
    std::map<std::string, bool> found;            // what the last connection found
    std::vector<Core::IMessageLog*> connectLogs;  // the log each connection ran with
    AppEngine::CCustomWidgetWrapper* wrapper = nullptr;
    void* host = nullptr; // the native widget published while the last one connected
};

// A widget of a default size that looks up the identifiers it is told to.
class CBox : public ICustomSkinWidget, public AppEngine::ICustomWidgetGraphicsHandler {
public:
    CBox(CReport& report, std::string tag, int width, int height, std::vector<std::string> asks)
        : m_report(report), m_tag(std::move(tag)), m_width(width), m_height(height), m_asks(std::move(asks))
    {
    }
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    bool Connect(IAppGuiConnect& connection) override
    {
        ++m_report.connected;
        m_report.tags.push_back(m_tag);
        m_report.connectLogs.push_back(m_log);
        m_report.wrapper = connection.GetWidget();
        bool all = true;
        for (const std::string& id : m_asks) {
            Runtime::IDynamicObject* object = connection.GetObject(id.c_str());
            m_report.found[id] = object != nullptr;
            if (object && id == AppEngine::kCurrentWidgetId)
                m_report.host = object->GetInterface(AppEngine::kIWidgetInterfaceId);
            all = all && object;
        }
        return all;
    }
    void Disconnect() override { ++m_report.disconnected; }
    ICustomWidgetGraphicsHandler* GetGraphicsHandler() override { return this; }
    AppEngine::ICustomWidgetKeyboardHandler* GetKeyboardHandler() override { return nullptr; }
    AppEngine::ICustomWidgetMouseHandler* GetMouseHandler() override { return nullptr; }

    int GetWidth() override { return m_width; }
    int GetHeight() override { return m_height; }
    void SetWidth(int width) override { m_width = width; }
    void SetHeight(int height) override { m_height = height; }
    void Draw(Platform::CDeviceContext*) override {}
    bool IsTransparent() override { return true; }
    bool HitTest(int, int) override { return true; }

private:
    CReport& m_report;
    std::string m_tag;
    int m_width;
    int m_height;
    std::vector<std::string> m_asks;
    Core::IMessageLog* m_log = nullptr;
};

class CBoxFactory : public AppEngine::ICustomWidgetFactory {
public:
    CBoxFactory(CReport& report, std::string tag, int width = 120, int height = 40, std::vector<std::string> asks = {},
                bool fails = false)
        : m_report(report), m_tag(std::move(tag)), m_width(width), m_height(height), m_asks(std::move(asks)), m_fails(fails)
    {
    }
    ICustomSkinWidget* CreateWidget(const Containers::IConstNamedAttributes&) const override
    {
        ++m_report.created;
        return m_fails ? nullptr : new CBox(m_report, m_tag, m_width, m_height, m_asks);
    }

private:
    CReport& m_report;
    std::string m_tag;
    int m_width, m_height;
    std::vector<std::string> m_asks;
    bool m_fails;
};

// A skin widget whose root is a light widget of the test's, so that the test drives the load
// with a factory of its own and can register custom widgets on its handler.
class CTestSkinWidget : public AppEngine::ISkinWidget {
public:
    CTestSkinWidget(AppEngine::ISkinUI& context, GUI::ILightWidget& root) : m_context(context), m_root(root) {}
    AppEngine::ISkinUI& GetBuildContext() override { return m_context; }
    void SetShowInfo(bool) override {}
    void SetShowWarnings(bool) override {}
    void SetShowMessages(bool) override {}
    void SetLogFilePath(const char*) override {}
    void SetName(const char*) override {}
    void SetAuthor(const char*) override {}
    void SetComment(const char*) override {}
    void SetMarkupVersion(const char*) override {}
    void SetLanguageVersion(const char*) override {}
    void SetRefreshPriority(int) override {}
    bool HasRightClickAction() const override { return false; }
    void SetRightClickAction(Core::ICommand* action, bool owned) override
    {
        if (owned)
            delete action;
    }
    void ConnectRightClickAction(DataModel::Objects::IConstAction*) override {}
    void SetBackground(Graphics::I2DGraphics* graphics) override { m_background.reset(graphics); }
    GUI::ILightWidget* GetLightHost() override { return &m_root; }
    GUI::IWidget* GetNativeHost() override { return nullptr; }
    void SetWindowOpacity(double) override {}
    double GetWindowOpacity() const override { return 1; }
    bool IsLoaded() const override { return false; }
    Core::IEventProvider& GetLoadedChangedEventProvider() override { return m_loaded; }

private:
    AppEngine::ISkinUI& m_context;
    GUI::ILightWidget& m_root;
    std::unique_ptr<Graphics::I2DGraphics> m_background;
    Core::CEventProvider m_loaded;
};

// Members in the order they must go: the load's factory first, the skin's model and cells (in
// the offscreen widget) while the root still holds the custom widgets, the root last.
struct CCustomSkin {
    CoreUtilities::CMemMessageLog log;
    GUI::LightWidgets::CGraphicsLightWidget root{new DataModel::GUIWidgets::C2DEmptyGraphics(), 1};
    AppEngine::COffscreenSkinWidget offscreen{log};
    CTestSkinWidget host{offscreen, root};
    AppEngine::CSkinParser parser{&log};
    AppEngine::CSkinUIFactory factory{log, parser, host};
    CReport report;

    // The root sits in the offscreen skin widget, as a skin's root sits in its native widget.
    CCustomSkin() { root.SetHost(&offscreen.GetSkinWidget(), nullptr); }
    ~CCustomSkin()
    {
        offscreen.Unload();
        root.SetHost(nullptr, nullptr);
    }
    AppEngine::CSkinUIElementsHandler& Handler() { return factory.GetHandler(); }
    bool Load(const std::string& content)
    {
        return factory.ParseString(("<SKIN width=\"400\" height=\"100\"><PARAM id=\"gain\" min=\"0\" max=\"1\"/>"
                                    "<ROW h_align=\"left\" v_align=\"top\">" +
                                    content + "</ROW></SKIN>")
                                       .c_str());
    }
    std::string Log() const { return SkinTest::LogLines(log, true); }
};

TEST(SkinUICustomElements, ACustomWidgetTakesItsOwnSizeUnlessTheElementGivesOne)
{
    struct Case {
        const char* attributes;
        Core::C2DSize size;
    } cases[] = {
        {"", {120, 40}},
        {"width=\"200\"", {200, 40}},
        {"width=\"30\" height=\"20\"", {30, 20}},
    };
    for (const Case& c : cases) {
        CCustomSkin skin;
        skin.Handler().AddCustomWidgetFactory("BOX", new CBoxFactory(skin.report, "box"), true);
        ASSERT_TRUE(skin.Load(std::string("<BOX ") + c.attributes + "/>")) << skin.Log();
        ASSERT_NE(skin.report.wrapper, nullptr);
        EXPECT_EQ(skin.report.wrapper->GetSize(), c.size) << c.attributes;
    }
}

TEST(SkinUICustomElements, ACustomWidgetConnectsOnceTheModelIsBuiltAndFindsWhatItsPreParseAskedFor)
{
    CCustomSkin skin;
    skin.Handler().AddCustomWidgetFactory(
        "BOX", new CBoxFactory(skin.report, "box", 120, 40, {"gain", "other.visible", AppEngine::kCurrentWidgetId}), true);
    // other.visible exists only because some element asked for it in the pre-parse.
    ASSERT_TRUE(skin.Load("<BOX/><WIDGET id=\"other\" width=\"10\" height=\"10\"/>")) << skin.Log();
    EXPECT_EQ(skin.report.created, 2);      // one to pre-parse, one to show
    EXPECT_EQ(skin.report.disconnected, 1); // the pre-parse one
    EXPECT_EQ(skin.report.connected, 2);
    EXPECT_TRUE(skin.report.found["gain"]);
    EXPECT_TRUE(skin.report.found["other.visible"]);
    // The pre-parse connection runs without a log, the real one with the load's.
    ASSERT_EQ(skin.report.connectLogs.size(), 2u);
    EXPECT_EQ(skin.report.connectLogs[0], nullptr);
    EXPECT_NE(skin.report.connectLogs[1], nullptr);
    // The host widget is published only while the widget connects.
    EXPECT_EQ(skin.report.host, static_cast<GUI::IWidget*>(&skin.offscreen.GetSkinWidget()));
    EXPECT_EQ(skin.offscreen.GetModel().GetObjects().GetObject(AppEngine::kCurrentWidgetId), nullptr);

    skin.offscreen.Unload();
    EXPECT_EQ(skin.report.disconnected, 2); // the shown one goes with the skin
}

TEST(SkinUICustomElements, AConnectionThatFailsFailsTheBuildButKeepsTheWidget)
{
    CCustomSkin skin;
    skin.Handler().AddCustomWidgetFactory("BOX", new CBoxFactory(skin.report, "box", 120, 40, {"missing"}), true);
    EXPECT_FALSE(skin.Load("<BOX/>"));
    EXPECT_FALSE(skin.report.found["missing"]);
    ASSERT_NE(skin.report.wrapper, nullptr);
    EXPECT_EQ(skin.report.wrapper->GetSize(), Core::C2DSize(120, 40));
}

TEST(SkinUICustomElements, TheLastFactoryOfANameWinsAlsoOverABuiltInElement)
{
    CCustomSkin skin;
    skin.Handler().AddCustomWidgetFactory("BOX", new CBoxFactory(skin.report, "first"), true);
    skin.Handler().AddCustomWidgetFactory("BOX", new CBoxFactory(skin.report, "second"), true);
    CBoxFactory widgets(skin.report, "widget");
    skin.Handler().AddCustomWidgetFactory("WIDGET", &widgets, false);
    ASSERT_TRUE(skin.Load("<BOX/><WIDGET/>")) << skin.Log();
    EXPECT_EQ(skin.report.tags, (std::vector<std::string>{"second", "widget", "second", "widget"}));
}

TEST(SkinUICustomElements, AFactoryThatMakesNothingIsReportedAndFailsTheLoad)
{
    CCustomSkin skin;
    skin.Handler().AddCustomWidgetFactory("BOX", new CBoxFactory(skin.report, "box", 120, 40, {}, true), true);
    EXPECT_FALSE(skin.Load("<BOX/>"));
    const std::string log = skin.Log();
    EXPECT_NE(log.find("error: BOX: the custom widget could not be created."), std::string::npos) << log;
    EXPECT_NE(log.find("error: Fatal error: skin loading failed"), std::string::npos) << log;
    EXPECT_FALSE(skin.Handler().AddCustomWidgetFactory("", new CBoxFactory(skin.report, "box"), true));
    EXPECT_FALSE(skin.Handler().AddCustomWidgetFactory("BOX", nullptr, true));
}

// A factory that says when it is deleted.
class CDeletedBoxFactory : public CBoxFactory {
public:
    CDeletedBoxFactory(CReport& report, std::string tag, bool& deleted)
        : CBoxFactory(report, std::move(tag), 120, 40, {"gain"}), m_deleted(deleted)
    {
    }
    ~CDeletedBoxFactory() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// The owner of a skin widget adds its elements once; every load of the widget knows them,
// including the load of a skin pre-parsed before the factory came.
TEST(SkinUICustomElements, ASkinWidgetHandsItsFactoriesToEveryLoad)
{
    CReport report;
    bool deleted = false, refusedDeleted = false;
    SkinTest::CTempSkinFolder folder;
    const std::string path = folder.Write(
        "late.xml", R"(<SKIN width="200" height="50"><PARAM id="gain" min="0" max="1"/><ROW><LATE/></ROW></SKIN>)");
    {
        CoreUtilities::CMemMessageLog log;
        AppEngine::CGUISkinWidget widget(log);
        EXPECT_TRUE(widget.AddCustomWidgetFactory("BOX", new CDeletedBoxFactory(report, "box", deleted), true));
        EXPECT_FALSE(widget.AddCustomWidgetFactory("", new CDeletedBoxFactory(report, "box", refusedDeleted), true));
        EXPECT_TRUE(refusedDeleted);
        EXPECT_FALSE(widget.AddCustomWidgetFactory("BOX", nullptr, false));

        const char* skin = R"(<SKIN width="200" height="50"><PARAM id="gain" min="0" max="1"/><ROW><BOX/></ROW></SKIN>)";
        for (int load = 1; load <= 2; ++load) {
            ASSERT_TRUE(widget.LoadSkinText(skin, 1.0)) << SkinTest::LogLines(log, true);
            EXPECT_EQ(report.connected, 2 * load); // the pre-parse's and the shown one's
            EXPECT_TRUE(report.found["gain"]);
            ASSERT_NE(report.wrapper, nullptr);
            EXPECT_EQ(report.wrapper->GetSize(), Core::C2DSize(120, 40));
        }

        ASSERT_NE(widget.PreParseSkin(path.c_str()), nullptr);
        CBoxFactory late(report, "late");
        EXPECT_TRUE(widget.AddCustomWidgetFactory("LATE", &late, false));
        ASSERT_TRUE(widget.LoadSkin(path.c_str(), 1.0)) << SkinTest::LogLines(log, true);
        EXPECT_EQ(report.tags.back(), "late");
        widget.UnloadSkin();
        EXPECT_FALSE(deleted); // kept for the next load
    }
    EXPECT_TRUE(deleted);
}

} // namespace CustomElementsTest
