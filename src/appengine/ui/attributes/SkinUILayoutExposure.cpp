// The live settings of a layout cell published as model objects named by the element's "id", a
// point and the setting's name, so that a skin can animate margins, sizes or visibility; each only
// when the skin uses that name.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "gui/layout/LayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace Corvel::AppEngine {

using DataModel::Objects::CParamInfo;

namespace {

// One published setting: its descriptor before the skin's own info attributes, and how it is
// read and (unless read-only) written.
template <class T>
struct TCellSetting {
    // The suffix ends the published identifier and is also the key handed to the info attribute
    // readers: "spacing" under the id "row" is published as "row.spacing". Renaming one therefore
    // breaks the skins that use it.
    const char* suffix;
    const char* name;
    DataModel::EParamType type;
    // Doubles serve integer, boolean and real settings alike. The callers fill these in while
    // building their table, so a range or default taken from the object is a snapshot of that
    // moment and does not follow later changes.
    double min, max, value;
    const char* enumeration; // null: a number shown as "%.0f", or as a real for real settings
    bool paramInfo;          // min, max and default may be changed by the info attributes
    std::function<double(T*)> get;
    std::function<void(T*, double)> set; // empty: read-only
    // Stays null unless the table names a provider: the width, height, position and layout option
    // settings pass one, while margins, limits, offsets and the group settings do not.
    Core::IEventProvider* changed = nullptr;
};

// Integer settings take the written value toward zero (1.9 gives 1, -0.7 gives 0), held to the
// int range; NaN gives 0. Boolean settings are on for anything but 0.
int Rounded(double value) { return DataModel::Detail::ToSourceValue<int>(value); }
bool IsOn(double value) { return DataModel::Detail::ToSourceValue<bool>(value); }

// A width or height the skin writes stays the cell's: a cell that holds others (every widget's
// cell) stops following its content on that axis, so the next layout keeps the written size.
void SetCellSize(GUI::Layout::ILayoutCell* cell, const C2DSize& size, bool width)
{
    // For a cell that holds others the size is stored as a preset, and only the axis being written
    // is taken from the size argument. The cast picks the path, because a plain cell has no preset
    // to change.
    if (auto* group = dynamic_cast<GUI::Layout::CBaseGroupLayoutCell*>(cell)) {
        // The other axis keeps its own preset: before the first layout the cell's size is not
        // the skin's yet.
        C2DSize preset = group->GetPresetSize();
        // Automatic sizing is switched off for the written axis alone. Writing a width of 200
        // leaves the height both at its preset and in its present automatic or fixed mode.
        if (width) {
            preset.width = size.width;
            group->SetAutoWidth(false);
        } else {
            preset.height = size.height;
            group->SetAutoHeight(false);
        }
        // The preset and the automatic flag must both be in place before the layout is updated,
        // since that update works from them.
        group->SetPresetSize(preset);
        cell->UpdateLayout();
        return;
    }
    // A plain cell takes both axes at once. The caller has already filled the untouched one with
    // the cell's current size, so it does not change.
    cell->SetSize(size);
    cell->UpdateLayout();
}

// Walks the table and publishes the settings the skin uses, stopping at the first failure.
// Settings added before that point stay in the model, so a false result does not mean that nothing
// was published. The object is handed on by pointer and the getters and setters work on it
// directly, so it has to outlive their use.
template <class T>
bool ExposeSettings(CSkinModelFactory& factory, T* object, const char* id, const Containers::IConstNamedAttributes& attributes,
                    const std::vector<TCellSetting<T>>& settings)
{
    ISkinModel& model = factory.GetModel();
    ISkinModelExposure& used = factory.GetRequiredObjects();
    for (const TCellSetting<T>& s : settings) {
        // The id must not be null here, because a std::string is built from it without a check.
        // The callers pass theirs straight through, so the rule holds for them too.
        const std::string identifier = std::string(id) + "." + s.suffix;
        // An unused name is skipped without counting as an error, so an element whose settings the
        // skin ignores still returns true.
        if (!used.IsExposed(identifier.c_str()))
            continue;
        CParamInfo info(s.type, s.min, s.max, s.value, s.name);
        // The text conversion is chosen before the skin's info attributes are applied, so those
        // act on a descriptor that is already complete.
        if (s.enumeration)
            info.SetValueToText(new DataModel::Objects::CEnumToText(s.enumeration, 0), true);
        else if (s.type != DataModel::kParamTypeReal || s.suffix != std::string("scaling"))
            info.SetValueToText(new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"), true);
        // The flag selects the wider reader, which may also change range and default. Enumerated
        // settings use the narrower one, which keeps a range such as 0 to 2 in step with its three
        // texts.
        const bool described = s.paramInfo ? factory.ApplyParamInfoAttributes(info, attributes, s.suffix)
                                           : factory.ApplyObjectInfoAttributes(info, attributes, s.suffix);
        if (!described)
            return false;
        // An empty setter selects the constant wrapper, which is how the two position settings
        // become read-only.
        const bool added =
            s.set ? model.AddObject(identifier.c_str(),
                                    DataModel::CreateCaptureValueWrapper(object, AsConst(info), s.get, s.set, s.changed), &used, 1)
                  : model.AddObject(identifier.c_str(),
                                    DataModel::CreateConstCaptureValueWrapper(object, AsConst(info), s.get, s.changed), &used, 1);
        if (!added)
            return false;
    }
    return true;
}

} // namespace

// Builds one table from the cell's present state and passes it to ExposeSettings. The group
// entries come first and are added only if the cell holds others; the remaining entries apply to
// both kinds of cell. Reading the state here means that the defaults show what the cell held at
// the time of this call.
bool CSkinUIElementsHandler::ExposeLayoutCell(GUI::Layout::ILayoutCell& cell, const char* id, const Attributes& attributes)
{
    using C = GUI::Layout::ILayoutCell;
    using G = GUI::Layout::IGroupLayoutCell;
    const auto I = DataModel::kParamTypeInteger, B = DataModel::kParamTypeBoolean, R = DataModel::kParamTypeReal;
    // A double holds INT_MAX exactly, so the upper bound converts back to int without overflow.
    const double kMaxInt = INT_MAX;
    std::vector<TCellSetting<C>> settings;
    // Margins and the content's alignment belong to cells that hold others.
    if (auto* group = dynamic_cast<G*>(&cell)) {
        // The table's functions receive the plain cell type, so the cast is repeated on each call.
        // It cannot give null: the entries are added only after the same cast has succeeded, and
        // they are published for this very cell.
        const auto groupOf = [](C* c) { return dynamic_cast<G*>(c); };
        // The skin can widen or narrow the published range with its own minimum and maximum
        // attributes; without them it runs from -100 to 100. Negative margins are valid values, so
        // the setter must not cut them off at zero.
        settings.push_back({"h_margin", "H Margin", I, static_cast<double>(GetIntAttribute(attributes, "min_h_margin", -100)),
                            static_cast<double>(GetIntAttribute(attributes, "max_h_margin", 100)),
                            static_cast<double>(group->GetHMargin()), nullptr, true,
                            [groupOf](C* c) { return double(groupOf(c)->GetHMargin()); },
                            [groupOf](C* c, double v) { groupOf(c)->SetHMargin(Rounded(v)); }});
        settings.push_back({"v_margin", "V Margin", I, static_cast<double>(GetIntAttribute(attributes, "min_v_margin", -100)),
                            static_cast<double>(GetIntAttribute(attributes, "max_v_margin", 100)),
                            static_cast<double>(group->GetVMargin()), nullptr, true,
                            [groupOf](C* c) { return double(groupOf(c)->GetVMargin()); },
                            [groupOf](C* c, double v) { groupOf(c)->SetVMargin(Rounded(v)); }});
        // The number is an index into the three texts, so their order must match the cell's own
        // numbering. The clamp follows the conversion: 1.9 gives 1 (center), 7 gives 2 (right) and
        // -3 gives 0 (left).
        settings.push_back({"internal_h_align", "Internal H-Align", I, 0, 2, double(group->GetInternalHAlign()),
                            "left;center;right", false, [groupOf](C* c) { return double(groupOf(c)->GetInternalHAlign()); },
                            [groupOf](C* c, double v) { groupOf(c)->SetInternalHAlign(std::clamp(Rounded(v), 0, 2)); }});
        // Works like the horizontal alignment, with 0 for top, 1 for center and 2 for bottom.
        settings.push_back({"internal_v_align", "Internal V-Align", I, 0, 2, double(group->GetInternalVAlign()),
                            "top;center;bottom", false, [groupOf](C* c) { return double(groupOf(c)->GetInternalVAlign()); },
                            [groupOf](C* c, double v) { groupOf(c)->SetInternalVAlign(std::clamp(Rounded(v), 0, 2)); }});
    }
    settings.push_back({"display", "Display", B, 0, 1, cell.GetDisplay() ? 1.0 : 0.0, "false;true", false,
                        [](C* c) { return c->GetDisplay() ? 1.0 : 0.0; }, [](C* c, double v) { c->SetDisplay(IsOn(v)); }});
    // The upper bound grows with the current scaling so that the default stays inside the range: a
    // cell at 150 is published with 0 to 150, one at 1 with 0 to 100. The setter ignores zero,
    // negative, infinite and NaN values, and the cell then keeps its scaling.
    settings.push_back({"scaling", "Scaling", R, 0, std::max(100.0, cell.GetScaling()), cell.GetScaling(), nullptr, true,
                        [](C* c) { return c->GetScaling(); },
                        [](C* c, double v) {
                            if (std::isfinite(v) && v > 0) // a cell of scaling 0 would divide by it
                                c->SetScaling(v);
                        }});
    // Read once and used twice: as the range of width and height, and as the defaults of the four
    // limit settings below.
    const C2DSize minimum = cell.GetMinSize(), maximum = cell.GetMaxSize();
    // A negative limit stands for no limit. Limits of -1 and -1 give the range 0 to INT_MAX, while
    // 50 and 300 give 50 to 300. The event provider reports size changes that come from the layout
    // as well as from this setter.
    settings.push_back({"width", "Width", I, double(std::max(minimum.width, 0)), maximum.width < 0 ? kMaxInt : double(maximum.width),
                        double(cell.GetSize().width), nullptr, true, [](C* c) { return double(c->GetSize().width); },
                        [](C* c, double v) { SetCellSize(c, C2DSize(Rounded(v), c->GetSize().height), true); }, &cell.GetSizeChangedEventProvider()});
    settings.push_back({"height", "Height", I, double(std::max(minimum.height, 0)), maximum.height < 0 ? kMaxInt : double(maximum.height),
                        double(cell.GetSize().height), nullptr, true, [](C* c) { return double(c->GetSize().height); },
                        [](C* c, double v) { SetCellSize(c, C2DSize(c->GetSize().width, Rounded(v)), false); }, &cell.GetSizeChangedEventProvider()});
    // The range starts at -1 so that a skin can also remove a limit. The setters of the four
    // limits replace a two-axis size, so each reads the other axis back from the cell to leave it
    // unchanged.
    settings.push_back({"min_width", "Min Width", I, -1, kMaxInt, double(minimum.width), nullptr, true,
                        [](C* c) { return double(c->GetMinSize().width); },
                        [](C* c, double v) { c->SetMinSize(C2DSize(Rounded(v), c->GetMinSize().height)); }});
    settings.push_back({"min_height", "Min Height", I, -1, kMaxInt, double(minimum.height), nullptr, true,
                        [](C* c) { return double(c->GetMinSize().height); },
                        [](C* c, double v) { c->SetMinSize(C2DSize(c->GetMinSize().width, Rounded(v))); }});
    settings.push_back({"max_width", "Max Width", I, -1, kMaxInt, double(maximum.width), nullptr, true,
                        [](C* c) { return double(c->GetMaxSize().width); },
                        [](C* c, double v) { c->SetMaxSize(C2DSize(Rounded(v), c->GetMaxSize().height)); }});
    settings.push_back({"max_height", "Max Height", I, -1, kMaxInt, double(maximum.height), nullptr, true,
                        [](C* c) { return double(c->GetMaxSize().height); },
                        [](C* c, double v) { c->SetMaxSize(C2DSize(c->GetMaxSize().width, Rounded(v))); }});
    // The empty braces give an empty setter, so a skin can follow the position but not write it.
    settings.push_back({"h_position", "H Position", I, 0, kMaxInt, double(cell.GetPosition().x), nullptr, true,
                        [](C* c) { return double(c->GetPosition().x); }, {}, &cell.GetPositionChangedEventProvider()});
    settings.push_back({"v_position", "V Position", I, 0, kMaxInt, double(cell.GetPosition().y), nullptr, true,
                        [](C* c) { return double(c->GetPosition().y); }, {}, &cell.GetPositionChangedEventProvider()});
    // The default is a fixed 0, unlike the neighbouring settings that start from the cell's
    // current value. A write changes one coordinate and reads the other back from the cell.
    settings.push_back({"h_offset", "Horizontal Offset", I, 0, kMaxInt, 0, nullptr, true,
                        [](C* c) { return double(c->GetOffset().x); },
                        [](C* c, double v) { c->SetOffset(C2DPoint(Rounded(v), c->GetOffset().y)); }});
    settings.push_back({"v_offset", "Vertical Offset", I, 0, kMaxInt, 0, nullptr, true,
                        [](C* c) { return double(c->GetOffset().y); },
                        [](C* c, double v) { c->SetOffset(C2DPoint(c->GetOffset().x, Rounded(v))); }});
    return ExposeSettings(m_modelFactory, &cell, id, attributes, settings);
}

// Publishes what a group has beyond the settings of ExposeLayoutCell. The names in the two tables
// do not overlap, so both can be published under the same id.
bool CSkinUIElementsHandler::ExposeGroupLayout(GUI::Layout::CGroupLayoutCell& cell, const char* id, const Attributes& attributes)
{
    using G = GUI::Layout::CGroupLayoutCell;
    const auto I = DataModel::kParamTypeInteger, B = DataModel::kParamTypeBoolean;
    // The layout type is cast straight from the clamped index, so the order horizontal, vertical,
    // stack must match the values 0, 1 and 2 of the enumeration.
    const std::vector<TCellSetting<G>> settings = {
        {"layout_type", "Layout", I, 0, 2, double(cell.GetLayoutType()), "horizontal;vertical;stack", false,
         [](G* c) { return double(c->GetLayoutType()); },
         [](G* c, double v) { c->SetLayoutType(static_cast<GUI::Layout::ELayoutType>(std::clamp(Rounded(v), 0, 2))); }},
        {"spacing", "Spacing", I, double(GetIntAttribute(attributes, "min_spacing", -100)),
         double(GetIntAttribute(attributes, "max_spacing", 100)), double(cell.GetSpacing()), nullptr, true,
         [](G* c) { return double(c->GetSpacing()); }, [](G* c, double v) { c->SetSpacing(Rounded(v)); }},
        {"reflow", "Reflow", B, 0, 1, cell.GetReflow() ? 1.0 : 0.0, "Off;On", false, [](G* c) { return c->GetReflow() ? 1.0 : 0.0; },
         [](G* c, double v) { c->SetReflow(IsOn(v)); }},
    };
    return ExposeSettings(m_modelFactory, &cell, id, attributes, settings);
}

// Publishes how an element is placed by its parent's layout. The three settings share the options'
// single change event, so a change to one of them signals the others too.
bool CSkinUIElementsHandler::ExposeLayoutOptions(GUI::Layout::ILayoutOptions& options, const char* id,
                                                 const Attributes& attributes)
{
    using O = GUI::Layout::ILayoutOptions;
    const auto I = DataModel::kParamTypeInteger, R = DataModel::kParamTypeReal;
    // Alignment indexes are clamped before the cast, so an out-of-range number cannot become an
    // undefined enumerator. Flex is held to 0 to 100: 150 gives 100 and -5 gives 0, but infinity
    // and NaN both give 0.
    const std::vector<TCellSetting<O>> settings = {
        {"h_align", "H Align", I, 0, 2, double(options.GetHAlign()), "left;center;right", false,
         [](O* o) { return double(o->GetHAlign()); },
         [](O* o, double v) { o->SetHAlign(static_cast<GUI::Layout::EHAlign>(std::clamp(Rounded(v), 0, 2))); },
         &options.GetChangedEventProvider()},
        {"v_align", "V Align", I, 0, 2, double(options.GetVAlign()), "top;center;bottom", false,
         [](O* o) { return double(o->GetVAlign()); },
         [](O* o, double v) { o->SetVAlign(static_cast<GUI::Layout::EVAlign>(std::clamp(Rounded(v), 0, 2))); },
         &options.GetChangedEventProvider()},
        {"flex", "Flex", R, 0, 100, double(options.GetFlex()), nullptr, true, [](O* o) { return double(o->GetFlex()); },
         [](O* o, double v) { o->SetFlex(std::isfinite(v) ? static_cast<float>(std::clamp(v, 0.0, 100.0)) : 0.0f); },
         &options.GetChangedEventProvider()},
    };
    return ExposeSettings(m_modelFactory, &options, id, attributes, settings);
}

} // namespace Corvel::AppEngine
