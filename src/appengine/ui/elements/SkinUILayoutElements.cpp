// The layout elements (ROW, COLUMN, LAYER_STACK, CELL, TABLE, TABLE_ROW), the cell around every
// widget, the plain WIDGET, and the attributes that cells and widgets share.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/layout/WidgetLayoutCell.h"
#include "skincontrols/pads/ScratchPad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Corvel::AppEngine {

using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::ELayoutType;
using GUI::Layout::ILayoutCell;

namespace {

// The comparison is case sensitive, and a missing or unknown type falls back to a column.
ELayoutType LayoutTypeOf(const Containers::IConstNamedAttributes& attributes)
{
    const char* type = attributes.GetAttribute("layout_type");
    if (type && std::strcmp(type, "row") == 0)
        return GUI::Layout::kLayoutRow;
    if (type && std::strcmp(type, "layer_stack") == 0)
        return GUI::Layout::kLayoutLayerStack;
    return GUI::Layout::kLayoutColumn;
}

// A value ending with '%' that starts with a number: the ratio (number x 0.01).
bool ReadPercentage(const char* text, float& ratio)
{
    // On failure the ratio is left untouched. "50%" gives 0.5 and "abc%" is refused, but only the
    // start has to be a number, so "5x%" gives 0.05.
    if (!text)
        return false;
    const std::size_t length = std::strlen(text);
    // The length is tested first, because an empty text has no last character to look at.
    if (length == 0 || text[length - 1] != '%')
        return false;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text)
        return false;
    ratio = value * 0.01f;
    return true;
}

// Space around a cell's content, horizontal and vertical, and the gap between its children, as
// read from the attributes.
struct CMargins {
    int h, v, spacing;
};

CMargins ReadMargins(const Containers::IConstNamedAttributes& attributes)
{
    // The common margin is the default for both directions: margin 8 with h_margin 2 gives 2
    // across and 8 down. Spacing does not follow it and defaults to 0.
    const int margin = GetIntAttribute(attributes, "margin", 0);
    return {GetIntAttribute(attributes, "h_margin", margin), GetIntAttribute(attributes, "v_margin", margin),
            GetIntAttribute(attributes, "spacing", 0)};
}

// An explicit width or height switches fitting off in that direction and becomes the requested size.
void ApplyRequestedSize(GUI::Layout::CBaseGroupLayoutCell& cell, const Containers::IConstNamedAttributes& attributes)
{
    // Here -1 stands for an attribute left out. A width of 100 alone switches off only the
    // automatic width and presets (100, -1), so the height still fits.
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    // With neither given, the cell keeps the fitting and size it already has.
    if (width == -1 && height == -1)
        return;
    cell.SetAutoWidth(width == -1);
    cell.SetAutoHeight(height == -1);
    cell.SetPresetSize(C2DSize(width, height));
}

} // namespace

// ---- shared cell attributes ----

bool CSkinUIElementsHandler::ApplyLayoutOptionsAttributes(GUI::Layout::ILayoutOptions& options,
                                                          const Attributes& attributes)
{
    // Only the two outer alignments are recognised; another value, or none, leaves the alignment
    // as the options had it.
    if (const char* align = attributes.GetAttribute("h_align")) {
        if (std::strcmp(align, "left") == 0)
            options.SetHAlign(GUI::Layout::kAlignLeft);
        else if (std::strcmp(align, "right") == 0)
            options.SetHAlign(GUI::Layout::kAlignRight);
    }
    if (const char* align = attributes.GetAttribute("v_align")) {
        if (std::strcmp(align, "top") == 0)
            options.SetVAlign(GUI::Layout::kAlignTop);
        else if (std::strcmp(align, "bottom") == 0)
            options.SetVAlign(GUI::Layout::kAlignBottom);
    }
    // Presence is tested first, so that a missing position stays unset and is not turned into
    // position 0.
    if (attributes.GetAttribute("h_position"))
        options.SetHPosition(GetIntAttribute(attributes, "h_position", 0));
    if (attributes.GetAttribute("v_position"))
        options.SetVPosition(GetIntAttribute(attributes, "v_position", 0));
    float ratio = 0;
    // Only values with a percent sign count here: "50%" sets a relative width of 0.5, while a
    // plain "100" is skipped and left to the code that reads fixed sizes.
    if (ReadPercentage(attributes.GetAttribute("width"), ratio))
        options.SetRelativeWidth(ratio);
    if (ReadPercentage(attributes.GetAttribute("height"), ratio))
        options.SetRelativeHeight(ratio);
    options.SetFlex(GetFloatAttribute(attributes, "flex", 0.0f));
    const char* id = attributes.GetAttribute("id");
    // An element without an id has nothing to expose and succeeds; otherwise the result is that of
    // the exposure.
    return !id || !*id || ExposeLayoutOptions(options, id, attributes);
}

