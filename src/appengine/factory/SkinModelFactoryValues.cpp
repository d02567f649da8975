// The parse handlers of the value elements: formula parameters, the parameter animator, curves,
// surfaces and the objects computed from them, strings and custom properties.
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/factory/SkinModelFactorySettings.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/ConnectCommands.h"
#include "appengine/factory/FormulaBindings.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/values/CurveValueParam.h"
#include "datamodel/objects/ObjectSelector.h"
#include "datamodel/values/ParamAnimation.h"
#include "datamodel/values/ParametrizedCaptureObject.h"
#include "datamodel/values/SurfaceValueParam.h"
#include "datamodel/values/ValueWrappers.h"
#include "datamodel/values/ValuesOverTime.h"
#include "math/Constants.h"
#include "math/FormulaBuilder.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::IConstCaptureCurve;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstCaptureSurface;

using Detail::QueueFormulaBindings;

namespace {

// The published faces of an object: its value type and descriptor interface.
template <class TObject>
using TValueOf = decltype(std::declval<const TObject&>().GetValue());
// GetInfo returns its descriptor by reference. Stripping the reference and const leaves the bare
// interface type, which OnFormulaObject compares with std::is_same_v and the wrapper templates
// take as an argument.
template <class TObject>
using TInfoOf = std::remove_cvref_t<decltype(std::declval<const TObject&>().GetInfo())>;

// Queues the command of one source attribute of a computed parameter; false when it is absent.
template <class T, class I>
bool QueueSourceAttribute(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* name,
                          T* object, void (T::*member)(const I*))
{
    const char* id = attributes.GetAttribute(name);
    // Only a missing attribute counts as absent. An empty one still queues a command, with an
    // empty identifier to look up.
    if (!id)
        return false;
    using Command = TBasicConnectCommand<T, I, void (T::*)(const I*)>;
    // The member pointer says which input the object found later is handed to, so one helper
    // serves all the inputs of a computed object.
    factory.AddConnectCommand(new Command(factory.GetObjectsDictionary(), object, member, id));
    return true;
}

} // namespace

// ---- parameters --------------------------------------------------------------------------------

const char* CSkinModelFactory::ReadObjectId(const IConstNamedAttributes& attributes, const char* kind, bool& result)
{
    const char* id = attributes.GetAttribute("id");
    // A null return has two meanings, told apart by result: false for an empty id, which is an
    // error, and true for an object that the skin does not refer to. Callers can therefore return
    // result unchanged whenever the id is null.
    result = !Core::IsStringEmpty(id);
    if (!result) {
        Log(Core::IMessageLog::kError, (std::string("Cannot create ") + kind + ", id field is empty.").c_str());
        return nullptr;
    }
    return IsRequired(id) ? id : nullptr;
}

// The prefixes keep the axes apart in a single attribute list. Each call stands to the left of "&&
// result", so a bad x axis does not stop the y and z axes from being read. The z part is compiled
// only for surfaces, as a curve's descriptor has no third axis.
template <class TInfo>
bool CSkinModelFactory::ApplyAxisAttributes(TInfo& info, const IConstNamedAttributes& attributes)
{
    bool result = ApplyParamInfoAttributes(info.GetWritableXInfo(), attributes, "x_");
    result = ApplyParamInfoAttributes(info.GetWritableYInfo(), attributes, "y_") && result;
    if constexpr (std::is_same_v<TInfo, DataModel::Objects::CSurfaceInfo>)
        result = ApplyParamInfoAttributes(info.GetWritableZInfo(), attributes, "z_") && result;
    return result;
}

