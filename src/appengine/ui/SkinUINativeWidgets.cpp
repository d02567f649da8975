// Native child widgets in a skin's layout: their cell, their open command, the skin's ownership
// and the attributes every native widget shares.

#include "appengine/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "datamodel/ValueToText.h"
#include "datamodel/ValueWrappers.h"
#include "gui/NativeWidget.h"
#include "gui/WidgetLayoutCell.h"

#include <cstring>
#include <string>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace NativeWidgets {

GUI::Layout::ELayoutType ReadLayoutType(const Containers::IConstNamedAttributes& attributes)
{
    const char* type = attributes.GetAttribute("layout_type");
    if (type && std::strcmp(type, "row") == 0)
        return GUI::Layout::kLayoutRow;
    if (type && std::strcmp(type, "layer_stack") == 0)
        return GUI::Layout::kLayoutLayerStack;
    return GUI::Layout::kLayoutColumn;
}

// "offscreen_type": "card" 1, "none" 0, else 2; a buffering switch that is present but not on
// turns buffering off whatever the type said.
int ReadDoubleBufferMode(const Containers::IConstNamedAttributes& attributes)
{
    int mode = 2;
    if (IsAttributeEqual(attributes, "offscreen_type", "card"))
        mode = 1;
    else if (IsAttributeEqual(attributes, "offscreen_type", "none"))
        mode = 0;
    for (const char* name : {"anti_flicker", "buffered"})
        if (attributes.GetAttribute(name) && !IsAttributeTrue(attributes, name))
            mode = 0;
    return mode;
}

} // namespace NativeWidgets

GUI::Layout::ILayoutCell* CSkinUIElementsHandler::CreateWidgetCell(GUI::IWidget& widget, const Attributes& attributes,
                                                                   const C2DSize& size, bool fitWidth, bool fitHeight,
                                                                   bool useSize, bool& result)
{
    const int margin = GetIntAttribute(attributes, "margin", 0);
    auto* cell = new GUI::CWidgetLayoutCell(widget, GetIntAttribute(attributes, "h_margin", margin),
                                            GetIntAttribute(attributes, "v_margin", margin),
                                            GetIntAttribute(attributes, "spacing", 0), NativeWidgets::ReadLayoutType(attributes));
    // A fitting axis takes the size of the widget's content cells; the others the requested
    // size, or without one the widget's own.
    cell->SetAutoWidth(fitWidth);
    cell->SetAutoHeight(fitHeight);
    if ((!fitWidth || !fitHeight) && useSize)
        cell->SetPresetSize(C2DSize(fitWidth ? -1 : size.width, fitHeight ? -1 : size.height));
    const bool applied = ApplyGroupLayoutAttributes(*cell, attributes);
    const bool added = AddLayoutCell(cell, attributes);
    result = applied && added;
    const char* id = attributes.GetAttribute("id");
    if (result && id && *id) {
        // id.visible shows or hides the widget's cell.
        const std::string name = std::string(id) + ".visible";
        ISkinModelExposure& used = m_modelFactory.GetRequiredObjects();
        if (used.IsExposed(name.c_str())) {
            using GUI::Layout::ILayoutCell;
            DataModel::Objects::CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, cell->GetDisplay() ? 1 : 0, name.c_str());
            info.SetValueToText(new DataModel::Objects::CEnumToText("Hide;Show", 0), true);
            result = m_modelFactory.GetModel().AddObject(
                name.c_str(),
                DataModel::CreateCaptureValueWrapper(
                    static_cast<ILayoutCell*>(cell), AsConst(info), [](ILayoutCell* c) { return c->GetDisplay() ? 1.0 : 0.0; },
                    [](ILayoutCell* c, double value) { c->SetDisplay(value >= 0.5); }),
                &used, 1);
        }
    }
    return result ? cell : nullptr;
}

bool CSkinUIElementsHandler::AddWidget(GUI::CWidget* widget, const Attributes& attributes, const C2DSize& size,
                                       bool fitWidth, bool fitHeight, bool useSize, bool registerIt)
{
    bool cellMade = false;
    CreateWidgetCell(*widget, attributes, size, fitWidth, fitHeight, useSize, cellMade);
    if (registerIt) {
        // The open command is queued before the widget becomes the parent of what follows, so
        // that it goes above the native sibling made before it.
        if (!widget->GetHandle())
            QueueOpenWidgetCommand(*widget);
        m_buildContext.AddSystemObject(widget);
    }
    CParentRecord record;
    record.window = GetCurrentParent().window;
    record.widget = widget;
    m_parents.push_back(record);
    CSiblingRecord sibling = GetCurrentSibling();
    sibling.widget = nullptr;
    sibling.lightWidget = nullptr;
    m_siblings.push_back(sibling);
    return cellMade;
}

bool CSkinUIElementsHandler::ApplyNativeWidgetAttributes(GUI::IWidget& widget, const Attributes& attributes,
                                                         bool mouseSensitive)
{
    widget.SetDoubleBuffered(NativeWidgets::ReadDoubleBufferMode(attributes));
    return ApplyWidgetBaseAttributes(widget, attributes, mouseSensitive);
}

} // namespace Corvel::AppEngine
