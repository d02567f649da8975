/*
 * Loads a skin in two passes over the same markup and sets up the skin widget from the root
 * element's attributes. The first pass collects the identifiers that the skin needs, and the
 * second builds widgets and model objects, creating some of them only if the first pass asked for
 * them. Both passes share one parser, so its handlers and checks are set up again before each. In
 * the second pass the start of "SKIN" opens levels on the elements handler that its end must
 * close. A failed first pass prevents the second, and either failure makes the load return false
 * after an error is logged.
 */
#include "appengine/ui/SkinUIFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "graphics/ImageDrawers.h"
#include "graphics/ImageGraphics.h"
#include "gui/widgets/LightWidgets.h"
#include "skincontrols/pads/ScratchPad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Corvel::AppEngine {

namespace {

// A right-click action that does nothing: the skin switched right clicks off.
class CNoAction : public Core::ICommand {
public:
    void Execute() override {}
};

// Undoes the right-click connection when the skin unloads.
class CRightClickDisconnect : public Core::ICommand {
public:
    // Keeps only a reference, so the widget has to be alive when the build context runs this
    // command.
    explicit CRightClickDisconnect(ISkinWidget& widget) : m_widget(widget) {}
    void Execute() override { m_widget.ConnectRightClickAction(nullptr); }

private:
    ISkinWidget& m_widget;
};

// Gives null for a missing attribute, and OnSkinStart hands that null on to the widget's setters
// unchanged.
const char* AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    return attributes.GetAttribute(name);
}

} // namespace

CSkinUIFactory::CSkinUIFactory(Core::IMessageLog& log, CSkinParser& parser, ISkinWidget& skinWidget)
    : m_log(log), m_parser(parser), m_skinWidget(skinWidget), m_handler(log, parser, skinWidget.GetBuildContext())
{
    ResetState();
    m_parser.RegisterElementStartHandler("SKIN", this, &CSkinUIFactory::OnSkinStart);
    m_parser.RegisterElementEndHandler("SKIN", this, &CSkinUIFactory::OnSkinEnd);
}

// The stacks are emptied before the state is set, so the default state becomes the bottom one and
// nothing from an earlier load lies beneath it.
void CSkinUIFactory::ResetState()
{
    CElementState state;
    state.font = GetDefaultStateFont();
    m_handler.ClearStacks();
    m_handler.SetState(state);
}

void CSkinUIFactory::PreparePreParse()
{
    m_parser.ResetElementHandlers();
    m_parser.SetRootElementName("SKIN");
    m_parser.RegisterElementStartHandler("SKIN", this, &CSkinUIFactory::OnSkinPreParse);
    m_parser.SetAttributeCheck(CSkinParser::kAttributeCheckOff);
    m_parser.SetAttributeCheck(CSkinParser::kAttributeCheckRecord);
    // This pass registers its own set of handlers, so elements it doesn't handle are no error
    // here. PrepareParse turns the report on again for the second pass.
    m_parser.SetReportUnknownElements(false);
    m_handler.RegisterPreParseHandlers();
    m_handler.GetModelFactory().CopyDefinesToParser();
}

bool CSkinUIFactory::PreParseFile(const char* path)
{
    m_preParsed = true;
    m_log.LogMessage(Core::IMessageLog::kInfo, "Pre-Parsing the model...", 0);
    PreparePreParse();
    m_preParsed = m_parser.ParseFile(path);
    return m_preParsed;
}

bool CSkinUIFactory::PreParseString(const char* xml)
{
    m_log.LogMessage(Core::IMessageLog::kInfo, "Pre-Parsing the skin...", 0);
    PreparePreParse();
    m_preParsed = m_parser.ParseString(xml);
    return m_preParsed;
}

// Handlers of the pre-parse pass must go first, or "SKIN" would still lead to OnSkinPreParse. The
// defines are copied to the parser in this pass as well as in the first.
void CSkinUIFactory::PrepareParse()
{
    m_parser.ResetElementHandlers();
    m_parser.SetRootElementName("SKIN");
    m_parser.RegisterElementStartHandler("SKIN", this, &CSkinUIFactory::OnSkinStart);
    m_parser.RegisterElementEndHandler("SKIN", this, &CSkinUIFactory::OnSkinEnd);
    m_parser.SetAttributeCheck(CSkinParser::kAttributeCheckReport);
    m_parser.SetReportUnknownElements(true);
    m_handler.RegisterElementHandlers();
    m_handler.GetModelFactory().CopyDefinesToParser();
}

