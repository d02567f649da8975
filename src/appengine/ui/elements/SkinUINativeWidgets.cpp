// Native child widgets in a skin's layout: their cell, their open command, the skin's ownership
// and the attributes every native widget shares.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/layout/WidgetLayoutCell.h"

#include <cstring>
#include <string>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace NativeWidgets {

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
    return PlaceWidgetCell(
        [&widget](int hMargin, int vMargin, int spacing, GUI::Layout::ELayoutType type) -> GUI::Layout::CGroupLayoutCell* {
            return new GUI::CWidgetLayoutCell(widget, hMargin, vMargin, spacing, type);
        },
        attributes, size, fitWidth, fitHeight, useSize, result);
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
