// The parse handlers of the link elements: one model object follows another (1 to 1) or several
// (n to m). Links are created unconnected and registered with the model at once; their sources
// and destinations are connected by the build, once every element is known.
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/factory/SkinModelFactorySettings.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/ConnectCommands.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/links/CaptureLinks.h"
#include "datamodel/links/MultipleLinks.h"
#include "datamodel/links/ParamToStringLink.h"
#include "datamodel/links/TimeLink.h"
#include "datamodel/values/ValueWrappers.h"
#include "math/FormulaBuilder.h"
#include "math/ResponseCurves.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
namespace Objects = DataModel::Objects;

namespace {

// The settings every link reads first.
template <class TLink>
void ApplyTriggerAndCapture(TLink& link, const IConstNamedAttributes& attributes)
{
    // Each test names the value that departs from the default: the link reacts to modification
    // only for the exact value "modify", and capture forwarding stays on unless the attribute says
    // false.
    link.SetTriggerOnModificationOnly(IsAttributeEqual(attributes, "trigger_condition", "modify"));
    link.SetCaptureForwarding(!IsAttributeFalse(attributes, "capture_enabled"));
}

} // namespace

// Callers name the two interfaces and the link type is deduced from the pointer. The interfaces
// fix what each identifier has to resolve to, so OnParamToStringLink can use the same code with a
// parameter as source and a string as target.
template <class ISource, class ITarget, class TLink>
void CSkinModelFactory::QueueLink(TLink* link, const Core::CCharString& from, const Core::CCharString& to,
                                  const IConstNamedAttributes& attributes)
{
    m_model.AddPausableObject(link, 1);
    // Both commands refer to the link by pointer and run later, during the build. The link must
    // still exist then, so a handler may not delete it after this call, even when one of its later
    // attributes turns out to be bad.
    AddConnectCommand(new TConnectCommand<TLink, ISource>(*m_objects, link, &TLink::Connect, from.GetString()));
    AddConnectCommand(new TConnectCommand<TLink, ITarget>(*m_objects, link, &TLink::ConnectTarget, to.GetString()));
    ApplyTriggerAndCapture(*link, attributes);
}

// A formula wins over a response curve; false (with a message) when it does not compile.
template <class TLink>
bool CSkinModelFactory::ApplyLinkCurve(TLink& link, const IConstNamedAttributes& attributes)
{
    // The presence of the attribute decides, not its content: an empty formula still goes to the
    // builder, and response_curve is not consulted even if the formula then fails to compile.
    const char* formula = attributes.GetAttribute("formula");
    if (!formula) {
        link.SetResponseCurve(DataModel::ReadResponseCurveAttribute(attributes, "response_curve"));
        return true;
    }
    // Without this attribute the formula is written in x, as in "2*x"; with variable="v" the same
    // curve is written "2*v".
    const char* variable = attributes.GetAttribute("variable");
    ::CFunctionFormulaBuilder builder(variable ? variable : "x");
    Math::IFunction* curve = builder.Build(formula);
    if (!curve) {
        Log(Core::IMessageLog::kError, "Cannot create curve for link, invalid formula.");
        return false;
    }
    link.SetFunction(curve, true);
    return true;
}

// ---- 1 to 1 ------------------------------------------------------------------------------------

template <class ISource, class ITarget, class TLink>
bool CSkinModelFactory::OnPlainLink(const IConstNamedAttributes& attributes)
{
    // The identifiers are read before the link is created, so an element without usable ones
    // leaves nothing behind in the model or in the command queue.
    Core::CCharString from, to;
    if (!ReadLinkIds(attributes, from, to))
        return false;
    auto* link = new TLink();
    QueueLink<ISource, ITarget>(link, from, to, attributes);
    // A false result only reports the bad attribute. The link stays registered and its two connect
    // commands stay queued.
    return ApplyEnabledAttribute(*link, attributes, nullptr);
}

// This handler and the next three differ only in their template arguments: the interface looked up
// for the source, the one looked up for the target, and the link class that joins them.
bool CSkinModelFactory::OnCurveLink(const IConstNamedAttributes& attributes)
{
    return OnPlainLink<Objects::IConstCaptureCurve, Objects::ICaptureCurve, Objects::CCaptureCurveLink>(attributes);
}