bool CSkinUIFactory::ParseFile(const char* path)
{
    // An earlier successful pre-parse is reused instead of being run again. The flag doesn't
    // record a path, so the caller must pass the file that was pre-parsed.
    bool result = m_preParsed || PreParseFile(path);
    if (result) {
        m_log.LogMessage(Core::IMessageLog::kInfo, "Parsing the skin...", 0);
        PrepareParse();
        result = m_parser.ParseFile(path);
    }
    if (!result)
        m_log.LogMessage(Core::IMessageLog::kError, "Fatal error: skin loading failed", 0);
    // Cleared on success and on failure alike, so one pre-parse serves one parse and the next call
    // starts with its own.
    m_preParsed = false;
    return result;
}

bool CSkinUIFactory::ParseString(const char* xml)
{
    bool result = PreParseString(xml);
    if (result) {
        m_log.LogMessage(Core::IMessageLog::kInfo, "Parsing the string...", 0);
        PrepareParse();
        result = m_parser.ParseString(xml);
    }
    if (!result)
        m_log.LogMessage(Core::IMessageLog::kError, "Fatal error: skin loading failed", 0);
    return result;
}

bool CSkinUIFactory::OnSkinPreParse(const Attributes& attributes)
{
    // Pushed and popped at once, because PreparePreParse registers no end handler for "SKIN" that
    // could pop it later.
    m_handler.PushElementState(attributes, m_handler.IsRescaleRootFont());
    m_handler.PopElementState();
    CSkinModelFactory& factory = m_handler.GetModelFactory();
    if (const char* id = attributes.GetAttribute("id"))
        factory.GetModel().SetId(id);
    // The action of a right click is looked up after the build: the model has to make it.
    const char* action = attributes.GetAttribute("right_click_action");
    // An empty value names no object, so nothing is required of the model. SetUpRightClick treats
    // it as right clicks switched off.
    if (action && *action)
        factory.AddRequiredObjectFromAttribute(attributes, "right_click_action");
    return true;
}

// Tells three cases apart: no attribute clears the action, an empty one installs a command that
// does nothing, and a name is connected later. The result says whether the root must react to the
// mouse, and OnSkinStart passes it to AddLightWidget.
bool CSkinUIFactory::SetUpRightClick(const Attributes& attributes)
{
    const char* action = attributes.GetAttribute("right_click_action");
    if (!action) {
        m_skinWidget.SetRightClickAction(nullptr, false);
        return m_skinWidget.HasRightClickAction();
    }
    if (!*action) {
        m_skinWidget.SetRightClickAction(new CNoAction(), true);
    } else {
        // Queued rather than connected now, because the elements that create the action have not
        // been parsed when "SKIN" starts.
        m_handler.QueueConnection<ISkinWidget, DataModel::Objects::IConstAction>(
            attributes, "right_click_action", &m_skinWidget, &ISkinWidget::ConnectRightClickAction);
    }
    m_handler.GetBuildContext().AddDisconnectCommand(new CRightClickDisconnect(m_skinWidget));
    // A named action counts at once, since its connection is still pending and the widget can't be
    // relied on to report it yet.
    return *action != 0 || m_skinWidget.HasRightClickAction();
}

