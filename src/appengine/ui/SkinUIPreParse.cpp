// The pre-parse pass of the user-interface elements: each adds to the skin model's exposure the
// identifiers the element refers to, so that objects published on demand exist for the parse.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"

#include <string>
#include <vector>

namespace Corvel::AppEngine {

namespace {

// The identifier attributes of each kind of element.
struct CPreParseKind {
    std::vector<const char*> elements;
    std::vector<const char*> attributes;
    bool dragDrop;
};

const std::vector<CPreParseKind>& PreParseKinds()
{
    static const std::vector<CPreParseKind> kinds = {
        {{"IMAGE_GROUP_BOX", "WINDOW", "WIDGET", "svg", "IMAGE"}, {}, true},
        {{"CANVAS"}, {"requires"}, true},
        {{"TEXT", "TEXT_FIELD", "TEXT_EDIT_BOX", "TOOLTIP"}, {"string_id"}, true},
        {{"IMAGE_PARAM_BUTTON", "IMAGE_PARAM_TOGGLE_SWITCH", "INVISIBLE_PARAM_TOGGLE_SWITCH", "IMAGE_PARAM_SLIDER",
          "INVISIBLE_PARAM_SLIDER", "IMAGE_PARAM_METER", "IMAGE_PARAM_LINEAR_METER", "IMAGE_PARAM_KNOB",
          "INVISIBLE_PARAM_KNOB", "IMAGE_PARAM_MENU_BUTTON", "INVISIBLE_PARAM_MENU_BUTTON", "PARAM_TEXT",
          "PARAM_TEXT_EDIT_BOX", "INVISIBLE_PARAM_BUTTON", "PARAM_TEXT_CONTROL", "PARAM_TOOLTIP", "SYSTEM_PARAM_CHECKBOX",
          "SYSTEM_PARAM_DROPDOWN_LIST"},
         {"param_id"},
         true},
        {{"XYZ_PARAM_SCRATCH_PAD", "XYZ_IMAGE_PARAM_JOYSTICK", "XYZ_PARAM_CLICK_PAD", "XY_PARAM_PAD"},
         {"x_param_id", "y_param_id", "z_param_id"},
         true},
        {{"XY_ZOOM_SELECT_PAD"},
         {"x_param_id", "y_param_id", "x_zoom_param_id", "y_zoom_param_id", "x_offset_param_id", "y_offset_param_id"},
         true},
        {{"COLOR_SCALE", "RULER"}, {"param_info_id"}, true},
        {{"GRID", "GRID_3D"}, {"x_param_info_id", "y_param_info_id", "z_param_info_id"}, true},
        {{"CURVE_GRAPH", "CURVE_GRID", "CURVE_XSCALE", "CURVE_YSCALE", "CURVE_OVER_TIME_COLOR_MAP"}, {"curve_id"}, true},
        {{"XY_CURVES_GRAPH", "XY_CURVES_3D"}, {"x_curve_id", "y_curve_id"}, true},
        {{"SURFACE_COLORMAP_2DPLOT", "COLOR_SURFACE_3D"}, {"surface_id"}, true},
        {{"IMAGE_ACTION_BUTTON", "INVISIBLE_ACTION_BUTTON", "SYSTEM_ACTION_BUTTON"},
         {"action_id", "action", "right_click_action_id"},
         true},
        {{"MENU_ITEM"}, {"action_id", "action", "right_click_action_id", "checked_param_id"}, true},
        {{"FILE_SELECT_MENU"},
         {"file_path_string_id", "file_name_string_id", "root_path_index_param_id", "checked_param_id"},
         false},
        {{"POPUP_MENU", "MENU_SEPARATOR"}, {}, false},
        {{"GL_OBJECT_3D"}, {"requires"}, false},
    };
    return kinds;
}

// The pre-parse handler of one kind of element: the element's name is not needed, so that content
// replayed from a recording is handled like the document's own.
class CPreParseCommand : public CStartHandlerCommand {
public:
    CPreParseCommand(CSkinUIElementsHandler& handler, const CPreParseKind& kind) : m_handler(handler), m_kind(kind) {}
    bool Execute(const Containers::IConstNamedAttributes& attributes) override
    {
        return m_handler.PreParseIdentifiers(attributes, m_kind.attributes, m_kind.dragDrop);
    }

private:
    CSkinUIElementsHandler& m_handler;
    const CPreParseKind& m_kind;
};

// A 3D view whose viewpoint is kept with the skin needs its six transform values published.
class CPreParseView3DCommand : public CStartHandlerCommand {
public:
    explicit CPreParseView3DCommand(CSkinUIElementsHandler& handler) : m_handler(handler) {}
    bool Execute(const Containers::IConstNamedAttributes& attributes) override
    {
        const char* id = attributes.GetAttribute("id");
        if (id && *id && IsAttributeTrue(attributes, "persistent_viewpoint"))
            for (const char* value : {"tx", "ty", "tz", "rx", "ry", "rz"})
                m_handler.GetModelFactory().AddIdentifiers((std::string(id) + ".transform." + value).c_str());
        return m_handler.PreParseIdentifiers(attributes, {}, true);
    }

private:
    CSkinUIElementsHandler& m_handler;
};

} // namespace

bool CSkinUIElementsHandler::PreParseDragDrop(const Attributes& attributes)
{
    m_modelFactory.AddIdentifiers(attributes.GetAttribute("drag_source_ids"));
    if (const char* targets = attributes.GetAttribute("drop_target_ids")) {
        m_modelFactory.AddIdentifiers(targets);
        m_modelFactory.AddIdentifiers("alive");
        m_modelFactory.AddIdentifiers(attributes.GetAttribute("dropped_file_name_string_ids"));
        m_modelFactory.AddIdentifiers(attributes.GetAttribute("dropped_file_path_string_ids"));
    }
    return true;
}

bool CSkinUIElementsHandler::PreParseIdentifiers(const Attributes& attributes, const std::vector<const char*>& names,
                                                 bool dragDrop)
{
    for (const char* name : names)
        m_modelFactory.AddIdentifiers(attributes.GetAttribute(name));
    return dragDrop ? PreParseDragDrop(attributes) : true;
}

void CSkinUIElementsHandler::RegisterPreParseHandlers()
{
    m_modelFactory.RegisterPreParseHandlers();
    // A nested skin is pre-parsed too: the objects it refers to are this skin's to publish.
    m_parser.RegisterElementStartHandler("VELDRA_WIDGET", this, &CSkinUIElementsHandler::PreParseSubSkin);
    m_parser.RegisterElementStartHandler("VELDRA_WINDOW", this, &CSkinUIElementsHandler::PreParseSubSkinWindow);
    for (const CPreParseKind& kind : PreParseKinds())
        for (const char* name : kind.elements)
            m_parser.RegisterElementStartHandler(name, new CPreParseCommand(*this, kind));
    // Elements that refer to no model object have nothing to pre-parse; they are still known, so that
    // the log does not tell a skin's author that a working element was skipped as unknown.
    static const CPreParseKind nothingToRequire{{}, {}, false};
    for (const char* name : {"ROW", "COLUMN", "CELL", "LAYER_STACK", "TABLE", "TABLE_ROW", "LOAD_FONT"})
        m_parser.RegisterElementStartHandler(name, new CPreParseCommand(*this, nothingToRequire));
    m_parser.RegisterElementStartHandler("VIEW_3D", new CPreParseView3DCommand(*this));
    RegisterCustomWidgetPreParseHandlers();
}

} // namespace Corvel::AppEngine
