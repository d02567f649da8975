/*
 * Collects events from many sources and turns them into one combined write and mirrored captures.
 * A listener object per source and event calls back into the link with the source that fired;
 * value changes then go through GuardedUpdate to the derived class's Update, begin and end events
 * to the forwarding methods. The enabled, paused and updating flags are tested on the way, and a
 * null source stands for "no particular one", as when enabling or adding a target. Derived classes
 * supply the combination for parameters, curves and strings.
 */
#pragma once

// Links from any number of sources to any number of targets of one kind: the sources' values are
// combined into one value written to every target, and captures of the sources are mirrored on
// the targets. The link guards against loops through itself with its updating flag.

#include "core/text/CharString.h"
#include "datamodel/links/CaptureLinks.h"
#include "math/Aggregates.h"

#include <list>
#include <vector>

namespace Corvel::DataModel {

// The link holds plain pointers and owns neither side. Sources must outlive their connection,
// because removing them unregisters listeners on them; ITarget must derive from ISource for the
// identity test.
template <class ISource, class ITarget>
class TMultipleCaptureObjectLink : public virtual Core::IEnable, public virtual IDisconnectAndPause {
public:
    TMultipleCaptureObjectLink() = default;
    // Copying is ruled out because the listeners hold the address of their link.
    TMultipleCaptureObjectLink(const TMultipleCaptureObjectLink&) = delete;
    TMultipleCaptureObjectLink& operator=(const TMultipleCaptureObjectLink&) = delete;
    ~TMultipleCaptureObjectLink() override
    {
        const bool was = m_enabled;
        // Captures are ended while m_enabled is still true, since OnSourceEndCapture does nothing
        // on a disabled link. The flag is cleared before the notification, so a source changed by
        // a listener no longer reaches Update, whose derived version is already gone.
        if (was && m_sourcesCapturing)
            OnSourceEndCapture(nullptr);
        m_enabled = false;
        if (was)
            m_enabledChanged.Notify();
        RemoveSources();
    }

    // Null is ignored.
    void AddSource(ISource* source)
    {
        if (!source)
            return;
        // Built in place, because the providers are given the addresses of the listeners inside
        // the item. A source added twice gets two items and counts twice in the combination.
        m_sources.emplace_back(this, source);
        CItem& item = m_sources.back();
        source->GetBeginCaptureEventProvider().AddListener(item.begin);
        source->GetEndCaptureEventProvider().AddListener(item.end);
        source->GetValueChangedEventProvider().AddListener(item.changed);
        // The hook runs before the first write, so a derived class can prepare for the new source.
        OnSourceAdded(item);
        if (CanWrite())
            GuardedUpdate(source);
    }
    void AddTarget(ITarget* target)
    {
        if (!target)
            return;
        m_targets.push_back(target);
        if (CanWrite())
            GuardedUpdate(nullptr);
    }

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override
    {
        const bool was = m_enabled;
        if (enabled && !was) {
            // Set first, because OnSourceBeginCapture ignores a disabled link. The capture begins
            // before the value is written, so that write falls inside the gesture.
            m_enabled = true;
            if (AnySourceCapturing())
                OnSourceBeginCapture(nullptr);
            if (!m_triggerOnModificationOnly && !m_paused && !m_updating)
                GuardedUpdate(nullptr);
        } else if (!enabled && was) {
            // The reverse order of enabling: the targets' capture has to end while the link still
            // counts as enabled.
            if (m_sourcesCapturing)
                OnSourceEndCapture(nullptr);
            m_enabled = false;
        }
        if (was != enabled)
            m_enabledChanged.Notify();
    }

    // The paused flag is already cleared when the link is disabled and enabled again. The first
    // half therefore ends a capture whose source let go during the pause, and the second begins
    // one that is still running.
    void SetPaused(bool paused) override { SetPausedByReenabling(*this, m_paused, paused); }
    bool IsPaused() const { return m_paused; }

    // Removes every target, then every source; the flags stay as they were.
    void Disconnect() override
    {
        // This ends no capture begun on the targets; disabling the link beforehand does.
        m_targets.clear();
        RemoveSources();
    }

    void SetTriggerOnModificationOnly(bool only) { m_triggerOnModificationOnly = only; }
    bool IsTriggerOnModificationOnly() const { return m_triggerOnModificationOnly; }
    void SetCaptureForwarding(bool forward) { m_captureForwarding = forward; }
    bool IsCaptureForwarding() const { return m_captureForwarding; }

    int GetSourcesCount() const { return static_cast<int>(m_sources.size()); }
    int GetTargetsCount() const { return static_cast<int>(m_targets.size()); }

protected:
    struct CItem;
    // Binds one source and one kind of event to the link. Execute takes no argument, so the source
    // has to be stored here for the link to know which one fired.
    class CSourceListener : public Core::ICommand {
    public:
        enum EKind { kBegin, kEnd, kChanged };
        CSourceListener(TMultipleCaptureObjectLink* link, ISource* source, EKind kind)
            : m_link(link), m_source(source), m_kind(kind)
        {
        }
        void Execute() override
        {
            switch (m_kind) {
            case kBegin: m_link->OnSourceBeginCapture(m_source); break;
            case kEnd: m_link->OnSourceEndCapture(m_source); break;
            case kChanged: m_link->OnSourceValueChanged(m_source); break;
            }
        }

