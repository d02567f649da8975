#pragma once

// The gesture of a binding that edits a capture object (a parameter, a string): the binding's own
// begin event comes first and its end event last, around the edited object's own gesture. A
// gesture in progress moves with the binding to another object, ended on the old one and begun on
// the new one, so that no object stays captured for good.

#include "core/events/Events.h"

namespace Corvel::DataModel::Controls {

class CControlGesture {
public:
    bool IsCapturing() const { return m_capturing; }
    Core::IEventProvider& GetBeginEventProvider() const { return m_begin; }
    Core::IEventProvider& GetEndEventProvider() const { return m_end; }

    // edited is read after the own begin event: a listener may connect the binding elsewhere.
    template <class TEdited>
    void Begin(TEdited* const& edited)
    {
        if (m_capturing)
            return;
        m_capturing = true;
        m_begin.Notify();
        if (edited != nullptr)
            edited->BeginCapture();
    }

    template <class TEdited>
    void End(TEdited* const& edited)
    {
        if (!m_capturing)
            return;
        m_capturing = false;
        if (edited != nullptr)
            edited->EndCapture();
        m_end.Notify();
    }

    // Around connecting the binding to another object: Leave the old one, then Join the new one.
    template <class TEdited>
    void Leave(TEdited* edited) const
    {
        if (m_capturing && edited != nullptr)
            edited->EndCapture();
    }
    template <class TEdited>
    void Join(TEdited* edited) const
    {
        if (m_capturing && edited != nullptr)
            edited->BeginCapture();
    }

private:
    bool m_capturing = false;
    mutable Core::CEventProvider m_begin;
    mutable Core::CEventProvider m_end;
};

} // namespace Corvel::DataModel::Controls