// Picks the background in order: picture, colour, then black or empty graphics. A picture that
// can't be loaded makes the result false, but the later choices still apply, so the widget gets a
// background either way. imageSize is written only when a picture loads.
bool CSkinUIFactory::SetUpBackground(const Attributes& attributes, bool& fitsContent, C2DSize& imageSize)
{
    fitsContent = true;
    Graphics::I2DGraphics* graphics = nullptr;
    bool result = true;
    if (attributes.GetAttribute("background_image")) {
        if (const Graphics::ISharedBitmap* image = m_handler.LoadImageAttribute(attributes, "background_image")) {
            auto* pictured = new Graphics::CImageGraphics();
            pictured->SetImage(*image, nullptr);
            const bool repeat = IsAttributeTrue(attributes, "repeat");
            const bool stretch = IsAttributeTrue(attributes, "stretch");
            // Stretch wins when both are set: stretch and repeat together give mode 2, not 1.
            pictured->SetDrawMode(stretch ? 2 : repeat ? 1 : 0);
            // Loaded at the pixel scale: the skin's size in units is the file's size.
            const double scale = m_handler.GetPixelScale() > 0 ? m_handler.GetPixelScale() : 1.0;
            const C2DSize pixels = pictured->GetImageSize();
            // For example, at a pixel scale of 1.5 a picture of 300 x 200 pixels gives 200 x 133
            // units, as 133.33 is rounded to the nearest integer.
            imageSize = C2DSize(static_cast<int>(std::round(pixels.width / scale)),
                                static_cast<int>(std::round(pixels.height / scale)));
            // Only repeat matters here: a stretched picture without repeat still gives the skin
            // its size.
            fitsContent = repeat;
            graphics = pictured;
        } else {
            m_log.LogMessage(Core::IMessageLog::kError,
                             (std::string("SKIN: cannot load the background image '") +
                              attributes.GetAttribute("background_image") + "'.")
                                 .c_str(),
                             0);
            result = false;
        }
    }
    const bool pictured = graphics != nullptr;
    if (!graphics)
        graphics = CSkinUIElementsHandler::CreateBackgroundColor(attributes);
    // Black is used only for a skin that is not nested and has no root cell in the current state.
    // OnSkinStart stores the root cell later, so the first root still sees none here.
    if (!graphics && !m_handler.GetState().rootCell && !m_nested) {
        const std::uint8_t black[3] = {0, 0, 0};
        graphics = new Graphics::CColorDrawer(black, true);
    } else if (!graphics) {
        graphics = new DataModel::GUIWidgets::C2DEmptyGraphics();
    }
    m_skinWidget.SetBackground(graphics);
    // With a picture the colour branch above was skipped, so a colour given as well is passed to
    // the widget separately.
    if (pictured && attributes.GetAttribute("background_color")) {
        const CColor color = GetColorAttribute(attributes, "background_color", CColor{});
        const std::uint8_t rgb[3] = {color.red, color.green, color.blue};
        m_skinWidget.SetBackgroundColor(rgb);
    }
    return result;
}

// A failed step doesn't end the set-up: later steps still run and log their own errors, and the
// failure is kept in the result.
bool CSkinUIFactory::OnSkinStart(const Attributes& attributes)
{
    bool result = m_handler.OpenSkinRoot(attributes, false);
    m_handler.PushElementState(attributes, m_handler.IsRescaleRootFont());

    m_skinWidget.SetShowInfo(IsAttributeTrue(attributes, "show_info"));
    // Warnings and messages stay on unless switched off explicitly, whereas info above stays off
    // unless switched on.
    m_skinWidget.SetShowWarnings(!IsAttributeFalse(attributes, "show_warnings"));
    m_skinWidget.SetShowMessages(!IsAttributeFalse(attributes, "show_messages"));
    m_skinWidget.SetLogFilePath(AttributeText(attributes, "log_file_path"));
    m_skinWidget.SetName(AttributeText(attributes, "name"));
    m_skinWidget.SetAuthor(AttributeText(attributes, "author"));
    m_skinWidget.SetComment(AttributeText(attributes, "comment"));
    m_skinWidget.SetMarkupVersion(kSkinMarkupVersion);
    m_skinWidget.SetLanguageVersion(AttributeText(attributes, "language_version"));
    // Without the attribute the widget keeps its priority. "normal" gives 1, "high" gives 2 and
    // any other text gives 0.
    if (const char* priority = attributes.GetAttribute("refresh_priority"))
        m_skinWidget.SetRefreshPriority(std::strcmp(priority, "normal") == 0 ? 1 : std::strcmp(priority, "high") == 0 ? 2 : 0);

    const bool mouseSensitive = SetUpRightClick(attributes);
    bool fitsContent = true;
    C2DSize imageSize;
    result = SetUpBackground(attributes, fitsContent, imageSize) && result;

    // -1 marks a side that was not given. With a picture of 200 x 133 units and only width="300",
    // the size becomes 300 x 133. Without such a picture the side stays -1 and AddLightWidget is
    // told so by a flag for that side.
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    C2DSize size(width, height);
    if (!fitsContent) {
        // A picture that does not repeat gives the skin its size.
        if (width == -1)
            size.width = imageSize.width;
        if (height == -1)
            size.height = imageSize.height;
    }
    CElementState root;
    root.font = GetDefaultStateFont();
    root.lightMode = !IsAttributeFalse(attributes, "light_mode");

    m_rootLevels[0] = m_rootLevels[1] = false;
    GUI::ILightWidget* light = m_skinWidget.GetLightHost();
    // Read before AddLightWidget, so that the test below reflects the state from before this root
    // was added.
    const bool hadRootCell = m_handler.GetState().rootCell != nullptr;
    GUI::Layout::ILayoutCell* rootCell = nullptr;
    if (light) {
        result = m_handler.AddLightWidget(light, attributes, mouseSensitive, size, width == -1 && fitsContent,
                                          height == -1 && fitsContent, true, false) &&
                 result;
        rootCell = m_handler.GetCurrentCell();
    } else {
        m_log.LogMessage(Core::IMessageLog::kError, "SKIN: the skin widget offers no host for the skin's root.", 0);
        result = false;
    }
    // Only the first root becomes the root cell; a state that already has one is left alone.
    // SetState replaces the whole current state, so the font, light mode, cell and parent are all
    // filled in beforehand.
    if (!hadRootCell && rootCell) {
        rootCell->SetAutoLayout(false, false);
        root.rootCell = rootCell;
        root.parent = m_handler.GetCurrentParent();
        m_handler.SetState(root);
    }

    if (const char* opacity = attributes.GetAttribute("window.opacity"); opacity && *opacity) {
        // Accepts a percentage or a fraction: "50%" is read as 50 and becomes 0.5, the same as
        // "0.5", while "150%" is limited to 1.
        const bool percent = std::strchr(opacity, '%') != nullptr;
        double value = percent ? GetDoubleAttribute(attributes, "window.opacity", 100.0) * 0.01
                               : GetDoubleAttribute(attributes, "window.opacity", 1.0);
        // std::clamp would let a NaN through, so values that are not finite become fully opaque
        // first.
        if (!std::isfinite(value))
            value = 1.0;
        m_skinWidget.SetWindowOpacity(std::clamp(value, 0.0, 1.0));
    }
    // Called before the earlier result is tested, so the properties are exposed even after a
    // failure. It must follow the opacity step, because it takes the widget's current opacity as
    // the default value.
    return ExposeWindowProperties(attributes) && result;
}

