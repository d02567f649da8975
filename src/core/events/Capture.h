#pragma once

// Capture: the span of a user gesture on a value (BeginCapture when the user grabs a control,
// EndCapture when he lets go), so that observers can treat the changes between as one edit.

#include "core/text/CharString.h"
#include "core/events/Events.h"
#include "core/events/Values.h"

namespace Corvel::Core {

class IConstCapture {
public:
    virtual IEventProvider& GetBeginCaptureEventProvider() const = 0;
    virtual IEventProvider& GetEndCaptureEventProvider() const = 0;
    virtual bool IsCapturing() const = 0;
    virtual ~IConstCapture() = default;
};

class ICapture : public virtual IConstCapture {
public:
    virtual void BeginCapture() = 0;
    virtual void EndCapture() = 0;
};

// A value with its capture state; no operations of their own.
template <class T>
class TIConstCaptureValue : public virtual TIConstValue<T>, public virtual IConstCapture {
};

template <class T>
class TICaptureValue : public virtual TIConstCaptureValue<T>,
                       public virtual TIValue<T>,
                       public virtual ICapture {
};

// The reusable capture state. Unbalanced calls are absorbed: a second begin, or an end while
// idle, notifies nothing. Listeners of the begin event already see IsCapturing true, those of
// the end event false.
class CCapture : public virtual ICapture {
public:
    CCapture() = default;

    IEventProvider& GetBeginCaptureEventProvider() const override { return m_begin; }
    IEventProvider& GetEndCaptureEventProvider() const override { return m_end; }
    bool IsCapturing() const override { return m_capturing; }
    void BeginCapture() override;
    void EndCapture() override;

private:
    mutable CEventProvider m_begin;
    mutable CEventProvider m_end;
    bool m_capturing = false;
};

} // namespace Corvel::Core

namespace Corvel::DataModel {

// An observable, capturable text. SetValue notifies on every call, also with the same text.
class CCaptureText : public virtual Core::TICaptureValue<const char*> {
public:
    // A null text gives "".
    explicit CCaptureText(const char* text = "");

    // Never null; valid until the next SetValue.
    const char* GetValue() const override { return m_text.GetString(); }
    void SetValue(const char* text) override;
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override;
    Core::IEventProvider& GetEndCaptureEventProvider() const override;
    bool IsCapturing() const override;
    void BeginCapture() override;
    void EndCapture() override;

private:
    Core::CCharString m_text;
    mutable Core::CEventProvider m_valueChanged;
    Core::CCapture m_capture;
};

} // namespace Corvel::DataModel
