// CANVAS, drawn by a render script of the skin, and svg, inline SVG markup of the skin drawn as a
// vector picture.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/text/StringFunctions.h"
#include "datamodel/objects/Action.h"
#include "graphics/svg/SVGGraphics.h"
#include "graphics/ScriptCanvasGraphics.h"
#include "gui/widgets/LightWidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Corvel::AppEngine {

namespace {

int RoundHalfAwayFromZero(double value) { return static_cast<int>(std::round(value)); }

// A canvas's render script belongs to the skin model, and the canvas to its widget, which may go
// before or after the model: the canvas reaches the script through a slot that the model empties
// when it lets the script go, so that neither outliving the other leaves a dangling pointer. The
// slot also keeps why the script did not compile, which the canvas then shows in its place.
struct CCanvasScript {
    Core::ICommand* script = nullptr;
    std::string failure;
};
using CanvasScriptSlot = std::shared_ptr<CCanvasScript>;

class CCanvasRenderCommand : public Core::ICommand {
public:
    explicit CCanvasRenderCommand(CanvasScriptSlot slot) : m_slot(std::move(slot)) {}
    // The canvas's graphics, whose size the failure is drawn within (not owned: it owns this
    // command), and the pixels per skin unit the surface is scaled by.
    void SetCanvas(const Graphics::I2DGraphics* canvas, double scale)
    {
        m_canvas = canvas;
        m_scale = scale > 0 ? scale : 1.0;
    }
    void Execute() override
    {
        if (!m_slot->failure.empty())
            DrawFailure(m_slot->failure);
        else if (Core::ICommand* script = m_slot->script)
            script->Execute();
    }

private:
    // The error line in the canvas's font and colour, from its left edge and centred on its
    // height; what does not fit is cut at the canvas's edge (the log has all of it).
    void DrawFailure(const std::string& text) const
    {
        Graphics::IDrawSurface* surface = Graphics::GetCurrentScriptSurface();
        if (!surface || !m_canvas)
            return;
        const C2DSize size = m_canvas->GetSize();
        const double height = size.height / m_scale;
        const Graphics::C2DDoubleRectangle line = surface->GetFont().GetTextExtents(text.c_str(), Graphics::kTextAsTypographicLine);
        surface->GetPath().Clear();
        surface->GetPath().MoveTo(2.0, (height - line.height) / 2.0 - line.y);
        surface->WriteText(text.c_str());
        surface->GetPath().Clear();
    }

    CanvasScriptSlot m_slot;
    const Graphics::I2DGraphics* m_canvas = nullptr;
    double m_scale = 1.0;
};

// Owned by the model.
class CCanvasScriptRelease : public Core::IDisconnect {
public:
    explicit CCanvasScriptRelease(CanvasScriptSlot slot) : m_slot(std::move(slot)) {}
    ~CCanvasScriptRelease() override { m_slot->script = nullptr; }
    CCanvasScriptRelease(const CCanvasScriptRelease&) = delete;
    CCanvasScriptRelease& operator=(const CCanvasScriptRelease&) = delete;
    void Disconnect() override { m_slot->script = nullptr; }

private:
    CanvasScriptSlot m_slot;
};

} // namespace

// ---- CANVAS ----

bool CSkinUIElementsHandler::StartCanvas(const Attributes& attributes)
{
    // Render scripts run in the skin's script engine; without one the canvas has nothing to draw
    // with, so it builds nothing and opens no level that its end would have to close.
    IAppScriptEngine* engine = m_modelFactory.GetScriptEngine();
    if (!engine || !engine->RequireNamespace("Zq::Graphics")) {
        Log(Core::IMessageLog::kError, "No script engine available, cannot use script canvas.");
        m_canvasLevels.push_back(false);
        return true;
    }
    if (Core::IsStringEmpty(attributes.GetAttribute("render_script"))) {
        Log(Core::IMessageLog::kError, "render_script attribute is empty");
        m_canvasLevels.push_back(false);
        return false;
    }
    PushElementState(attributes, false);
    m_canvasLevels.push_back(true);
    // The objects the script reads must exist in the model that scripts see.
    m_modelFactory.AddScriptRequires(attributes.GetAttribute("requires"));

    // A prototype item of a collection compiles nothing: its canvas draws nothing. A script that
    // does not compile fails its canvas alone: the canvas shows the error, the skin stays.
    ISkinModel& model = m_modelFactory.GetModel();
    const char* id = attributes.GetAttribute("id");
    auto slot = std::make_shared<CCanvasScript>();
    Core::ICommand* script = m_modelFactory.CreateScriptCommand(
        *engine, attributes, "render_script", Core::OrEmpty(id),
        std::string("render script of ") + (Core::IsStringEmpty(id) ? "CANVAS" : id),
        [slot](const std::string& error) { slot->failure = error; });
    std::unique_ptr<CCanvasRenderCommand> render;
    if (script) {
        AddOwnedObject(&model, script);
        slot->script = script;
        model.AddDisconnectable(new CCanvasScriptRelease(slot), 1);
        render = std::make_unique<CCanvasRenderCommand>(slot);
    }
    CCanvasRenderCommand* renderCommand = render.get();
    auto* graphics = new Graphics::CScriptCanvasGraphics(std::move(render), IsAttributeTrue(attributes, "mouse_sensitive"));
    graphics->SetScriptHandlesOpacity(IsAttributeTrue(attributes, "script_handles_opacity"));
    const double scale = GetPixelScale();
    graphics->SetScale(scale);
    if (renderCommand)
        renderCommand->SetCanvas(graphics, scale);
    graphics->SetFont(GetCurrentSharedFont());
    const std::uint32_t color = GetTextColor();
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((color >> 16) & 0xFF)};
    graphics->SetColor(rgb);

    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    const bool result = AddLightWidget(widget, attributes, false, C2DSize(std::max(width, 0), std::max(height, 0)),
                                       width == -1, height == -1, true, true);
    if (width != -1 && height != -1)
        graphics->SetSize(C2DSize(RoundHalfAwayFromZero(width * scale), RoundHalfAwayFromZero(height * scale)));

    // id.Invalidate redraws the canvas, for a script whose picture depends on more than the model.
    if (!Core::IsStringEmpty(id)) {
        const std::string name = std::string(id) + ".Invalidate";
        if (m_modelFactory.IsRequired(name.c_str())) {
            auto* action = new DataModel::Objects::CAction(
                new Core::TCommand<GUI::CLightWidget>(widget, &GUI::CLightWidget::InvalidateAll), true);
            action->GetActionInfo().SetName("Invalidate");
            model.AddObject(name.c_str(), static_cast<DataModel::Objects::IConstActionWrapper*>(action),
                            &m_modelFactory.GetRequiredObjects(), 1);
        }
    }
    return result;
}

