/*
 * Moves between a list of parameters and a point on the map of a stored analysis. PCProject reads
 * the parameters and sets x and y; PCSynthesize reads x and y and sets the parameters. Both work
 * in positions, convert through each parameter's mapper, and fetch the analysis from the property
 * at each run, giving up when its variable count differs from the length of the parameter list.
 * PCSynthesize also listens to the captures of x and y and passes them on, so that dragging the
 * point is one edit for the target parameters too.
 */
#include "appengine/actions/PCMapActions.h"

#include "appengine/actions/ModelActionSupport.h"
#include "appengine/actions/PCADataPropertyValue.h"
#include "core/text/StringFunctions.h"
#include "core/objects/TypedObjectLookup.h"
#include "datamodel/descriptors/PersistencyPolicy.h"

#include <algorithm>
#include <cmath>

namespace Corvel::AppEngine::ModelActions {

using namespace DataModel::Objects;

namespace {

// PositionOf and ValueOf are the two directions of one conversion. With a linear mapper over 0 to
// 200, the value 50 is position 0.25 and comes back as 50. A parameter without a mapper uses the
// same number for both.
double PositionOf(const IConstCaptureParam& param, double value)
{
    const IParamPositionMapper* mapper = param.GetInfo().GetPositionMapper();
    return mapper ? mapper->ValueToPosition(value) : value;
}

double ValueOf(const IConstCaptureParam& param, double position)
{
    const IParamPositionMapper* mapper = param.GetInfo().GetPositionMapper();
    return mapper ? mapper->PositionToValue(position) : position;
}

// The parameters of the list, one entry per identifier (null where none was found). The
// computation needs every one: a missing parameter refuses the whole list, with a message, so
// that values never land on the wrong parameter or on none.
bool ConnectTargets(IAppModelConnect& model, const std::vector<std::string>& ids, Core::IMessageLog* log,
                    const char* actionType, std::vector<ICaptureParam*>& targets)
{
    targets.clear();
    targets.reserve(std::max<std::size_t>(ids.size(), 10));
    bool complete = true;
    // The loop goes on after a miss, so one connect reports each wrong identifier. The null entry
    // stays in the list, where IsComplete finds it and stops Execute even if the result of Connect
    // is ignored.
    for (const std::string& id : ids) {
        targets.push_back(GetTypedObject<ICaptureParam>(model, id.c_str(), log, "parameter"));
        if (!targets.back()) {
            complete = false;
            if (log)
                log->LogMessage(Core::IMessageLog::kError,
                                (std::string(actionType) + ": '" + id +
                                 "' of param_ids names no writable parameter; the action does nothing.")
                                    .c_str(),
                                0);
        }
    }
    return complete;
}

bool IsComplete(const std::vector<ICaptureParam*>& targets)
{
    return std::find(targets.begin(), targets.end(), nullptr) == targets.end();
}

// The analysis the property holds, or null when it holds a value of another class.
const CPCADataPropertyValue* AnalysisOf(const IConstCaptureCustomProperty& property)
{
    // The result points into the property's current value, so it is fetched anew for each run and
    // not stored.
    return static_cast<const CPCADataPropertyValue*>(property.GetValue().GetInterface(Guids::kCPCADataPropertyValue));
}

void SetParamCaptured(ICaptureParam& param, double value)
{
    param.BeginCapture();
    param.SetValue(value);
    param.EndCapture();
}

// A parameter without a "locked" item counts as unlocked. The item is read at each call, so a lock
// changed between two runs is respected.
bool IsLocked(const IConstCaptureParam& param)
{
    double locked = 0.0;
    return DataModel::Metadata::ReadParamItem(param.GetInfo().GetNamedObjectsFactory(), "locked", locked) && locked != 0.0;
}

} // namespace

// ---- PCProject ----------------------------------------------------------------------------

CPCProjectAction::CPCProjectAction(const Containers::IConstNamedAttributes& attributes)
    : m_propertyId(Core::OrEmpty(attributes.GetAttribute("property_id"))),
      m_paramIds(ListTokens(attributes.GetAttribute("param_ids"))),
      m_xId(Core::OrEmpty(attributes.GetAttribute("x_param_id"))),
      m_yId(Core::OrEmpty(attributes.GetAttribute("y_param_id")))
{
}

bool CPCProjectAction::Connect(IAppModelConnect& model)
{
    m_property = GetTypedObject<IConstCaptureCustomProperty>(model, m_propertyId.c_str(), m_log, "property");
    m_x = GetTypedObject<ICaptureParam>(model, m_xId.c_str(), m_log, "param");
    m_y = GetTypedObject<ICaptureParam>(model, m_yId.c_str(), m_log, "param");
    // Runs ahead of the && chain, so missing parameters are reported even when the property or an
    // axis was not found.
    const bool targets = ConnectTargets(model, m_paramIds, m_log, "PCProject", m_params);
    return m_property && m_x && m_y && targets;
}

// The target list stays as it is: Execute tests the cleared pointers first and returns before
// looking at it, and the next Connect rebuilds it.
void CPCProjectAction::Disconnect()
{
    m_property = nullptr;
    m_x = nullptr;
    m_y = nullptr;
}

void CPCProjectAction::Execute()
{
    if (!m_property || !m_x || !m_y || !IsComplete(m_params))
        return;
    const CPCADataPropertyValue* analysis = AnalysisOf(*m_property);
    if (!analysis)
        return;
    // Project gets a bare pointer without a length, so the list has to hold exactly one position
    // per variable. Fewer than 2 variables do not span a plane.
    const int count = analysis->GetModel().GetVariablesCount();
    if (count != static_cast<int>(m_params.size()) || count < 2)
        return;
    std::vector<double> positions;
    positions.reserve(m_params.size());
    for (const ICaptureParam* param : m_params)
        positions.push_back(PositionOf(*param, param->GetValue()));
    double x = 0.0, y = 0.0;
    if (!analysis->GetMap().Project(positions.data(), x, y))
        return;
    // Not a number stays out of the parameters too: it reads as the plane's origin.
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    // The test for not-a-number comes first because std::clamp would let it through: comparisons
    // with it are false. A point outside the map moves to the edge, 1.3 to 1.
    y = std::isnan(y) ? 0.0 : std::clamp(y, 0.0, 1.0);
    // Both captures open before either value changes and close after both, so the two coordinates
    // form one edit.
    m_x->BeginCapture();
    m_y->BeginCapture();
    m_x->SetValue(ValueOf(*m_x, x));
    m_y->SetValue(ValueOf(*m_y, y));
    m_x->EndCapture();
    m_y->EndCapture();
}

// ---- PCSynthesize -------------------------------------------------------------------------

CPCSynthesizeAction::CPCSynthesizeAction(const Containers::IConstNamedAttributes& attributes)
    : m_propertyId(Core::OrEmpty(attributes.GetAttribute("property_id"))),
      m_xId(Core::OrEmpty(attributes.GetAttribute("x_param_id"))),
      m_yId(Core::OrEmpty(attributes.GetAttribute("y_param_id"))),
      m_paramIds(ListTokens(attributes.GetAttribute("param_ids"))),
      m_closestId(Core::OrEmpty(attributes.GetAttribute("closest_item_param_id"))),
      m_ignoreLocked(Core::OrEmpty(attributes.GetAttribute("ignore_locked_params")) == std::string("true")),
      m_beginCommand(this, &CPCSynthesizeAction::BeginParamsCapture),
      m_endCommand(this, &CPCSynthesizeAction::EndParamsCapture)
{
}

void CPCSynthesizeAction::Listen(const IConstCaptureParam* param)
{
    if (!param)
        return;
    param->GetBeginCaptureEventProvider().AddListener(m_beginCommand);
    param->GetEndCaptureEventProvider().AddListener(m_endCommand);
}

// Takes the pointer by reference and clears it, so a second call does nothing.
void CPCSynthesizeAction::StopListening(const IConstCaptureParam*& param)
{
    if (!param)
        return;
    param->GetBeginCaptureEventProvider().RemoveListener(&m_beginCommand);
    param->GetEndCaptureEventProvider().RemoveListener(&m_endCommand);
    param = nullptr;
}

bool CPCSynthesizeAction::Connect(IAppModelConnect& model)
{
    // Drops the listeners of an earlier connect first; otherwise they would be registered twice
    // and each capture counted double.
    Disconnect();
    m_property = GetTypedObject<IConstCaptureCustomProperty>(model, m_propertyId.c_str(), m_log, "property");
    m_x = GetTypedObject<IConstCaptureParam>(model, m_xId.c_str(), m_log, "param");
    Listen(m_x);
    m_y = GetTypedObject<IConstCaptureParam>(model, m_yId.c_str(), m_log, "param");
    Listen(m_y);
    if (!m_closestId.empty())
        m_closest = GetTypedObject<ICaptureParam>(model, m_closestId.c_str(), m_log, "param");
    const bool targets = ConnectTargets(model, m_paramIds, m_log, "PCSynthesize", m_params);
    return m_property && m_x && m_y && targets;
}

void CPCSynthesizeAction::Disconnect()
{
    m_property = nullptr;
    m_closest = nullptr;
    StopListening(m_x);
    StopListening(m_y);
}

// Captures of x and y may overlap, and only the outermost one reaches the targets. When x begins,
// the count goes from 0 to 1 and opens them; y makes it 2; the two ends bring it to 1 and then to
// 0, which closes them. Null entries are skipped because these handlers also run when the list is
// incomplete.
void CPCSynthesizeAction::BeginParamsCapture()
{
    if (m_captureNesting++ != 0)
        return;
    for (ICaptureParam* param : m_params) {
        if (param)
            param->BeginCapture();
    }
}

void CPCSynthesizeAction::EndParamsCapture()
{
    // An end without its begin (a capture already open when the action connected) is ignored.
    if (m_captureNesting == 0 || --m_captureNesting != 0)
        return;
    for (ICaptureParam* param : m_params) {
        if (param)
            param->EndCapture();
    }
}

void CPCSynthesizeAction::Execute()
{
    if (!m_property || !m_x || !m_y || !IsComplete(m_params))
        return;
    const CPCADataPropertyValue* analysis = AnalysisOf(*m_property);
    if (!analysis)
        return;
    const int count = analysis->GetModel().GetVariablesCount();
    if (count != static_cast<int>(m_params.size()))
        return;
    const double x = PositionOf(*m_x, m_x->GetValue());
    const double y = PositionOf(*m_y, m_y->GetValue());
    std::vector<double> values(static_cast<std::size_t>(count), 0.0);
    // The buffer holds one double per variable, which the count check above ties to the number of
    // parameters. A result of -1 means that nothing was computed, and the parameters keep their
    // values.
    const int closest = analysis->GetMap().Synthesize(x, y, values.data());
    if (closest == -1)
        return;
    // During a drag of x or y the targets are already captured and this only raises the count. In
    // a run without one, it opens a capture around the whole set of changes.
    BeginParamsCapture();
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        ICaptureParam& param = *m_params[i];
        if (m_ignoreLocked && IsLocked(param))
            continue;
        double v = values[i];
        // Without a usable result the parameter keeps its current value while the others still
        // move.
        if (std::isnan(v))
            continue;
        v = std::clamp(v, 0.0, 1.0);
        // Rounding leaves results a hair beside the values that matter, so close ones snap to
        // them: 0.00000000001 becomes 0, 0.99999999995 becomes 1, and 0.50000000001 becomes 0.5 if
        // that is the default's position.
        if (v < 1e-10) {
            v = 0.0;
        } else if (v > 0.9999999999) {
            v = 1.0;
        } else {
            const double home = PositionOf(param, param.GetInfo().GetDefaultValue());
            if (std::fabs(v - home) < 1e-10)
                v = home;
        }
        param.SetValue(ValueOf(param, v));
    }
    EndParamsCapture();
    // The index of the closest item is written as a plain value, without a mapper, after the
    // parameters have changed.
    if (m_closest)
        SetParamCaptured(*m_closest, static_cast<double>(closest));
}

} // namespace Corvel::AppEngine::ModelActions
