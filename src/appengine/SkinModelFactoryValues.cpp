// The parse handlers of the value elements: formula parameters, the parameter animator, curves,
// surfaces and the objects computed from them, strings and custom properties.
#include "appengine/SkinModelFactory.h"

#include "appengine/AttributeReaders.h"
#include "appengine/ConnectCommands.h"
#include "core/StringFunctions.h"
#include "core/StringTokenizer.h"
#include "datamodel/CurveValueParam.h"
#include "datamodel/ObjectSelector.h"
#include "datamodel/ParamAnimation.h"
#include "datamodel/ParametrizedCaptureObject.h"
#include "datamodel/SurfaceValueParam.h"
#include "datamodel/ValueWrappers.h"
#include "datamodel/ValuesOverTime.h"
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

namespace {

template <class TObject, class I>
void QueueBindings(CSkinModelFactory& factory, TObject* object, Containers::IConstValueIterator<const char*>* names,
                   void (TObject::*member)(const char*, I&))
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> iterator(names);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const char* name = iterator->GetValue();
        // The name goes in twice: a formula refers to an object by its id, so the id to look up
        // and the name that the formula binds are the same text.
        factory.AddConnectCommand(
            new TConnectByRefWithIdCommand<TObject, I>(factory.GetObjectsDictionary(), object, member, name, name));
    }
}

// One command per free name of the formula, parameters first, then curves, then surfaces.
template <class TObject>
void QueueFormulaBindings(CSkinModelFactory& factory, TObject* object)
{
    // The names are read from the formula that the object holds, so the object must already have
    // been built around it.
    const auto& formula = object->GetFormula();
    QueueBindings(factory, object, formula.GetConstantParameterNames(), &TObject::ConnectParameter);
    QueueBindings(factory, object, formula.GetFunctionParameterNames(), &TObject::ConnectCurve);
    QueueBindings(factory, object, formula.GetBinaryFunctionParameterNames(), &TObject::ConnectSurface);
}

// Queues the command of one source attribute of a computed parameter; false when it is absent.
template <class T, class I>
bool QueueSourceAttribute(CSkinModelFactory& factory, const IConstNamedAttributes& attributes, const char* name,
                          T* object, void (T::*member)(const I*))
{
    // Only an absent attribute counts as missing. An empty one is still queued, with an empty id.
    const char* id = attributes.GetAttribute(name);
    if (!id)
        return false;
    using Command = TBasicConnectCommand<T, I, void (T::*)(const I*)>;
    factory.AddConnectCommand(new Command(factory.GetObjectsDictionary(), object, member, id));
    return true;
}

} // namespace

// ---- parameters --------------------------------------------------------------------------------