bool CSkinModelFactory::OnSurfaceLink(const IConstNamedAttributes& attributes)
{
    return OnPlainLink<Objects::IConstCaptureSurface, Objects::ICaptureSurface, Objects::CCaptureSurfaceLink>(attributes);
}

bool CSkinModelFactory::OnStringLink(const IConstNamedAttributes& attributes)
{
    return OnPlainLink<Objects::IConstCaptureString, Objects::ICaptureString, Objects::CCaptureStringLink>(attributes);
}

bool CSkinModelFactory::OnPropertyLink(const IConstNamedAttributes& attributes)
{
    return OnPlainLink<Objects::IConstCaptureCustomProperty, Objects::ICaptureCustomProperty,
                       Objects::CCaptureCustomPropertyLink>(attributes);
}

bool CSkinModelFactory::OnParamLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from, to;
    if (!ReadLinkIds(attributes, from, to))
        return false;
    auto* link = new Objects::CCaptureParamLink();
    QueueLink<Objects::IConstCaptureParam, Objects::ICaptureParam>(link, from, to, attributes);
    // The mode is set here so that PublishFlag below can read it back through IsDiffMode. With
    // mode="diff" the published flag gets the default 1.0, with any other value 0.0.
    link->SetDiffMode(IsAttributeEqual(attributes, "mode", "diff"));
    // Each result is kept in its own variable and combined only at the end. Chaining the calls
    // with && would skip the remaining settings after the first failure, although the link is
    // already registered and will be connected.
    const bool curve = ApplyLinkCurve(*link, attributes);
    const bool reverse = ApplyReverseAttribute(*link, attributes, nullptr);
    const bool enabled = ApplyEnabledAttribute(*link, attributes, nullptr);
    link->SetNormalized(IsAttributeTrue(attributes, "normalized"));
    const bool mode = PublishFlag(*link, attributes, "mode", "normal;diff", link->IsDiffMode(),
                                  &Objects::CCaptureParamLink::IsDiffMode, &Objects::CCaptureParamLink::SetDiffMode, nullptr);
    return curve && reverse && enabled && mode;
}

bool CSkinModelFactory::OnParamAnimatedLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from, to;
    if (!ReadLinkIds(attributes, from, to))
        return false;
    // This link works over time and therefore takes the model's timer provider in its constructor.
    // Otherwise it is queued like a plain parameter link.
    auto* link = new Objects::CCaptureParamTimeLink(m_model.GetTimerProvider());
    QueueLink<Objects::IConstCaptureParam, Objects::ICaptureParam>(link, from, to, attributes);
    const bool refresh = ApplyRefreshTimeAttribute(*link, attributes, "refresh_time_ms");
    // The value -1 stands for "not given": the link then keeps the duration it was constructed
    // with. An explicit duration_ms="-1" has the same effect, while 0 is passed on.
    if (const int duration = GetIntAttribute(attributes, "duration_ms", -1); duration != -1)
        link->SetDuration(duration);
    const bool enabled = ApplyEnabledAttribute(*link, attributes, nullptr);
    return refresh && enabled;
}

bool CSkinModelFactory::OnParamToStringLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from, to;
    if (!ReadLinkIds(attributes, from, to))
        return false;
    auto* link = new Objects::CCaptureParamToStringLink();
    QueueLink<Objects::IConstCaptureParam, Objects::ICaptureString>(link, from, to, attributes);
    const bool enabled = ApplyEnabledAttribute(*link, attributes, nullptr);
    // The format attributes go to the link's own converter, which turns the source's number into
    // the target's text. They are applied even when the enabled attribute has failed.
    const bool format = ApplyValueFormatAttributes(link->GetConverter(), attributes, nullptr);
    return enabled && format;
}

// ---- n to m ------------------------------------------------------------------------------------