// Shared by formula parameters, curves and surfaces. The builder fixes the variables a formula may
// use and TObject the kind of value it yields; kind appears only in messages.
template <class TObject, class Builder>
bool CSkinModelFactory::OnFormulaObject(const IConstNamedAttributes& attributes, Builder& builder, const char* kind)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, (std::string("Cannot create ") + kind + ", id field is empty.").c_str());
        return false;
    }
    // The formula is compiled before the check whether the object is required, so a broken formula
    // is reported even for an object nobody refers to. This is why the id is read here and not
    // through ReadObjectId, which does both id checks at once.
    std::unique_ptr<typename TObject::Formula> formula(builder.BuildParametrized(Core::OrEmpty(attributes.GetAttribute("formula"))));
    if (!formula) {
        Log(Core::IMessageLog::kError, (std::string("Cannot create ") + kind + ", invalid formula.").c_str());
        return false;
    }
    if (!IsRequired(id))
        return true;
    // The object takes over the formula here. If the object is not required, the unique_ptr has
    // already freed the formula on return.
    auto* object = new TObject(formula.release());
    bool result;
    // A parameter has one value range and a curve or surface one for each axis. The choice must be
    // made with if constexpr because the descriptor types have different methods and the branch
    // not taken would not compile.
    if constexpr (std::is_same_v<TInfoOf<TObject>, DataModel::Objects::IConstParamInfo>)
        result = ApplyParamInfoAttributes(object->GetWritableInfo(), attributes, nullptr);
    else
        result = ApplyAxisAttributes(object->GetWritableInfo(), attributes);
    using Wrapper = DataModel::TIConstCaptureObjectWrapper<TValueOf<TObject>, TInfoOf<TObject>>;
    // The cast selects the const face of the object, since its value comes from the formula. After
    // a refusal the handler leaves at once, so no command is queued for an object the model did
    // not accept.
    if (!m_model.AddObject(id, static_cast<Wrapper*>(object), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    // The names used in the formula are bound by queued commands, as the objects they refer to may
    // appear later in the skin.
    QueueFormulaBindings(*this, object);
    return result;
}

bool CSkinModelFactory::OnFormulaParam(const IConstNamedAttributes& attributes)
{
    ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
    // This builder takes no variable name: the formula is a constant expression whose value
    // changes only through the objects bound to it.
    return OnFormulaObject<DataModel::Objects::CParametrizedCaptureParam>(attributes, builder, "param");
}

bool CSkinModelFactory::OnParamAnimator(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    const char* target = attributes.GetAttribute("param_id");
    // Both identifiers are needed: id names the animator itself and param_id the parameter it
    // drives. They are checked before IsRequired, so an incomplete element is an error even when
    // nothing refers to it.
    if (Core::IsStringEmpty(id) || Core::IsStringEmpty(target)) {
        Log(Core::IMessageLog::kError, "Cannot create parameter animator, id or param_id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCaptureParamAnimation;
    auto* animator = new CCaptureParamAnimation(m_model.GetTimerProvider());
    ApplyObjectInfoAttributes(animator->GetWritableInfo(), attributes, nullptr);
    using Wrapper = ISkinModel::TWrapper<double, ISkinModel::ParamI>;
    // The animator is published as a writable parameter, so other elements can use it like any
    // other parameter, while its connection to the target is made later by the queued command.
    if (!m_model.AddObject(id, static_cast<Wrapper*>(animator), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    m_model.AddPausableObject(animator, 0);
    using Command = TConnectCommand<CCaptureParamAnimation, DataModel::Objects::ICaptureParam>;
    AddConnectCommand(new Command(*m_objects, animator, &CCaptureParamAnimation::Connect, target));
    // The results are collected separately so that a bad refresh time does not keep the enabled
    // state and the duration from being applied. The animator is already in the model and will be
    // connected in any case.
    const bool refresh = ApplyRefreshTimeAttribute(*animator, attributes, "refresh_time_ms");
    const bool enabled = ApplyEnabledAttribute(*animator, attributes, nullptr);
    // As with the animated link, -1 means that no duration was given and the animator keeps its
    // own.
    if (const int duration = GetIntAttribute(attributes, "duration_ms", -1); duration != -1)
        animator->SetDuration(duration);
    return refresh && enabled;
}

// ---- curves and surfaces -----------------------------------------------------------------------

// A writable curve or surface, constant at its value axis's default.
template <class TObject, class TConstant>
bool CSkinModelFactory::OnFunctionObject(const IConstNamedAttributes& attributes, const char* kind)
{
    bool result;
    const char* id = ReadObjectId(attributes, kind, result);
    if (!id)
        return result;
    auto* object = new TObject();
    auto& info = object->GetWritableInfo();
    // The object's general attributes come first, then those of its axes. Both calls are made
    // whatever the first one returns, and a failure does not stop the object from being added.
    result = ApplyObjectInfoAttributes(info, attributes, nullptr);
    result = ApplyAxisAttributes(info, attributes) && result;
    // The value can be set only after the axis attributes have been applied, because it is taken
    // from them. A curve whose y axis has the default 0.5 starts as the constant 0.5; a surface
    // takes the default of its z axis in the same way.
    if constexpr (std::is_same_v<TConstant, Math::CConstantFunction>)
        object->SetValue(TConstant(info.GetYInfo().GetDefaultValue()));
    else
        object->SetValue(TConstant(info.GetZInfo().GetDefaultValue()));
    using Writable = DataModel::TICaptureObject<TValueOf<TObject>, TInfoOf<TObject>>;
    // Unlike the formula objects, this one is published through its writable face, so links can
    // use it as a target.
    const bool added = m_model.AddObject(id, static_cast<Writable*>(object), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result && added;
}

bool CSkinModelFactory::OnCurve(const IConstNamedAttributes& attributes)
{
    return OnFunctionObject<DataModel::Objects::CCaptureCurve, Math::CConstantFunction>(attributes, "curve");
}

bool CSkinModelFactory::OnSurface(const IConstNamedAttributes& attributes)
{
    return OnFunctionObject<DataModel::Objects::CCaptureSurface, Math::CConstantBinaryFunction>(attributes, "surface");
}

bool CSkinModelFactory::OnFormulaCurve(const IConstNamedAttributes& attributes)
{
    // The variable defaults to x, as in the formulas of links, so both can be written alike.
    const char* variable = attributes.GetAttribute("variable");
    ::CParametrizedFunctionFormulaBuilder builder(variable ? variable : "x");
    return OnFormulaObject<DataModel::Objects::CParametrizedCaptureCurve>(attributes, builder, "curve");
}

bool CSkinModelFactory::OnFormulaSurface(const IConstNamedAttributes& attributes)
{
    // Each variable has its own default, so a surface may rename one and keep the other: with
    // x_variable="t" alone, the formula is written in t and y.
    const char* xVariable = attributes.GetAttribute("x_variable");
    const char* yVariable = attributes.GetAttribute("y_variable");
    ::CParametrizedBinaryFunctionFormulaBuilder builder(xVariable ? xVariable : "x", yVariable ? yVariable : "y");
    return OnFormulaObject<DataModel::Objects::CParametrizedCaptureSurface>(attributes, builder, "surface");
}

// The object records its source over time: a parameter's values become a curve, and a curve's
// values a surface. Source is the interface the identifier in sourceAttribute is looked up under.
template <class TObject, class Source>
bool CSkinModelFactory::OnValueOverTime(const IConstNamedAttributes& attributes, const char* kind, const char* sourceAttribute)
{
    bool result;
    const char* id = ReadObjectId(attributes, kind, result);
    if (!id)
        return result;
    // The source is null at first because its element may not have been parsed yet; the command
    // queued below connects it.
    auto* object = new TObject(nullptr, m_model.GetTimerProvider());
    // Without the attribute the object covers 5000 ms, unlike the animators and links, which keep
    // their own duration when none is given.
    object->SetDuration(GetIntAttribute(attributes, "duration_ms", 5000));
    const bool refresh = ApplyRefreshTimeAttribute(*object, attributes, "refresh_time_ms");
    auto& info = object->GetWritableInfo();
    info.SetComment(attributes.GetAttribute("comment"));
    info.SetName(attributes.GetAttribute("name"));
    // The paused state is set before PublishFlag reads it back as the flag's default. With
    // paused="true" the object starts paused and the published setting defaults to 1.0.
    object->SetPaused(IsAttributeTrue(attributes, "paused"));
    using Wrapper = ISkinModel::TConstWrapper<typename TObject::Value, typename TObject::IConstInfo>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(object), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    using Command = TBasicConnectCommand<TObject, Source, void (TObject::*)(const Source*)>;
    AddConnectCommand(new Command(*m_objects, object, &TObject::Connect, attributes.GetAttribute(sourceAttribute)));
    // A bad refresh time is reported only now, after the connection has been queued. The object
    // stays usable in the model, but its paused setting is not published.
    if (!refresh)
        return false;
    return PublishFlag(*object, attributes, "paused", "running;paused", object->IsPaused(), &TObject::IsPaused,
                       &TObject::SetPaused, nullptr);
}

bool CSkinModelFactory::OnCurveFromParamOverTime(const IConstNamedAttributes& attributes)
{
    return OnValueOverTime<DataModel::Objects::CCurveFromParamOverTime, IConstCaptureParam>(attributes, "curve", "param_id");
}

bool CSkinModelFactory::OnSurfaceFromCurveOverTime(const IConstNamedAttributes& attributes)
{
    return OnValueOverTime<DataModel::Objects::CCaptureSurfaceFromCurveOverTime, IConstCaptureCurve>(attributes, "surface",
                                                                                                      "curve_id");
}

bool CSkinModelFactory::OnCurveValueParam(const IConstNamedAttributes& attributes)
{
    bool result;
    const char* id = ReadObjectId(attributes, "curve", result);
    if (!id)
        return result;
    using DataModel::Objects::CCaptureCurveValueParam;
    auto* param = new CCaptureCurveValueParam();
    using Wrapper = ISkinModel::TConstWrapper<double, ISkinModel::ParamI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(param), m_requiredObjects, 1))
        return false;
    using T = CCaptureCurveValueParam;
    // The curve is evaluated at the position given by the x parameter, so both inputs are needed.
    // The chain stops at the first missing attribute: without curve_id the command for x_param_id
    // is not queued either. The parameter is already in the model by then and remains there.
    if (QueueSourceAttribute(*this, attributes, "curve_id", param, &T::SetCurve) &&
        QueueSourceAttribute(*this, attributes, "x_param_id", param, &T::SetXParam))
        return true;
    Log(Core::IMessageLog::kError, "Cannot create curve, an id field is missing.");
    return false;
}

bool CSkinModelFactory::OnSurfaceValueParam(const IConstNamedAttributes& attributes)
{
    bool result;
    const char* id = ReadObjectId(attributes, "surface", result);
    if (!id)
        return result;
    using DataModel::Objects::CCaptureSurfaceValueParam;
    auto* param = new CCaptureSurfaceValueParam();
    using Wrapper = ISkinModel::TConstWrapper<double, ISkinModel::ParamI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(param), m_requiredObjects, 1))
        return false;
    using T = CCaptureSurfaceValueParam;
    // Works like the curve variant, with a second position: a surface needs both x_param_id and
    // y_param_id. If only the latter is missing, the first two commands stay queued although the
    // handler reports failure.
    if (QueueSourceAttribute(*this, attributes, "surface_id", param, &T::SetSurface) &&
        QueueSourceAttribute(*this, attributes, "x_param_id", param, &T::SetXParam) &&
        QueueSourceAttribute(*this, attributes, "y_param_id", param, &T::SetYParam))
        return true;
    Log(Core::IMessageLog::kError, "Cannot create surface, an id field is missing.");
    return false;
}

// ---- strings and custom properties -------------------------------------------------------------

bool CSkinModelFactory::OnString(const IConstNamedAttributes& attributes)
{
    bool result;
    const char* id = ReadObjectId(attributes, "string", result);
    if (!id)
        return result;
    auto* text = new DataModel::Objects::CCaptureString();
    result = ApplyStringInfoAttributes(text->GetWritableInfo(), attributes, nullptr);
    // The default is known only once the string attributes have been applied, so the start value
    // is copied from the descriptor after them. In the opposite order the string would start with
    // the descriptor's built-in default.
    text->SetValue(text->GetInfo().GetDefaultValue());
    using Writable = ISkinModel::TWritable<const char*, ISkinModel::StringI>;
    m_model.AddObject(id, static_cast<Writable*>(text), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result;
}

bool CSkinModelFactory::OnProperty(const IConstNamedAttributes& attributes)
{
    bool result;
    const char* id = ReadObjectId(attributes, "property", result);
    if (!id)
        return result;
    auto* property = new DataModel::Objects::CCaptureCustomProperty();
    // The property is given no start value here, unlike a string: its attributes describe it, and
    // a value arrives later through links or other users of the writable face.
    result = ApplyObjectInfoAttributes(property->GetWritableInfo(), attributes, nullptr);
    using Writable = ISkinModel::TWritable<ISkinModel::PropertyT, ISkinModel::PropertyI>;
    m_model.AddObject(id, static_cast<Writable*>(property), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result;
}

bool CSkinModelFactory::OnPropertySelector(const IConstNamedAttributes& attributes)
{
    bool result;
    const char* id = ReadObjectId(attributes, "property selector", result);
    if (!id)
        return result;
    using DataModel::Objects::CCustomPropertySelector;
    auto* selector = new CCustomPropertySelector();
    using Const = ISkinModel::TConst<ISkinModel::PropertyT, ISkinModel::PropertyI>;
    if (!m_model.AddObject(id, static_cast<Const*>(selector), m_requiredObjects, 1))
        return false;
    // The selector holds references to other model objects, so it is also registered as
    // disconnectable, before any command can give it one.
    m_model.AddDisconnectable(selector, 0);
    const char* ids = attributes.GetAttribute("object_ids");
    // An empty list is an error, but the selector has already been added and remains in the model
    // without objects to choose from.
    if (Core::IsStringEmpty(ids)) {
        Log(Core::IMessageLog::kError, "Cannot create property selector, custom_prop_ids field is empty.");
        return false;
    }
    int count = 0;
    const Core::CCharString list(ids);
    Core::CStringTokenizer token(list, ';');
    // The count rises for every token, including an empty one between two separators, and sets the
    // range of the index below. Commands are queued in list order.
    for (token.First(); !token.IsDone(); token.Next(), ++count) {
        using Command = TBasicConnectCommand<CCustomPropertySelector, DataModel::Objects::IConstCaptureCustomProperty,
                                             void (CCustomPropertySelector::*)(const DataModel::Objects::IConstCaptureCustomProperty*)>;
        AddConnectCommand(new Command(*m_objects, selector, &CCustomPropertySelector::AddObject, token.GetString()));
    }
    // The index is published as an object of its own only when the skin refers to it; otherwise
    // the selector is complete at this point.
    const std::string full = RequiredSettingId(attributes, "selected_index");
    if (full.empty())
        return true;
    CParamInfo info;
    info.SetName(full.c_str());
    const bool sub = ApplySubObjectInfoAttributes(info, attributes, "selected_index");
    info.SetMin(-1);
    // Indexes start at 0 and -1 means no selection, so a list of three identifiers gives the range
    // -1 to 2.
    info.SetMax(count - 1);
    // The selector starts with nothing selected: the default says so too, so that a reset to the
    // default and the start agree.
    info.SetDefaultValue(-1);
    info.SetType(DataModel::kParamTypeInteger);
    auto* wrapper = DataModel::CreateCaptureValueWrapper(selector, AsConst(info), &CCustomPropertySelector::GetSelectedIndex,
                                                         &CCustomPropertySelector::Select);
    // The wrapper reads the index through GetSelectedIndex and writes it through Select, so
    // writing the published parameter changes the selection. AddObject stands first in the
    // expression so that a problem with the attributes does not prevent the publishing.
    return m_model.AddObject(full.c_str(), wrapper, m_requiredObjects, 1) && sub;
}

} // namespace Corvel::AppEngine