    private:
        TMultipleCaptureObjectLink* m_link;
        ISource* m_source;
        EKind m_kind;
    };
    // A source with its three listeners. It must keep its address while registered, hence no
    // copies.
    struct CItem {
        CItem(TMultipleCaptureObjectLink* link, ISource* s)
            : source(s), begin(link, s, CSourceListener::kBegin), end(link, s, CSourceListener::kEnd),
              changed(link, s, CSourceListener::kChanged)
        {
        }
        CItem(const CItem&) = delete;
        CItem& operator=(const CItem&) = delete;
        ISource* source;
        CSourceListener begin;
        CSourceListener end;
        CSourceListener changed;
    };

    // changed: the source whose change causes the update, null otherwise.
    virtual void Update(ISource* changed) = 0;
    virtual void OnSourceAdded(CItem&) {}
    // Called once the list is empty, also from the destructor, where only this base version can
    // run.
    virtual void OnSourcesRemoved() {}

    const std::list<CItem>& GetSources() const { return m_sources; }
    const std::list<ITarget*>& GetTargets() const { return m_targets; }
    static bool IsSameObject(const ITarget* target, const ISource* source)
    {
        // Converting the target to ISource first makes the addresses comparable, as a base part
        // may lie elsewhere in the object. A null source matches no target.
        return source && static_cast<const ISource*>(target) == source;
    }
    // Re-application of a setting: enabled and not only modifications trigger, whatever paused.
    void ReApply()
    {
        if (m_enabled && !m_triggerOnModificationOnly)
            Update(nullptr);
    }

private:
    // The condition for writes the link starts itself, on adding an object for instance. A
    // source's own change is tested in OnSourceValueChanged, which does not look at the
    // modification-only setting.
    bool CanWrite() const { return m_enabled && !m_triggerOnModificationOnly && !m_paused && !m_updating; }
    void GuardedUpdate(ISource* changed)
    {
        // While this is set, change events from sources are dropped. If A is both source and
        // target and B changes, writing A raises A's event, which would otherwise start a second
        // update inside the first. Callers test the flag beforehand, since a nested call would
        // clear it too early.
        m_updating = true;
        Update(changed);
        m_updating = false;
    }
    // Begin events that came before enabling were not acted on, so enabling asks the sources for
    // their present state.
    bool AnySourceCapturing() const
    {
        for (const CItem& item : m_sources)
            if (item.source->IsCapturing())
                return true;
        return false;
    }
    void OnSourceValueChanged(ISource* source)
    {
        if (!m_paused && m_enabled && !m_updating)
            GuardedUpdate(source);
    }
    void OnSourceBeginCapture(ISource* source)
    {
        if (m_paused || !m_enabled)
            return;
        // Recorded even when forwarding is off; the forwarding setting is tested only in
        // ForwardBegin.
        m_sourcesCapturing = true;
        ForwardBegin(source);
    }
    void OnSourceEndCapture(ISource* source)
    {
        if (m_paused || !m_enabled)
            return;
        m_sourcesCapturing = false;
        ForwardEnd(source);
    }
    void ForwardBegin(ISource* source)
    {
        // A target that is also a source fires its own begin event from the loop below, and the
        // flag stops that event here. Targets already capturing are passed over, so they are not
        // begun twice.
        if (!m_captureForwarding || m_forwardingBegin)
            return;
        m_forwardingBegin = true;
        for (ITarget* target : m_targets)
            if (!IsSameObject(target, source) && !target->IsCapturing())
                target->BeginCapture();
        m_forwardingBegin = false;
    }
    void ForwardEnd(ISource* source)
    {
        // The end has its own flag, so an end event raised while a begin is being forwarded still
        // gets through.
        if (!m_captureForwarding || m_forwardingEnd)
            return;
        m_forwardingEnd = true;
        for (ITarget* target : m_targets)
            if (!IsSameObject(target, source) && target->IsCapturing())
                target->EndCapture();
        m_forwardingEnd = false;
    }
    void RemoveSources()
    {
        // Listeners must be unregistered before the list is cleared, or the providers would keep
        // pointers to destroyed items.
        for (CItem& item : m_sources) {
            item.source->GetBeginCaptureEventProvider().RemoveListener(&item.begin);
            item.source->GetEndCaptureEventProvider().RemoveListener(&item.end);
            item.source->GetValueChangedEventProvider().RemoveListener(&item.changed);
        }
        m_sources.clear();
        OnSourcesRemoved();
    }