bool CSkinUIElementsHandler::ApplyLayoutCellAttributes(ILayoutCell& cell, const Attributes& attributes)
{
    bool result = true;
    // Only group cells align their content, so other kinds of cell skip these attributes.
    if (auto* group = dynamic_cast<GUI::Layout::IGroupLayoutCell*>(&cell)) {
        const char* h = attributes.GetAttribute("internal_h_align");
        const char* v = attributes.GetAttribute("internal_v_align");
        // The codes are 0 for left or top, 2 for right or bottom, and 1 for everything else,
        // including a missing attribute. Unlike h_align, the value is always set.
        const int hAlign = h && std::strcmp(h, "left") == 0 ? 0 : (h && std::strcmp(h, "right") == 0 ? 2 : 1);
        const int vAlign = v && std::strcmp(v, "top") == 0 ? 0 : (v && std::strcmp(v, "bottom") == 0 ? 2 : 1);
        group->SetInternalAlign(hAlign, vAlign);
    }
    // A cell is shown unless the attribute explicitly says false.
    cell.SetDisplay(!IsAttributeFalse(attributes, "display"));
    cell.SetOffset(C2DPoint(GetIntAttribute(attributes, "h_offset", 0), GetIntAttribute(attributes, "v_offset", 0)));
    double scaling = 1.0;
    // A formula that fails makes the whole call fail, yet the remaining attributes are still
    // applied. A result that is zero, negative or not finite is ignored without failing, and the
    // cell keeps its scaling.
    if (!m_parser.GetFormulaDoubleAttribute(attributes, "scaling", scaling))
        result = false;
    else if (attributes.GetAttribute("scaling") && std::isfinite(scaling) && scaling > 0)
        cell.SetScaling(scaling);
    // A limit left out is passed on as -1, separately for each direction.
    cell.SetMinSize(C2DSize(GetIntAttribute(attributes, "min_width", -1), GetIntAttribute(attributes, "min_height", -1)));
    cell.SetMaxSize(C2DSize(GetIntAttribute(attributes, "max_width", -1), GetIntAttribute(attributes, "max_height", -1)));
    const char* id = attributes.GetAttribute("id");
    // A cell whose scaling formula failed is not exposed under its id.
    return result && (!id || !*id || ExposeLayoutCell(cell, id, attributes));
}

bool CSkinUIElementsHandler::ApplyGroupLayoutAttributes(CGroupLayoutCell& cell, const Attributes& attributes)
{
    // The common attributes come first and may already expose the cell under its id; the group's
    // own options are exposed under the same id at the end.
    const bool result = ApplyLayoutCellAttributes(cell, attributes);
    // The group options are set even if the common attributes failed; only the exposure below
    // depends on that result.
    cell.SetReflow(IsAttributeTrue(attributes, "reflow"));
    cell.SetFlip(IsAttributeTrue(attributes, "flip"));
    cell.SetSpacingFlex(GetDoubleAttribute(attributes, "spacing_flex", 0.0));
    const char* id = attributes.GetAttribute("id");
    return result && (!id || !*id || ExposeGroupLayout(cell, id, attributes));
}

