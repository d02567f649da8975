// VELDRA_WIDGET: a skin shown inside a skin, from a file ("src") or inline markup ("innerVELDRA"),
// with the objects through which the including skin changes its source, holds or allows its
// loading, sees whether it is loaded and saves its state.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/widget/GUISubSkinLightWidget.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/widget/SubSkinPersistentData.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "graphics/ImageDrawers.h"
#include "skincontrols/pads/ScratchPad.h"

#include <cmath>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

namespace SkinUISubSkinElementsDetail {

using DataModel::Objects::CParamInfo;
using DataModel::Objects::CStringInfo;
using SubSkin = CGUISubSkinLightWidget;

// Turns a missing attribute into an empty string, so callers can test the first character without
// a null check. An absent and an empty attribute are the same to them.
const char* TextAttribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetAttribute(name);
    return value ? value : "";
}

// The model objects of one sub-skin, each only when the skin uses it; false when one was refused.
bool ExposeSubSkin(CSkinModelFactory& factory, SubSkin& widget, const std::string& id,
                   const Containers::IConstNamedAttributes& attributes)
{
    ISkinModel& model = factory.GetModel();
    ISkinModelExposure& used = factory.GetRequiredObjects();
    bool result = true;
    // Gives an id of "sub" the objects "sub.src" and "sub.innerVELDRA". Each has its own change
    // event, and writing to either asks the widget to reload from that kind of source.
    for (int type : {SubSkin::kSourceFile, SubSkin::kSourceMarkup}) {
        const std::string name = id + (type == SubSkin::kSourceFile ? ".src" : ".innerVELDRA");
        // A name the skin does not use is skipped without counting as a failure.
        if (!used.IsExposed(name.c_str()))
            continue;
        CStringInfo info(name.c_str());
        Core::IEventProvider& changed =
            type == SubSkin::kSourceFile ? widget.GetSourceChangedEventProvider() : widget.GetMarkupChangedEventProvider();
        // AddObject is evaluated before the earlier result, so one refused name does not keep the
        // remaining objects from being added.
        result = model.AddObject(name.c_str(),
                                 DataModel::CreateCaptureValueWrapper(
                                     &widget, AsConst(info),
                                     [type](SubSkin* w) -> const char* { return w->GetSourceText(type); },
                                     [type](SubSkin* w, const char* text) { w->RequestReload(text, type, nullptr); },
                                     &changed),
                                 &used, 1) &&
                 result;
    }
    // The present state becomes the parameter's default, so StartSubSkin has to apply
    // "load_enabled" before it calls this function.
    if (const std::string name = id + ".load_enabled"; used.IsExposed(name.c_str())) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, widget.IsLoadEnabled() ? 1 : 0, "Load Enabled");
        info.SetValueToText(new DataModel::Objects::CEnumToText("Disabled;Enabled", 0), true);
        result = model.AddObject(name.c_str(),
                                 DataModel::CreateCaptureValueWrapper(&widget, AsConst(info), &SubSkin::IsLoadEnabled,
                                                                      &SubSkin::SetLoadEnabled),
                                 &used, 1) &&
                 result;
    }
    // Read-only, unlike "load_enabled": a const wrapper with no setter, which follows the widget's
    // loaded event.
    if (const std::string name = id + ".loaded"; used.IsExposed(name.c_str())) {
        CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, 0, "Loaded");
        info.SetValueToText(new DataModel::Objects::CEnumToText("Not loaded;Loaded", 0), true);
        result = model.AddObject(name.c_str(),
                                 DataModel::CreateConstCaptureValueWrapper(&widget, AsConst(info), &SubSkin::IsSkinLoaded,
                                                                           &widget.GetLoadedChangedEventProvider()),
                                 &used, 1) &&
                 result;
    }
    // Depends on the attribute alone, not on whether the skin uses the name.
    if (IsAttributeTrue(attributes, "persistent")) {
        const std::string name = id + ".persistent_data";
        auto* wrapper = new CSubSkinPersistentWrapper(widget);
        const bool described = factory.ApplyObjectInfoAttributes(wrapper->GetWritableInfo(), attributes, "persistent_data");
        // The model adopts the wrapper even when it refuses the name.
        const bool added = model.AddObject(
            name.c_str(), static_cast<ISkinModel::TWritable<ISkinModel::PropertyT, ISkinModel::PropertyI>*>(wrapper), nullptr, 1);
        // Only an object that the model accepted is registered for disconnection and persistence.
        // After a refusal the wrapper must not be deleted here, since the model has already taken
        // it.
        if (added) {
            model.AddDisconnectable(wrapper, 0);
            factory.AddPersistentObject(name.c_str());
        }
        result = described && added && result;
    }
    return result;
}

} // namespace SkinUISubSkinElementsDetail
using namespace SkinUISubSkinElementsDetail;

// File paths are always passed on; variables, defines and templates are too unless their attribute
// is false. With import_defines="false" alone, the nested skin gets paths, variables and
// templates.
int CSkinUIElementsHandler::GetSubSkinImportMask(const Attributes& attributes) const
{
    int mask = CSkinParser::kStateFilePaths;
    if (!IsAttributeFalse(attributes, "import_variables"))
        mask |= CSkinParser::kStateVariables;
    if (!IsAttributeFalse(attributes, "import_defines"))
        mask |= CSkinParser::kStateDefines;
    if (!IsAttributeFalse(attributes, "import_templates"))
        mask |= CSkinParser::kStateTemplates;
    return mask;
}

