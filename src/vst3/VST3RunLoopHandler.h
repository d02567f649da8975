#pragma once

// What a host's run loop calls for one of our descriptors or timers. The host holds references of
// its own and may call once more after unregistering (its loop iteration was under way), so the
// owner disables the handler before it lets it go.

#include "vst3/VST3Exceptions.h"
#include "vst3/interfaces/IPlugView.h"

namespace CorvelExt::VST3Plugin {

template <class Owner>
class TVST3RunLoopHandler final : public VST3Interfaces::Linux::IEventHandler,
                                  public VST3Interfaces::Linux::ITimerHandler {
public:
    // Runs on the host's UI thread for every call of the run loop while enabled.
    using CServe = void (*)(Owner& owner, TVST3RunLoopHandler& caller);

    TVST3RunLoopHandler(Owner& owner, CServe serve) : m_owner(&owner), m_serve(serve) {}

    VST3Interfaces::tresult CORVEL_VST3_API queryInterface(const VST3Interfaces::TUID iid, void** obj) override
    {
        using namespace VST3Interfaces;
        if (obj == nullptr)
            return kInvalidArgument;
        if (AnswerInterface<Linux::IEventHandler>(this, iid, obj) || AnswerInterface<Linux::ITimerHandler>(this, iid, obj))
            return kResultOk;
        if (IsSameTUID(iid, FUnknown::iid)) {
            *obj = static_cast<Linux::IEventHandler*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    VST3Interfaces::uint32 CORVEL_VST3_API addRef() override { return m_refCount.AddRef(); }
    VST3Interfaces::uint32 CORVEL_VST3_API release() override
    {
        const VST3Interfaces::uint32 count = m_refCount.Release();
        if (count == 0)
            delete this;
        return count;
    }

    void CORVEL_VST3_API onFDIsSet(VST3Interfaces::Linux::FileDescriptor) override { Run(); }
    void CORVEL_VST3_API onTimer() override { Run(); }

    void Disable() { m_owner = nullptr; }
    bool IsEnabled() const { return m_owner != nullptr; }

private:
    void Run() noexcept
    {
        // Serving may take this handler off the run loop and its owner may let it go: a host
        // need not hold a reference while it calls.
        addRef();
        // Nothing goes back into the host's loop (out of memory, mostly): told, and the next call
        // serves again.
        try {
            if (m_owner != nullptr)
                m_serve(*m_owner, *this);
        } catch (...) {
            ReportEntryException("IRunLoop: a callback of the plug-in's");
        }
        release();
    }

    VST3Interfaces::CRefCount m_refCount;
    Owner* m_owner;
    CServe m_serve;
};

} // namespace CorvelExt::VST3Plugin