template <class ISource, class ITarget, class TLink>
bool CSkinModelFactory::SetUpMultipleLink(const IConstNamedAttributes& attributes, TLink& link)
{
    // This runs before the identifiers are checked because the callers have already registered the
    // link: it gets these settings even when the identifiers are missing and nothing is queued.
    ApplyTriggerAndCapture(link, attributes);
    Core::CCharString from, to;
    if (!ReadLinkIds(attributes, from, to))
        return false;
    // Consecutive separators give an empty identifier, reported when its command runs.
    const auto queueEach = [&](const Core::CCharString& list, auto member, auto tag) {
        using I = typename decltype(tag)::type;
        // One command is queued for each identifier, in list order. For from="a;b" and to="c" that
        // makes two AddSource commands and one AddTarget command. The tag argument carries the
        // interface type into the lambda, since sources and targets are looked up under different
        // ones.
        Core::CStringTokenizer token(list, ';');
        for (token.First(); !token.IsDone(); token.Next())
            AddConnectCommand(new TConnectCommand<TLink, I>(*m_objects, &link, member, token.GetString()));
    };
    queueEach(from, &TLink::AddSource, std::type_identity<ISource>());
    queueEach(to, &TLink::AddTarget, std::type_identity<ITarget>());
    return ApplyEnabledAttribute(link, attributes, nullptr);
}

bool CSkinModelFactory::OnParamMultiLink(const IConstNamedAttributes& attributes)
{
    auto* link = new Objects::CMultipleCaptureParamLink();
    // Registration comes before SetUpMultipleLink, which queues commands pointing at this link.
    // Unlike the 1 to 1 handlers, this one therefore leaves a registered but unconnected link when
    // the identifiers cannot be read, and the settings below are still applied to it.
    m_model.AddPausableObject(link, 1);
    const bool result = SetUpMultipleLink<Objects::IConstCaptureParam, Objects::ICaptureParam>(attributes, *link);
    const bool curve = ApplyLinkCurve(*link, attributes);
    link->SetMuxFunction(Objects::GetMuxFunction(attributes.GetAttribute("mux_function")));
    link->SetNormalized(IsAttributeTrue(attributes, "normalized"));
    const bool reverse = ApplyReverseAttribute(*link, attributes, nullptr);
    // Presence is tested separately from the value because 0 is a valid threshold: trigger_min="0"
    // enables the lower limit at 0, while leaving the attribute out keeps the limit as the link
    // was constructed. The upper limit follows the same rule.
    if (attributes.GetAttribute("trigger_min")) {
        link->SetTriggerMin(GetDoubleAttribute(attributes, "trigger_min", 0));
        link->SetTriggerMinEnabled(true);
    }
    if (attributes.GetAttribute("trigger_max")) {
        link->SetTriggerMax(GetDoubleAttribute(attributes, "trigger_max", 0));
        link->SetTriggerMaxEnabled(true);
    }
    return result && curve && reverse;
}

bool CSkinModelFactory::OnCurveMultiLink(const IConstNamedAttributes& attributes)
{
    auto* link = new Objects::CMultipleCaptureCurveLink();
    m_model.AddPausableObject(link, 1);
    const bool result = SetUpMultipleLink<Objects::IConstCaptureCurve, Objects::ICaptureCurve>(attributes, *link);
    // When no operation is created for the attribute, the link keeps the one it was constructed
    // with. The created aggregate is destroyed at the end of this if statement, so it lives just
    // long enough for the SetOperation call.
    if (std::unique_ptr<Math::CFunctionsAggregate> operation{
            Objects::NewCurveOperation(attributes.GetAttribute("mux_function"))})
        link->SetOperation(*operation);
    return result;
}

bool CSkinModelFactory::OnStringMultiLink(const IConstNamedAttributes& attributes)
{
    auto* link = new Objects::CMultipleCaptureStringLink();
    m_model.AddPausableObject(link, 1);
    const bool result = SetUpMultipleLink<Objects::IConstCaptureString, Objects::ICaptureString>(attributes, *link);
    // The separator is set whether or not the identifiers could be read; the returned result
    // reflects only the shared set-up.
    link->SetSeparator(attributes.GetAttribute("separator"));
    return result;
}

} // namespace Corvel::AppEngine