// ---- shared widget attributes ----

bool CSkinUIElementsHandler::ApplyLightWidgetAttributes(GUI::ILightWidget& widget, const Attributes& attributes,
                                                        bool mouseSensitive)
{
    // The two names are alternatives, and buffered wins when present: buffered false with
    // anti_flicker true leaves the widget unbuffered.
    const char* buffered = attributes.GetAttribute("buffered") ? "buffered" : "anti_flicker";
    if (IsAttributeTrue(attributes, buffered))
        widget.SetBuffered(true);
    if (const char* mode = attributes.GetAttribute("blend_mode"))
        widget.SetBlendMode(ParseBlendMode(mode));
    return ApplyWidgetBaseAttributes(widget, attributes, mouseSensitive);
}

bool CSkinUIElementsHandler::ApplyWidgetBaseAttributes(GUI::IWidgetBase& widget, const Attributes& attributes,
                                                       bool mouseSensitive)
{
    if (std::unique_ptr<Graphics::ICursor> cursor{CreateCursor(attributes)})
        widget.SetCursor(cursor.get()); // the widget keeps a copy
    widget.Show(!IsAttributeFalse(attributes, "visible"));
    // Left out, the focus settings keep the widget's own defaults. Once present, everything that
    // does not read as false switches them on.
    if (attributes.GetAttribute("auto_focus"))
        widget.SetAutoFocus(!IsAttributeFalse(attributes, "auto_focus"));
    if (attributes.GetAttribute("accept_focus"))
        widget.SetAcceptFocus(!IsAttributeFalse(attributes, "accept_focus"));
    // The condition picks the default. A widget with mouse handling or drag sources is sensitive
    // unless the attribute says false; another one is insensitive unless it says true.
    if (mouseSensitive || attributes.GetAttribute("drag_source_ids"))
        widget.SetMouseSensitive(!IsAttributeFalse(attributes, "mouse_sensitive"));
    else
        widget.SetMouseSensitive(IsAttributeTrue(attributes, "mouse_sensitive"));
    bool result = m_modelFactory.ApplyEnabledAttribute(widget, attributes, nullptr);
    const char* opacity = attributes.GetAttribute("opacity");
    if (opacity && *opacity) {
        // The percent sign decides the unit: "50%" and "0.5" both give 0.5, whereas "50" without
        // the sign is clamped to 1, fully opaque.
        const bool percent = std::strchr(opacity, '%') != nullptr;
        double value = percent ? GetDoubleAttribute(attributes, "opacity", 100.0) * 0.01
                               : GetDoubleAttribute(attributes, "opacity", 1.0);
        // Tested before the clamp, because std::clamp lets a NaN through.
        if (!std::isfinite(value))
            value = 1.0;
        widget.SetOpacity(static_cast<float>(std::clamp(value, 0.0, 1.0)));
    }
    // The call stands to the left of the && so that drag and drop is set up even when the enabled
    // attribute failed.
    result = ApplyDragDropAttributes(widget, attributes, DragImageOf(widget, attributes)) && result;
    const char* id = attributes.GetAttribute("id");
    // Properties are exposed only for a widget whose attributes were applied without failure.
    if (result && id && *id)
        result = ExposeWidgetProperties(widget, attributes, id);
    return result;
}

// ---- cells ----

ILayoutCell* CSkinUIElementsHandler::CreateLightWidgetCell(GUI::ILightWidget& widget, const Attributes& attributes,
                                                           const C2DSize& size, bool fitWidth, bool fitHeight,
                                                           bool useSize, bool& result)
{
    // The function below is given only the way to make the cell, so it can place other kinds of
    // widget too. Capturing by reference is fine here, because makeCell is called before
    // PlaceWidgetCell returns.
    return PlaceWidgetCell(
        [&widget](int hMargin, int vMargin, int spacing, ELayoutType type) -> CGroupLayoutCell* {
            return new GUI::CLightWidgetLayoutCell(widget, hMargin, vMargin, spacing, type);
        },
        attributes, size, fitWidth, fitHeight, useSize, result);
}