// Adds each property only if the skin refers to it and the model has no object of that name yet,
// so a second call doesn't add it twice.
bool CSkinUIFactory::ExposeWindowProperties(const Attributes& attributes)
{
    CSkinModelFactory& factory = m_handler.GetModelFactory();
    ISkinModel& model = factory.GetModel();
    ISkinModelExposure& used = factory.GetRequiredObjects();
    bool result = true;
    if (used.IsExposed("window.opacity") && !model.GetObjects().GetObject("window.opacity")) {
        DataModel::Objects::CParamInfo info(DataModel::kParamTypeReal, 0, 1, m_skinWidget.GetWindowOpacity(), "Window Opacity");
        // The attributes adjust the info before the wrapper takes it. If they can't be applied,
        // the object is not added and the result is false.
        result = factory.ApplyObjectInfoAttributes(info, attributes, "window.opacity") &&
                 model.AddObject("window.opacity",
                                 DataModel::CreateCaptureValueWrapper(&m_skinWidget, AsConst(info), &ISkinWidget::GetWindowOpacity,
                                                                      &ISkinWidget::SetWindowOpacity),
                                 &used, 1);
    }
    if (used.IsExposed("window.loaded") && !model.GetObjects().GetObject("window.loaded")) {
        DataModel::Objects::CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, 0, "Window Loaded");
        info.SetValueToText(new DataModel::Objects::CEnumToText("Not loaded;Loaded", 0), true);
        // A read-only value computed from the widget on request; the event provider tells
        // listeners when the loaded state changes. AddObject stands before the earlier result so
        // that it runs even if the opacity failed.
        result = model.AddObject("window.loaded",
                                 DataModel::CreateConstCaptureValueWrapper(
                                     &m_skinWidget, AsConst(info), [](ISkinWidget* w) { return w->IsLoaded() ? 1.0 : 0.0; },
                                     &m_skinWidget.GetLoadedChangedEventProvider()),
                                 &used, 1) &&
                 result;
    }
    return result;
}

// Closes levels in the reverse order of OnSkinStart: the widget level first, then the element
// state. FinishSkin comes last, when the stacks are unwound, and its result becomes the result of
// the end handler.
bool CSkinUIFactory::OnSkinEnd()
{
    m_handler.PopWidgetLevel();
    if (m_rootLevels[1])
        m_handler.PopWidgetLevel();
    if (m_rootLevels[0])
        m_handler.PopElementState();
    m_handler.PopElementState();
    return m_handler.FinishSkin();
}

} // namespace Corvel::AppEngine