bool CSkinUIElementsHandler::EndCanvas()
{
    if (m_canvasLevels.empty())
        return true;
    const bool opened = m_canvasLevels.back();
    m_canvasLevels.pop_back();
    if (opened) {
        PopWidgetLevel();
        PopElementState();
    }
    return true;
}

// ---- svg ----

bool CSkinUIElementsHandler::StartSvg(const Attributes& attributes)
{
    m_svgAttributes = std::make_unique<Containers::CNamedAttributes>(attributes);
    m_parser.BeginContentRecording(nullptr);
    return true;
}

bool CSkinUIElementsHandler::EndSvg()
{
    std::unique_ptr<IParsedTemplate> content(m_parser.EndContentRecording(nullptr));
    // Cleared whatever the outcome: the next svg element starts afresh.
    const std::unique_ptr<Containers::CNamedAttributes> kept = std::move(m_svgAttributes);
    if (!content || !kept) {
        Log(Core::IMessageLog::kError, "svg: no content recorded.");
        return false;
    }
    CSkinParserToXmlString writer(&m_log);
    const std::unique_ptr<IParsedTemplateInstance> instance(content->CreateInstance(Containers::CNamedAttributes(), &writer));
    if (!instance) {
        Log(Core::IMessageLog::kError, "svg: its content cannot be written as SVG text.");
        return false;
    }
    instance->Continue();
    if (writer.WasStopped())
        return false;

    // The widget applies "opacity" itself (and id.opacity changes it later): on the SVG root as
    // well it would fade the picture twice.
    Containers::CNamedAttributes rootAttributes(*kept);
    for (const char* name : {"width", "height", "opacity"})
        rootAttributes.RemoveAttribute(name);

    PushElementState(*kept, false);
    const double scale = GetPixelScale();
    auto* graphics = new Graphics::CSVGSourceGraphics();
    graphics->SetSource(writer.GetText(), &rootAttributes);
    graphics->SetScale(scale);
    // Margins before the fit, so that the size holds the margins by which the picture is shifted.
    const double margin = GetDoubleAttribute(*kept, "margin", 0.0);
    graphics->SetHorizontalMargin(GetDoubleAttribute(*kept, "h_margin", margin) * scale);
    graphics->SetVerticalMargin(GetDoubleAttribute(*kept, "v_margin", margin) * scale);
    graphics->FitSizeToContent();
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);

    const int width = GetIntAttribute(*kept, "width", -1);
    const int height = GetIntAttribute(*kept, "height", -1);
    C2DSize natural;
    if (scale > 0.0) {
        const C2DSize size = graphics->GetSize();
        natural = C2DSize(RoundHalfAwayFromZero(size.width / scale), RoundHalfAwayFromZero(size.height / scale));
    }
    const C2DSize cellSize(width == -1 ? natural.width : width, height == -1 ? natural.height : height);
    const bool result = AddLightWidget(widget, *kept, false, cellSize, false, false, true, true);
    if (width != -1 && height != -1)
        graphics->SetSize(C2DSize(RoundHalfAwayFromZero(width * scale), RoundHalfAwayFromZero(height * scale)));
    PopWidgetLevel();
    PopElementState();
    return result;
}

void CSkinUIElementsHandler::RegisterCanvasElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("CANVAS", this, &H::StartCanvas);
    m_parser.RegisterElementEndHandler("CANVAS", this, &H::EndCanvas);
    m_parser.RegisterElementStartHandler("svg", this, &H::StartSvg);
    m_parser.RegisterElementEndHandler("svg", this, &H::EndSvg);
}

} // namespace Corvel::AppEngine
