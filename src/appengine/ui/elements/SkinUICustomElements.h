#pragma once

// Elements a skin's owner adds to the markup: a custom widget factory registered under an element
// name makes one custom widget per such element. The widget is placed like any other, connected
// to the model once the model is built, and asked in the pre-parse pass which identifiers it uses.

#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "core/objects/TypedObjectLookup.h"
#include "gui/widgets/CustomWidgetWrapper.h"

namespace Corvel::AppEngine {

// The native widget that hosts a custom widget, in the model only while that widget connects.
inline constexpr char kCurrentWidgetId[] = "corvelUI.current_widget";
// The interface under which a dynamic object answers a native widget (GUI::IWidget).
inline constexpr char kIWidgetInterfaceId[] = "{38101C8C-BF9A-4DC9-A467-2ED34D14D7CB}";

// What a custom widget connects to: the model's objects by identifier, and its own light widget,
// which also takes its repaint and size requests (IAppGuiNotifier).
class IAppGuiConnect : public IAppModelConnect {
public:
    virtual CCustomWidgetWrapper* GetWidget() = 0;
};

// A custom widget as a skin element sees it. Its drawing handler's width and height (-1: none)
// are its default size in skin units; it is mouse sensitive when it has a mouse handler.
class ICustomSkinWidget : public ICustomWidget {
public:
    // Returns the previous log; null: no messages.
    virtual Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) = 0;
    // Looks up the objects it shows. In the pre-parse pass every lookup answers null and only
    // tells the skin which identifiers the widget uses.
    virtual bool Connect(IAppGuiConnect& connection) = 0;
};

class ICustomWidgetFactory {
public:
    // A new widget for the caller, or null.
    virtual ICustomSkinWidget* CreateWidget(const Containers::IConstNamedAttributes& attributes) const = 0;
    virtual ~ICustomWidgetFactory() = default;
};

} // namespace Corvel::AppEngine