// Creates the widget with a snapshot of the parser's state, adds it to the layout, gives it its
// source and only queues the load. Model objects come last, because they report the state set
// before.
bool CSkinUIElementsHandler::StartSubSkin(const Attributes& attributes)
{
    PushElementState(attributes, false);
    Graphics::I2DGraphics* graphics = CreateBackgroundColor(attributes);
    // The snapshot is taken at this element, so the nested skin gets what the parser holds at this
    // point. It is released as soon as the widget's constructor has used it.
    std::unique_ptr<Serialization::ISerializable> parserState(m_parser.CreatePublicState(GetSubSkinImportMask(attributes)));
    auto* widget = new CGUISubSkinLightWidget(m_buildContext, parserState.get(), graphics);
    parserState.reset();
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    // An axis without a size fits the nested skin, which the widget gives its cell after each load:
    // the cell holds no cells of its own to fit.
    bool result = AddLightWidget(widget, attributes, false, C2DSize(std::max(width, 0), std::max(height, 0)), false, false,
                                 true, true);
    // Must follow AddLightWidget, so that the current cell is the one meant for this widget. The
    // unclamped sizes are passed on, so -1 still marks an axis without a size. The cast gives null
    // if the cell is not a group cell.
    widget->SetLayoutCell(dynamic_cast<GUI::Layout::IGroupLayoutCell*>(GetCurrentCell()), C2DSize(width, height));
    // With both sizes given the pixel size is known before any load: 100 by 40 at a scale of 1.25
    // is 125 by 50.
    if (width != -1 && height != -1) {
        const double scale = GetPixelScale();
        widget->GetGraphics()->SetSize(
            C2DSize(static_cast<int>(std::round(width * scale)), static_cast<int>(std::round(height * scale))));
    }
    widget->SetRootPath(attributes.GetAttribute("root_path"));
    const char* src = TextAttribute(attributes, "src");
    const char* markup = TextAttribute(attributes, "innerVELDRA");
    // With neither source nothing is queued, but the widget stays in place and its objects are
    // still exposed below, so the skin can supply a source later.
    if (*src || *markup) {
        widget->SetDeclaredSource(src);
        // A file wins over inline markup when both are given.
        if (*src)
            widget->SetInitialSource(SubSkin::kSourceFile, src);
        else
            widget->SetInitialSource(SubSkin::kSourceMarkup, markup);
        // Set before the load is queued, so the widget knows whether loading is allowed when the
        // request runs.
        widget->SetLoadEnabled(!IsAttributeFalse(attributes, "load_enabled"));
        // Loaded once the whole including skin is built, so that its objects exist.
        AddPostOpenCommand(new Core::TReturnCommand<SubSkin, bool>(widget, &SubSkin::RequestLoad));
    }
    m_modelFactory.GetModel().AddDisconnectable(widget, 0);
    // The object names are built from the id, so without one, or with an empty one, nothing is
    // exposed, not even the persistent data.
    if (const char* id = attributes.GetAttribute("id"); id && *id)
        result = ExposeSubSkin(m_modelFactory, *widget, id, attributes) && result;
    return result;
}

// Parses the nested skin ahead of the build with a temporary widget that has no graphics, to learn
// which objects it exposes. File and markup are chosen in the same order as in StartSubSkin.
bool CSkinUIElementsHandler::PreParseSubSkin(const Attributes& attributes)
{
    const bool result = PreParseDragDrop(attributes);
    const char* src = TextAttribute(attributes, "src");
    const char* markup = TextAttribute(attributes, "innerVELDRA");
    // Without a source there is nothing to parse, so the drag and drop result stands alone.
    if (!*src && !*markup)
        return result;
    // Uses the same import mask as the real build, so both passes give the nested skin the same
    // kinds of parser state.
    std::unique_ptr<Serialization::ISerializable> parserState(m_parser.CreatePublicState(GetSubSkinImportMask(attributes)));
    CGUISubSkinLightWidget widget(m_buildContext, parserState.get(), nullptr);
    parserState.reset();
    widget.SetRootPath(attributes.GetAttribute("root_path"));
    // The nested skin's messages are the including skin's.
    const bool loaded = *src ? widget.PreParseFile(src, m_log) : widget.PreParseString(markup, m_log);
    // Hands the nested skin's exposed objects to the factory's required objects, the same set
    // ExposeSubSkin consults. A failed parse passes on nothing and makes the result false.
    if (loaded)
        widget.GetExposure().ForEachExposedObject(&m_modelFactory.GetRequiredObjects(), nullptr, nullptr);
    return loaded && result;
}

// Binds the element's start and end tags to this handler.
void CSkinUIElementsHandler::RegisterSubSkinElements()
{
    m_parser.RegisterElementStartHandler("VELDRA_WIDGET", this, &CSkinUIElementsHandler::StartSubSkin);
    m_parser.RegisterElementEndHandler("VELDRA_WIDGET", this, &CSkinUIElementsHandler::EndWidget);
}

} // namespace Corvel::AppEngine