    // A list, because its elements stay where they are when others are added.
    std::list<CItem> m_sources;
    std::list<ITarget*> m_targets;
    bool m_enabled = false;
    bool m_paused = false;
    // Holds back writes on adding, enabling and changed settings; a change of a source still
    // writes.
    bool m_triggerOnModificationOnly = false;
    bool m_updating = false;
    bool m_forwardingBegin = false;
    bool m_forwardingEnd = false;
    mutable Core::CEventProvider m_enabledChanged;
    bool m_captureForwarding = true;
    // Tells disabling and destruction whether there is a capture to end on the targets.
    bool m_sourcesCapturing = false;
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

// Combines the sources' values into one; count is 0 for no source.
using MuxFunction = double (*)(const double* values, int count);

double MuxMax(const double* values, int count);
double MuxMin(const double* values, int count);
double MuxMean(const double* values, int count);
double MuxNegMax(const double* values, int count);
double MuxNegMin(const double* values, int count);
double MuxNegMean(const double* values, int count);
double MuxLess(const double* values, int count);
double MuxLessEqual(const double* values, int count);
double MuxGreater(const double* values, int count);
double MuxGreaterEqual(const double* values, int count);
double MuxEqual(const double* values, int count);

// The skin's "mux_function" word: "max", "min", "mean", "-max", "-min", "-mean", "<", "<=", ">",
// ">=", "="; null or any other word gives MuxMean (a link made in code starts with MuxMax).
MuxFunction GetMuxFunction(const char* word);

// Values pass through a fixed chain: optional normalisation, the mux function, the response
// function, clamping if normalised, reversal, and last the range of each target.
class CMultipleCaptureParamLink : public TMultipleCaptureObjectLink<IConstCaptureParam, ICaptureParam>, public virtual IReverse {
public:
    CMultipleCaptureParamLink();
    ~CMultipleCaptureParamLink() override;

    void SetMuxFunction(MuxFunction function);
    MuxFunction GetMuxFunctionPointer() const { return m_mux; }
    // Writes the targets (unless only modifications trigger) even while disabled.
    void SetFunction(const Math::IFunction* function, bool owned);
    void SetResponseCurve(int responseCurve);
    void SetNormalized(bool normalized);
    bool IsNormalized() const { return m_normalized; }
    void SetReverse(bool reverse) override;
    bool IsReversed() const override { return m_reverse; }
    Core::IEventProvider& GetReverseChangedEventProvider() const override { return m_reverseChanged; }
    // The trigger setters only store; a new window takes effect at the next update. A bound counts
    // only once its enabling flag is set, so both limits can be prepared first.
    void SetTriggerMin(double min) { m_triggerMin = min; }
    void SetTriggerMax(double max) { m_triggerMax = max; }
    void SetTriggerMinEnabled(bool enabled) { m_triggerMinSet = enabled; }
    void SetTriggerMaxEnabled(bool enabled) { m_triggerMaxSet = enabled; }

    // The combined, shaped value of the sources.
    double ComputeValue();

protected:
    void Update(IConstCaptureParam* changed) override;

private:
    bool CheckTrigger(const IConstCaptureParam* object) const;
    double Normalize(const IConstCaptureParam& object) const;

    Core::TOwnership<const Math::IFunction> m_function;
    bool m_reverse = false;
    // May be null, in which case Update leaves the targets as they are.
    MuxFunction m_mux;
    mutable Core::CEventProvider m_reverseChanged;
    bool m_normalized = false;
    double m_triggerMin = 0;
    double m_triggerMax = 0;
    bool m_triggerMinSet = false;
    bool m_triggerMaxSet = false;
    // Working storage that ComputeValue refills on each call, which is why that method is not
    // const.
    std::vector<double> m_values;
};

// Combines curves by filling the slots of an aggregate function and handing that aggregate to each
// target.
class CMultipleCaptureCurveLink : public TMultipleCaptureObjectLink<IConstCaptureCurve, ICaptureCurve> {
public:
    CMultipleCaptureCurveLink();
    ~CMultipleCaptureCurveLink() override;

    // Holds a clone of operation, emptied, that owns the operands the link puts in it.
    void SetOperation(const Math::CFunctionsAggregate& operation);
    // Outside an update the operation has no operands, so this tells which operation is set, not
    // the combined curve.
    const Math::CFunctionsAggregate& GetOperation() const { return *m_operation; }

protected:
    void Update(IConstCaptureCurve* changed) override;

private:
    // Owned, and set from construction to destruction; SetOperation replaces it but never leaves
    // it null.
    Math::CFunctionsAggregate* m_operation;
};

// "+", "-", "*", "/" give an operation; any other word null (the link keeps its sum).
Math::CFunctionsAggregate* NewCurveOperation(const char* word);

// Joins the texts of the sources in the order they were added, with the separator between
// neighbours.
class CMultipleCaptureStringLink : public TMultipleCaptureObjectLink<IConstCaptureString, ICaptureString> {
public:
    CMultipleCaptureStringLink() = default;
    void SetSeparator(const char* separator);
    const char* GetSeparator() const { return m_separator.GetString(); }

protected:
    void Update(IConstCaptureString* changed) override;

private:
    Core::CCharString m_separator;
};

} // namespace Corvel::DataModel::Objects