bool CSkinModelFactory::OnFormulaParam(const IConstNamedAttributes& attributes)
{
    // The handlers here share an order: an empty id is an error, an id that is not required is
    // skipped with success, and only then is the object created, filled from the attributes and
    // added to the model. Links to other objects are queued as commands after that.
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create param, id field is empty.");
        return false;
    }
    ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
    // Held by a unique_ptr because the returns below may come before an object takes the formula
    // over. An absent formula attribute goes through OrEmpty, so the builder does not get the raw
    // null.
    std::unique_ptr<Math::TIParametrizedFunction<Math::IConstant>> formula(
        builder.BuildParametrized(Core::OrEmpty(attributes.GetAttribute("formula"))));
    // Checked before IsRequired, so that a bad formula is reported even when nothing needs this
    // parameter.
    if (!formula) {
        Log(Core::IMessageLog::kError, "Cannot create param, invalid formula.");
        return false;
    }
    // Skipping an object that is not required is no error, hence true.
    if (!IsRequired(id))
        return true;
    // From here the parameter holds the formula; the unique_ptr has given it up.
    auto* param = new DataModel::Objects::CParametrizedCaptureParam(formula.release());
    // The result is kept for the end instead of returning at once: with a bad attribute the
    // parameter is still added and bound, and the handler then answers false.
    const bool result = ApplyParamInfoAttributes(param->GetWritableInfo(), attributes, nullptr);
    using Wrapper = ISkinModel::TConstWrapper<double, ISkinModel::ParamI>;
    // A refused object leaves here, before any binding is queued, so no command is made for an
    // object that the model did not take.
    if (!m_model.AddObject(id, static_cast<Wrapper*>(param), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    QueueFormulaBindings(*this, param);
    return result;
}

bool CSkinModelFactory::OnParamAnimator(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    const char* target = attributes.GetAttribute("param_id");
    // Both ids are needed: param_id names the parameter that the animator is connected to.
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
    if (!m_model.AddObject(id, static_cast<Wrapper*>(animator), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    m_model.AddPausableObject(animator, 0);
    using Command = TConnectCommand<CCaptureParamAnimation, DataModel::Objects::ICaptureParam>;
    // The target is given by id together with the dictionary, and the command does the lookup. The
    // command type uses the writable ICaptureParam, while the source links of the computed values
    // below use const interfaces.
    AddConnectCommand(new Command(*m_objects, animator, &CCaptureParamAnimation::Connect, target));
    // Each result goes into its own variable, so a bad refresh time does not keep the enabled
    // attribute from being applied. Both are joined only in the return value.
    const bool refresh = ApplyRefreshTimeAttribute(*animator, attributes, "refresh_time_ms");
    const bool enabled = ApplyEnabledAttribute(*animator, attributes, nullptr);
    // -1 stands for an absent attribute and leaves the duration that the animator was created
    // with. A skin that writes -1 itself gets the same effect.
    if (const int duration = GetIntAttribute(attributes, "duration_ms", -1); duration != -1)
        animator->SetDuration(duration);
    return refresh && enabled;
}

// ---- curves and surfaces -----------------------------------------------------------------------

bool CSkinModelFactory::OnCurve(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create curve, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    auto* curve = new DataModel::Objects::CCaptureCurve();
    auto& info = curve->GetWritableInfo();
    // The curve's own info is read without a prefix, the info of its axes with "x_" and "y_", so
    // that one element can describe all three.
    bool result = ApplyObjectInfoAttributes(info, attributes, nullptr);
    // The call stands left of && on purpose: the other way round, a first failure would skip the
    // attributes of the remaining axes.
    result = ApplyParamInfoAttributes(info.GetWritableXInfo(), attributes, "x_") && result;
    result = ApplyParamInfoAttributes(info.GetWritableYInfo(), attributes, "y_") && result;
    // Must follow the y attributes, as it reads the default they may have set. With a y default of
    // 2 the curve starts as the constant 2 for every x.
    curve->SetValue(Math::CConstantFunction(info.GetYInfo().GetDefaultValue()));
    using Writable = ISkinModel::TWritable<ISkinModel::CurveT, ISkinModel::CurveI>;
    const bool added = m_model.AddObject(id, static_cast<Writable*>(curve), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result && added;
}

bool CSkinModelFactory::OnSurface(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create surface, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    // Built like a curve, with one axis more: x and y are the arguments, and z describes the
    // value.
    auto* surface = new DataModel::Objects::CCaptureSurface();
    auto& info = surface->GetWritableInfo();
    bool result = ApplyObjectInfoAttributes(info, attributes, nullptr);
    // As for the curve, every axis is read even after an earlier one has failed.
    result = ApplyParamInfoAttributes(info.GetWritableXInfo(), attributes, "x_") && result;
    result = ApplyParamInfoAttributes(info.GetWritableYInfo(), attributes, "y_") && result;
    result = ApplyParamInfoAttributes(info.GetWritableZInfo(), attributes, "z_") && result;
    // Needs the z info filled in above: a z default of 0.5 makes the surface start as 0.5 for
    // every pair of x and y.
    surface->SetValue(Math::CConstantBinaryFunction(info.GetZInfo().GetDefaultValue()));
    using Writable = ISkinModel::TWritable<ISkinModel::SurfaceT, ISkinModel::SurfaceI>;
    const bool added = m_model.AddObject(id, static_cast<Writable*>(surface), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result && added;
}

bool CSkinModelFactory::OnFormulaCurve(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create curve, id field is empty.");
        return false;
    }
    // The name by which the formula refers to the curve's argument. Only an absent attribute falls
    // back to x; an empty one is passed on as it is.
    const char* variable = attributes.GetAttribute("variable");
    ::CParametrizedFunctionFormulaBuilder builder(variable ? variable : "x");
    std::unique_ptr<Math::TIParametrizedFunction<Math::IFunction>> formula(
        builder.BuildParametrized(Core::OrEmpty(attributes.GetAttribute("formula"))));
    // Comes before IsRequired, as for the formula parameter, so the error shows even for a curve
    // that nothing needs.
    if (!formula) {
        Log(Core::IMessageLog::kError, "Cannot create curve, invalid formula.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    // The curve takes the formula over here. QueueFormulaBindings later reads the names from the
    // curve, not from the local pointer, which is null by then.
    auto* curve = new DataModel::Objects::CParametrizedCaptureCurve(formula.release());
    auto& info = curve->GetWritableInfo();
    // An error in the axis attributes does not stop the build: the curve is added and bound all
    // the same, and the caller learns of it from the return value.
    bool result = ApplyParamInfoAttributes(info.GetWritableXInfo(), attributes, "x_");
    result = ApplyParamInfoAttributes(info.GetWritableYInfo(), attributes, "y_") && result;
    using Wrapper = ISkinModel::TConstWrapper<ISkinModel::CurveT, ISkinModel::CurveI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(curve), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    // Queued only after the model has accepted the curve, since each command keeps a pointer to
    // it.
    QueueFormulaBindings(*this, curve);
    return result;
}

bool CSkinModelFactory::OnFormulaSurface(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create surface, id field is empty.");
        return false;
    }
    // The two names fall back independently: with x_variable="u" and no y_variable, the formula is
    // read as a function of u and y.
    const char* xVariable = attributes.GetAttribute("x_variable");
    const char* yVariable = attributes.GetAttribute("y_variable");
    ::CParametrizedBinaryFunctionFormulaBuilder builder(xVariable ? xVariable : "x", yVariable ? yVariable : "y");
    std::unique_ptr<Math::TIParametrizedFunction<Math::IBinaryFunction>> formula(
        builder.BuildParametrized(Core::OrEmpty(attributes.GetAttribute("formula"))));
    // Reported whether or not the surface is required, as with the other formula elements.
    if (!formula) {
        Log(Core::IMessageLog::kError, "Cannot create surface, invalid formula.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    auto* surface = new DataModel::Objects::CParametrizedCaptureSurface(formula.release());
    auto& info = surface->GetWritableInfo();
    // All three axes are read in turn, and one failure among them is enough to make the final
    // answer false.
    bool result = ApplyParamInfoAttributes(info.GetWritableXInfo(), attributes, "x_");
    result = ApplyParamInfoAttributes(info.GetWritableYInfo(), attributes, "y_") && result;
    result = ApplyParamInfoAttributes(info.GetWritableZInfo(), attributes, "z_") && result;
    using Wrapper = ISkinModel::TConstWrapper<ISkinModel::SurfaceT, ISkinModel::SurfaceI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(surface), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    // The same helper serves parameters, curves and surfaces, because each offers GetFormula and
    // the three Connect methods under the same names.
    QueueFormulaBindings(*this, surface);
    return result;
}

// The part that both over-time handlers share. It sets up the object, adds it under id, queues the
// link to its source, and then adds a second object for the paused state if the skin needs one.
// The caller has already checked id and IsRequired. False can also mean that the object was added
// but one of its attributes was bad.
template <class TObject, class Source>
bool CSkinModelFactory::SetUpValueOverTime(TObject* object, const IConstNamedAttributes& attributes, const char* id,
                                           const char* sourceAttribute)
{
    // Without duration_ms the object covers 5000 ms, that is five seconds.
    object->SetDuration(GetIntAttribute(attributes, "duration_ms", 5000));
    // Kept until the source is queued, so that a bad refresh time does not leave the object
    // unconnected.
    const bool refresh = ApplyRefreshTimeAttribute(*object, attributes, "refresh_time_ms");
    auto& info = object->GetWritableInfo();
    info.SetComment(attributes.GetAttribute("comment"));
    info.SetName(attributes.GetAttribute("name"));
    // Set before the paused setting is built below, which takes its default from this state.
    object->SetPaused(IsAttributeTrue(attributes, "paused"));
    using Wrapper = ISkinModel::TConstWrapper<typename TObject::Value, typename TObject::IConstInfo>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(object), m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    using Command = TBasicConnectCommand<TObject, Source, void (TObject::*)(const Source*)>;
    // Source is the const interface that TObject::Connect accepts; it fixes the signature of the
    // member pointer and the type the command is made for.
    AddConnectCommand(new Command(*m_objects, object, &TObject::Connect, attributes.GetAttribute(sourceAttribute)));
    // The object stays in the model with its connection queued, but no paused setting is made for
    // it.
    if (!refresh)
        return false;
    // An empty id means that the setting is not needed, and the element is complete without it.
    const std::string full = RequiredSettingId(attributes, "paused");
    if (full.empty())
        return true;
    CParamInfo pausedInfo;
    pausedInfo.SetName(full.c_str());
    // Applied before the range, texts, default and type are set, so those fixed values have the
    // last word over the attributes.
    const bool sub = ApplySubObjectInfoAttributes(pausedInfo, attributes, "paused");
    pausedInfo.SetMin(0);
    pausedInfo.SetMax(1);
    // The texts follow the values: 0 reads "running" and 1 reads "paused".
    pausedInfo.SetValueToText(new DataModel::Objects::CEnumToText("running;paused", 0), true);
    // Taken from the object, not from the attribute again: an element with paused set to true
    // gives 1, so the default and the start state agree.
    pausedInfo.SetDefaultValue(object->IsPaused() ? 1.0 : 0.0);
    pausedInfo.SetType(DataModel::kParamTypeBoolean);
    // The wrapper reads and writes through IsPaused and SetPaused, so the setting and the object
    // share one state and cannot drift apart.
    auto* wrapper = DataModel::CreateCaptureValueWrapper(object, AsConst(pausedInfo), &TObject::IsPaused, &TObject::SetPaused);
    // AddObject stands first, so the setting is added even if one of its attributes was bad; sub
    // only affects the answer.
    return m_model.AddObject(full.c_str(), wrapper, m_requiredObjects, 1) && sub;
}

bool CSkinModelFactory::OnCurveFromParamOverTime(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create curve, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCurveFromParamOverTime;
    // Created without a source. The command queued by SetUpValueOverTime supplies it through
    // Connect.
    auto* curve = new CCurveFromParamOverTime(nullptr, m_model.GetTimerProvider());
    // The source type appears in no function parameter, so it cannot be deduced and has to be
    // named here. It must match what Connect takes, a parameter in this case.
    return SetUpValueOverTime<CCurveFromParamOverTime, IConstCaptureParam>(curve, attributes, id, "param_id");
}

bool CSkinModelFactory::OnSurfaceFromCurveOverTime(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create surface, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCaptureSurfaceFromCurveOverTime;
    // Also starts without a source; here Connect receives a curve, hence the other source type in
    // the call below.
    auto* surface = new CCaptureSurfaceFromCurveOverTime(nullptr, m_model.GetTimerProvider());
    return SetUpValueOverTime<CCaptureSurfaceFromCurveOverTime, IConstCaptureCurve>(surface, attributes, id, "curve_id");
}

bool CSkinModelFactory::OnCurveValueParam(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create curve, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCaptureCurveValueParam;
    // The value is computed from a curve and the parameter that gives the x to read it at. Neither
    // is known yet; both arrive through the commands queued below.
    auto* param = new CCaptureCurveValueParam();
    using Wrapper = ISkinModel::TConstWrapper<double, ISkinModel::ParamI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(param), m_requiredObjects, 1))
        return false;
    using T = CCaptureCurveValueParam;
    // Evaluated left to right, stopping at the first absent attribute. Without curve_id no command
    // is queued; with curve_id alone the curve's command is queued and the error below follows.
    if (QueueSourceAttribute(*this, attributes, "curve_id", param, &T::SetCurve) &&
        QueueSourceAttribute(*this, attributes, "x_param_id", param, &T::SetXParam))
        return true;
    Log(Core::IMessageLog::kError, "Cannot create curve, an id field is missing.");
    return false;
}

bool CSkinModelFactory::OnSurfaceValueParam(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create surface, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCaptureSurfaceValueParam;
    // The counterpart for surfaces: it needs three sources, the surface and one parameter for each
    // of its two arguments.
    auto* param = new CCaptureSurfaceValueParam();
    using Wrapper = ISkinModel::TConstWrapper<double, ISkinModel::ParamI>;
    if (!m_model.AddObject(id, static_cast<Wrapper*>(param), m_requiredObjects, 1))
        return false;
    using T = CCaptureSurfaceValueParam;
    // With surface_id and y_param_id but no x_param_id, the chain ends at the second call: y is
    // not looked at, and the error is logged once.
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
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create string, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    auto* text = new DataModel::Objects::CCaptureString();
    const bool result = ApplyStringInfoAttributes(text->GetWritableInfo(), attributes, nullptr);
    // Has to follow the attributes, because the default value they may carry becomes the starting
    // text.
    text->SetValue(text->GetInfo().GetDefaultValue());
    using Writable = ISkinModel::TWritable<const char*, ISkinModel::StringI>;
    m_model.AddObject(id, static_cast<Writable*>(text), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result;
}

bool CSkinModelFactory::OnProperty(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create property, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    auto* property = new DataModel::Objects::CCaptureCustomProperty();
    // Only the descriptive info comes from the attributes. Unlike a string or a curve, a property
    // is given no starting value here.
    const bool result = ApplyObjectInfoAttributes(property->GetWritableInfo(), attributes, nullptr);
    using Writable = ISkinModel::TWritable<ISkinModel::PropertyT, ISkinModel::PropertyI>;
    m_model.AddObject(id, static_cast<Writable*>(property), m_requiredObjects, 1);
    ApplyPersistenceAttributes(id, attributes);
    return result;
}

bool CSkinModelFactory::OnPropertySelector(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create property selector, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    using DataModel::Objects::CCustomPropertySelector;
    auto* selector = new CCustomPropertySelector();
    using Const = ISkinModel::TConst<ISkinModel::PropertyT, ISkinModel::PropertyI>;
    if (!m_model.AddObject(id, static_cast<Const*>(selector), m_requiredObjects, 1))
        return false;
    // Done before the list is checked, so the selector is registered with the model even when
    // object_ids turns out to be empty.
    m_model.AddDisconnectable(selector, 0);
    const char* ids = attributes.GetAttribute("object_ids");
    if (Core::IsStringEmpty(ids)) {
        Log(Core::IMessageLog::kError, "Cannot create property selector, custom_prop_ids field is empty.");
        return false;
    }
    int count = 0;
    const Core::CCharString list(ids);
    Core::CStringTokenizer token(list, ';');
    // The counter advances together with the tokenizer, so after the loop it equals the number of
    // tokens. It sets the upper end of the index range below.
    for (token.First(); !token.IsDone(); token.Next(), ++count) {
        using Command = TBasicConnectCommand<CCustomPropertySelector, DataModel::Objects::IConstCaptureCustomProperty,
                                             void (CCustomPropertySelector::*)(const DataModel::Objects::IConstCaptureCustomProperty*)>;
        // One command for each listed id, queued in the order of the list.
        AddConnectCommand(new Command(*m_objects, selector, &CCustomPropertySelector::AddObject, token.GetString()));
    }
    const std::string full = RequiredSettingId(attributes, "selected_index");
    // The skin does not need the index as an object of its own, so the selector alone is enough.
    if (full.empty())
        return true;
    CParamInfo info;
    info.SetName(full.c_str());
    // Comes before the range, default and type, which follow from the list and must not be changed
    // by attributes.
    const bool sub = ApplySubObjectInfoAttributes(info, attributes, "selected_index");
    // The range runs from -1, nothing selected, to the last index: for "a;b;c" count is 3 and the
    // index may be -1, 0, 1 or 2.
    info.SetMin(-1);
    info.SetMax(count - 1);
    // The selector starts with nothing selected: the default says so too, so that a reset to the
    // default and the start agree.
    info.SetDefaultValue(-1);
    info.SetType(DataModel::kParamTypeInteger);
    // The index lives in the selector; this object only forwards to GetSelectedIndex and Select.
    auto* wrapper = DataModel::CreateCaptureValueWrapper(selector, AsConst(info), &CCustomPropertySelector::GetSelectedIndex,
                                                         &CCustomPropertySelector::Select);
    // Added first and joined with sub afterwards, so a bad attribute does not cost the skin the
    // setting.
    return m_model.AddObject(full.c_str(), wrapper, m_requiredObjects, 1) && sub;
}

} // namespace Corvel::AppEngine