// Makes the cell, sizes it, applies the attributes and adds it to the layout, in that order.
// Failure is reported twice: through result and through the null return.
ILayoutCell* CSkinUIElementsHandler::PlaceWidgetCell(
    const std::function<CGroupLayoutCell*(int hMargin, int vMargin, int spacing, ELayoutType type)>& makeCell,
    const Attributes& attributes, const C2DSize& size, bool fitWidth, bool fitHeight, bool useSize, bool& result)
{
    const CMargins margins = ReadMargins(attributes);
    CGroupLayoutCell* cell = makeCell(margins.h, margins.v, margins.spacing, LayoutTypeOf(attributes));
    // A fitting axis takes the size of the widget's content cells; the others the requested
    // size, or without one the widget's own.
    cell->SetAutoWidth(fitWidth);
    cell->SetAutoHeight(fitHeight);
    // A fitting axis is preset to -1: with a fitted width and a height of 40 the preset is (-1,
    // 40). Without useSize no preset is made.
    if ((!fitWidth || !fitHeight) && useSize)
        cell->SetPresetSize(C2DSize(fitWidth ? -1 : size.width, fitHeight ? -1 : size.height));
    // Both steps run before their results are combined, so a failed attribute does not keep the
    // cell from being added.
    const bool applied = ApplyGroupLayoutAttributes(*cell, attributes);
    const bool added = AddLayoutCell(cell, attributes);
    result = applied && added;
    const char* id = attributes.GetAttribute("id");
    if (result && id && *id) {
        // id.visible shows or hides the widget's cell.
        const std::string name = std::string(id) + ".visible";
        ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
        // The object is made only if the skin asks for this identifier, which must therefore have
        // been recorded before the cell is placed.
        if (used.IsExposed(name.c_str())) {
            // A boolean from 0 to 1 whose default is the cell's current display state, so the
            // display attribute must have been applied by now.
            DataModel::Objects::CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, cell->GetDisplay() ? 1 : 0, name.c_str());
            info.SetValueToText(new DataModel::Objects::CEnumToText("Hide;Show", 0), true);
            // The accessors hold a bare pointer to the cell, so the object must not be used after
            // the cell is gone. Written values from 0.5 upwards show the cell, smaller ones hide
            // it.
            result = m_modelFactory.GetModel().AddObject(
                name.c_str(),
                DataModel::CreateCaptureValueWrapper(
                    static_cast<ILayoutCell*>(cell), AsConst(info), [](ILayoutCell* c) { return c->GetDisplay() ? 1.0 : 0.0; },
                    [](ILayoutCell* c, double value) { c->SetDisplay(value >= 0.5); }),
                &used, 1);
        }
    }
    // Null does not mean that no cell was added: the step that failed may have come after
    // AddLayoutCell.
    return result ? cell : nullptr;
}

bool CSkinUIElementsHandler::StartGroupCell(const Attributes& attributes, ELayoutType type)
{
    // Pushed first, so that the pop in EndLayoutCell has its counterpart even if a later step
    // fails.
    PushElementState(attributes, false);
    const CMargins margins = ReadMargins(attributes);
    auto* cell = new CGroupLayoutCell(GetIntAttribute(attributes, "width", 0), GetIntAttribute(attributes, "height", 0),
                                      margins.h, margins.v, margins.spacing, type);
    const bool applied = ApplyGroupLayoutAttributes(*cell, attributes);
    // Fitting is switched off per axis here; the constructor above gets 0 for a missing size and
    // cannot tell it from an explicit 0.
    ApplyRequestedSize(*cell, attributes);
    const bool added = AddLayoutCell(cell, attributes);
    return applied && added;
}

bool CSkinUIElementsHandler::StartCell(const Attributes& attributes)
{
    // CELL is the group element whose direction comes from its layout_type attribute, a column by
    // default.
    return StartGroupCell(attributes, LayoutTypeOf(attributes));
}

