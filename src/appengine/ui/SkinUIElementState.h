#pragma once

// The inheritable context of the skin UI elements handler: the cell and table elements go into,
// the widgets that are their parents, the font, text colour and escapement they inherit. A state
// can be captured and installed in another handler so that a nested build (a collection item)
// continues where its element stood.

#include "appengine/ui/SkinUIContext.h"
#include "gui/layout/LayoutTable.h"

#include <cstdint>
#include <string>

namespace Corvel::AppEngine {

struct CParentRecord {
    GUI::IWidget* window = nullptr; // the owner window's widget
    GUI::IWidget* widget = nullptr; // native parent
    GUI::ILightWidget* lightWidget = nullptr;
    void* tooltip = nullptr;
    bool openGL = false;
};

// The latest children created in one open widget: the next light widget goes after the latest
// light widget, the next native widget above the latest native widget.
struct CSiblingRecord {
    GUI::IWidget* window = nullptr;
    GUI::IWidget* widget = nullptr;
    GUI::ILightWidget* lightWidget = nullptr;
    std::intptr_t carried[2] = {0, 0};
};

// The font elements inherit, as a description: the face, the height in pixels and the weight.
struct CStateFont {
    std::string face;
    int height = 12;
    int weight = 400;
    bool underline = false;
    bool italic = false;
    int quality = 0; // 0 default, 1 anti-aliased, 2 ClearType, 3 not anti-aliased
    int sizeMode = 0; // 1: the height is the characters' height
};

struct CElementState {
    GUI::Layout::ILayoutCell* rootCell = nullptr;
    // Where the root cell places its next child (after this one; null: first), so that a nested
    // build made later still goes where its element stood.
    GUI::Layout::ILayoutCell* rootCellInsertion = nullptr;
    GUI::Layout::CTableLayoutCell* table = nullptr;
    // The table's current row, which "TABLE_ROW"-less content goes into.
    GUI::Layout::ITableLayoutRow* tableRow = nullptr;
    CParentRecord parent;
    bool openGL = false;
    CSiblingRecord sibling;
    ISkinWidgetOpenList* openList = nullptr;
    CStateFont font;
    double escapement = 0.0;
    std::uint32_t textColor = 0; // red in the low byte
    bool lightMode = true;
};

// The default font of a fresh state: the process's default description.
CStateFont GetDefaultStateFont();

} // namespace Corvel::AppEngine
