#pragma once

// Read-only model objects computed from other model objects (a curve at a parameter's value, a
// surface at two): the wrapper faces they offer and the merging of their sources' captures.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"

namespace Corvel::DataModel {

template <class T, class IConstInfo>
class TIConstCaptureObjectWrapper : public virtual TIConstCaptureObject<T, IConstInfo>, public virtual Core::IDisconnect {
};

template <class T, class IConstInfo>
class TICaptureObjectWrapper : public virtual TICaptureObject<T, IConstInfo>,
                               public virtual TIConstCaptureObjectWrapper<T, IConstInfo> {
};

// One capture state over several sources: begin fires when the first source begins, end when the
// last one ends. A source that is detached while capturing counts as ended, so that the merged
// state never stays captured for a source that can no longer end it.
template <int Roles>
class TMergedCapture {
public:
    TMergedCapture()
    {
        for (int role = 0; role < Roles; ++role) {
            m_flags[role] = false;
            m_begin[role].Bind(this, role, true);
            m_end[role].Bind(this, role, false);
        }
    }
    TMergedCapture(const TMergedCapture&) = delete;
    TMergedCapture& operator=(const TMergedCapture&) = delete;

    bool IsCapturing() const
    {
        for (bool flag : m_flags)
            if (flag)
                return true;
        return false;
    }
    Core::IEventProvider& GetBeginCaptureEventProvider() const { return m_beginProvider; }
    Core::IEventProvider& GetEndCaptureEventProvider() const { return m_endProvider; }

    void Begin(int role)
    {
        const bool was = IsCapturing();
        m_flags[role] = true;
        if (!was)
            m_beginProvider.Notify();
    }
    void End(int role)
    {
        const bool was = IsCapturing();
        m_flags[role] = false;
        if (was && !IsCapturing())
            m_endProvider.Notify();
    }

    // Listens to the capture events of the source of a role (null: nothing).
    void Attach(int role, const Core::IConstCapture* source)
    {
        if (!source)
            return;
        source->GetBeginCaptureEventProvider().AddListener(m_begin[role]);
        source->GetEndCaptureEventProvider().AddListener(m_end[role]);
    }
    void Detach(int role, const Core::IConstCapture* source)
    {
        if (!source)
            return;
        source->GetBeginCaptureEventProvider().RemoveListener(&m_begin[role]);
        source->GetEndCaptureEventProvider().RemoveListener(&m_end[role]);
        if (m_flags[role])
            End(role);
    }

private:
    class CRoleListener : public Core::ICommand {
    public:
        void Bind(TMergedCapture* owner, int role, bool begin)
        {
            m_owner = owner;
            m_role = role;
            m_isBegin = begin;
        }
        void Execute() override
        {
            if (m_isBegin)
                m_owner->Begin(m_role);
            else
                m_owner->End(m_role);
        }

    private:
        TMergedCapture* m_owner = nullptr;
        int m_role = 0;
        bool m_isBegin = true;
    };

    bool m_flags[Roles];
    CRoleListener m_begin[Roles];
    CRoleListener m_end[Roles];
    mutable Core::CEventProvider m_beginProvider;
    mutable Core::CEventProvider m_endProvider;
};

// The common part of a read-only parameter computed from sources: its descriptor, its
// value-changed event (fired by any source's value change) and the merged capture of its sources.
template <int Roles>
class TDerivedParam : public virtual TIConstCaptureObjectWrapper<double, Objects::IConstParamInfo> {
public:
    TDerivedParam() : m_sourceChanged(static_cast<Core::INotify*>(&m_valueChanged), &Core::INotify::Notify) {}
    TDerivedParam(const TDerivedParam&) = delete;
    TDerivedParam& operator=(const TDerivedParam&) = delete;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture.GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture.GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture.IsCapturing(); }
    const Objects::IConstParamInfo& GetInfo() const override { return m_info; }
    const Objects::IConstParamInfo& GetInfo() override { return m_info; }

protected:
    template <class TSource>
    void AttachSource(int role, const TSource* source)
    {
        if (!source)
            return;
        source->GetValueChangedEventProvider().AddListener(m_sourceChanged);
        m_capture.Attach(role, source);
    }
    template <class TSource>
    void DetachSource(int role, const TSource* source)
    {
        if (!source)
            return;
        source->GetValueChangedEventProvider().RemoveListener(&m_sourceChanged);
        m_capture.Detach(role, source);
    }

    Objects::CParamInfo m_info;

private:
    mutable Core::CEventProvider m_valueChanged;
    TMergedCapture<Roles> m_capture;
    Core::TCommand<Core::INotify> m_sourceChanged;
};

} // namespace Corvel::DataModel