bool CSkinUIElementsHandler::StartTable(const Attributes& attributes)
{
    PushElementState(attributes, false);
    const CMargins margins = ReadMargins(attributes);
    int hSpacing = GetIntAttribute(attributes, "h_spacing", -1);
    int vSpacing = GetIntAttribute(attributes, "v_spacing", -1);
    // Each direction falls back to the common spacing on its own: spacing 4 with v_spacing 10
    // gives 4 across and 10 down.
    if (hSpacing == -1)
        hSpacing = margins.spacing;
    if (vSpacing == -1)
        vSpacing = margins.spacing;
    auto* table = new GUI::Layout::CTableLayoutCell(0, 0, margins.h, margins.v, hSpacing, vSpacing);
    // The stack lets tables nest. The push comes before the steps that can fail, so that it
    // matches the pop in EndTable.
    m_tables.push_back(table);
    const bool applied = ApplyLayoutCellAttributes(*table, attributes);
    ApplyRequestedSize(*table, attributes);
    const bool added = AddLayoutCell(table, attributes);
    return applied && added;
}

// A row makes no cell of its own; it only adds a set of row options to the table it stands in.
bool CSkinUIElementsHandler::StartTableRow(const Attributes& attributes)
{
    PushElementState(attributes, false);
    GUI::Layout::CTableLayoutCell* table = GetCurrentTable();
    if (!table) {
        Log(Core::IMessageLog::kError, "Cannot TABLE_ROW element outside a TABLE element.");
        return false;
    }
    GUI::Layout::CTableRowOptions options;
    if (const char* height = attributes.GetAttribute("height")) {
        const std::size_t length = std::strlen(height);
        char* end = nullptr;
        // The last character decides between a fixed height and a share, so at most one of the two
        // is set. An empty value takes the fixed branch, where strtol finds no number.
        if (length == 0 || height[length - 1] != '%') {
            const long value = std::strtol(height, &end, 10);
            // Where long has 64 bits, a height such as 3000000000 would not fit the field; it is
            // dropped and the default stays. Text after the number is ignored, so "40px" gives 40.
            if (end != height && value >= INT32_MIN && value <= INT32_MAX)
                options.fixedHeight = static_cast<std::int32_t>(value);
        } else {
            // "25%" gives a relative height of 0.25; a lone percent sign holds no number and
            // leaves the default.
            const float value = std::strtof(height, &end);
            if (end != height)
                options.relativeHeight = value * 0.01f;
        }
    }
    options.flex = GetFloatAttribute(attributes, "flex", 0.0f);
    table->AddRow(options);
    return true;
}

bool CSkinUIElementsHandler::EndLayoutCell()
{
    // Undoes the PushElementState of the matching start handler.
    PopElementState();
    return true;
}

bool CSkinUIElementsHandler::EndTable()
{
    // Taken off before the element state, so that rows after a nested table belong to the outer
    // one again.
    if (!m_tables.empty())
        m_tables.pop_back();
    PopElementState();
    return true;
}

bool CSkinUIElementsHandler::EndTableRow()
{
    // Calling pop_back on an empty container is undefined, so each stack is tested on its own.
    if (!m_fonts.empty())
        m_fonts.pop_back();
    if (!m_escapements.empty())
        m_escapements.pop_back();
    if (!m_textColors.empty())
        m_textColors.pop_back();
    return true;
}

// ---- WIDGET ----

Graphics::I2DGraphics* CSkinUIElementsHandler::CreateBackgroundColor(const Attributes& attributes)
{
    // Null tells StartWidget that no colour was asked for, which differs from asking for black.
    if (!attributes.GetAttribute("background_color"))
        return nullptr;
    const CColor color = GetColorAttribute(attributes, "background_color", CColor{});
    const std::uint8_t rgb[3] = {color.red, color.green, color.blue};
    return new Graphics::CColorDrawer(rgb, true);
}

