#pragma once

// String bindings: a widget sees a connected string object as a string object of its own (its
// text and descriptor, with its own capture state); the control form writes to the connected
// object and brackets the user's edits. GUI thread only; the string is never owned.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/bindings/ControlGesture.h"

namespace Corvel::DataModel::Controls {

using Objects::IConstCaptureString;
using Objects::ICaptureString;

class CBaseStringViewer : public virtual IConstCaptureString {
public:
    explicit CBaseStringViewer(IConstCaptureString* string = nullptr);
    ~CBaseStringViewer() override;
    CBaseStringViewer(const CBaseStringViewer&) = delete;
    CBaseStringViewer& operator=(const CBaseStringViewer&) = delete;

    // Notifies the value change only when the new string's text differs from the old one's.
    void SetString(IConstCaptureString* string);
    IConstCaptureString* GetString() const { return m_string; }

    // Null while unconnected.
    const char* GetValue() const override { return m_string != nullptr ? m_string->GetValue() : nullptr; }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_ownGesture.GetBeginEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_ownGesture.GetEndEventProvider(); }
    bool IsCapturing() const override { return m_ownGesture.IsCapturing(); }
    // An empty descriptor while unconnected.
    const Objects::IConstStringInfo& GetInfo() const override { return m_string != nullptr ? m_string->GetInfo() : m_emptyInfo; }
    const Objects::IConstStringInfo& GetInfo() override { return m_string != nullptr ? m_string->GetInfo() : m_emptyInfo; }

protected:
    CControlGesture& GetOwnGesture() { return m_ownGesture; }

private:
    void OnValueChanged() { m_valueChanged.Notify(); }

    CControlGesture m_ownGesture;
    mutable Core::CEventProvider m_valueChanged;
    IConstCaptureString* m_string = nullptr;
    Core::TCommand<CBaseStringViewer> m_valueListener;
    Objects::CStringInfo m_emptyInfo;
};

class CStringViewer : public CBaseStringViewer,
                      public virtual Core::TIConnect<IConstCaptureString>,
                      public virtual Core::IDisconnect {
public:
    explicit CStringViewer(IConstCaptureString* string = nullptr) : CBaseStringViewer(string) {}
    void Connect(IConstCaptureString* string) override { SetString(string); }
    void Disconnect() override { SetString(nullptr); }
};

class CStringControl : public CBaseStringViewer,
                       public virtual ICaptureString,
                       public virtual Core::TIConnect<ICaptureString>,
                       public virtual Core::IDisconnect {
public:
    explicit CStringControl(ICaptureString* string = nullptr);
    ~CStringControl() override;

    // Nothing while unconnected.
    void SetValue(const char* text) override;
    // Own event first on begin, last on end, around the string's own gesture.
    void BeginCapture() override;
    void EndCapture() override;
    // A gesture in progress ends on the old string and goes on on the new one.
    void Connect(ICaptureString* string) override;
    void Disconnect() override { Connect(nullptr); }
    ICaptureString* GetEditedString() const { return m_edited; }

private:
    ICaptureString* m_edited = nullptr;
};

} // namespace Corvel::DataModel::Controls