bool CSkinUIElementsHandler::StartWidget(const Attributes& attributes)
{
    PushElementState(attributes, false);
    Graphics::I2DGraphics* graphics = CreateBackgroundColor(attributes);
    // The widget needs a drawing in any case, so one without a background gets an empty one.
    if (!graphics)
        graphics = new DataModel::GUIWidgets::C2DEmptyGraphics();
    auto* widget = new GUI::LightWidgets::CGraphicsLightWidget(graphics, 1);
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    // A direction left out is passed as size 0 with fitting switched on, so the 0 is not taken as
    // a requested size.
    const bool result = AddLightWidget(widget, attributes, false, C2DSize(std::max(width, 0), std::max(height, 0)),
                                       width == -1, height == -1, true, true);
    // The drawing is sized directly only when both directions are given. Layout sizes are in units
    // but the drawing's are in pixels: 30 units at scale 1.5 become 45.
    if (width != -1 && height != -1) {
        const double scale = GetPixelScale();
        graphics->SetSize(C2DSize(static_cast<int>(std::round(width * scale)), static_cast<int>(std::round(height * scale))));
    }
    return result;
}

bool CSkinUIElementsHandler::EndWidget()
{
    // Undone in the reverse order of the start handlers, which push the element state before they
    // add the widget.
    PopWidgetLevel();
    PopElementState();
    return true;
}

// ---- registration ----

void CSkinUIElementsHandler::RegisterElementHandlers()
{
    // This must come first: the exclusion below takes the names handled so far, so elements
    // registered after it remain subject to the attribute check.
    m_modelFactory.RegisterElementHandlers();
    CSkinParser& p = m_parser;
    // Model objects are built only when a widget needs them, and the root reads its layout
    // attributes only in some cases: the misspelling check holds for the widgets.
    p.ExcludeFromAttributeCheck(p.GetHandledElementNames());
    using H = CSkinUIElementsHandler;
    // The layout elements pair their start handler with an end handler that pops what it pushed; a
    // start handler without its counterpart would leave state behind for the following elements.
    p.RegisterElementStartHandler("COLUMN", this, &H::StartColumn);
    p.RegisterElementEndHandler("COLUMN", this, &H::EndLayoutCell);
    p.RegisterElementStartHandler("ROW", this, &H::StartRow);
    p.RegisterElementEndHandler("ROW", this, &H::EndLayoutCell);
    p.RegisterElementStartHandler("CELL", this, &H::StartCell);
    p.RegisterElementEndHandler("CELL", this, &H::EndLayoutCell);
    p.RegisterElementStartHandler("LAYER_STACK", this, &H::StartLayerStack);
    p.RegisterElementEndHandler("LAYER_STACK", this, &H::EndLayoutCell);
    p.RegisterElementStartHandler("TABLE", this, &H::StartTable);
    p.RegisterElementEndHandler("TABLE", this, &H::EndTable);
    p.RegisterElementStartHandler("TABLE_ROW", this, &H::StartTableRow);
    p.RegisterElementEndHandler("TABLE_ROW", this, &H::EndTableRow);
    p.RegisterElementStartHandler("WIDGET", this, &H::StartWidget);
    p.RegisterElementEndHandler("WIDGET", this, &H::EndWidget);
    // There is no end handler here, so LoadFont must not push element state that would need
    // popping.
    p.RegisterElementStartHandler("LOAD_FONT", this, &H::LoadFont);
    RegisterControlElements();
    RegisterButtonElements();
    RegisterTextElements();
    RegisterImageElements();
    RegisterPadElements();
    RegisterPlotElements();
    RegisterWindowElements();
    RegisterActionElements();
    RegisterMenuElements();
    RegisterCanvasElements();
    Register3DElements();
    RegisterSubSkinElements();
    RegisterSystemControlElements();
    // Last: a custom element replaces a built-in one of the same name.
    RegisterCustomWidgetElements();
}

} // namespace Corvel::AppEngine
