#pragma once

// What a Linux host gives a plug-in's editor: a run loop (the hosting module's loop of its own)
// and the frame around the view, which answers the run loop and follows the view's requests to
// resize.

#include "audio/pluginhost/vst3/VST3HostRunLoop.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/RefCounted.h"

#include <functional>

namespace Corvel::Tools::VST3Host {

using CRunLoop = Audio::VST3Host::CHostRunLoop;

class CPlugFrame : public CorvelExt::VST3Interfaces::IPlugFrame {
public:
    static CPlugFrame* Create(CRunLoop* runLoop) { return new CPlugFrame(runLoop); }

    CorvelExt::VST3Interfaces::tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override;

    // Takes the size and tells the view, as a host's window does once it has resized.
    CorvelExt::VST3Interfaces::tresult resizeView(CorvelExt::VST3Interfaces::IPlugView* view,
                                                  CorvelExt::VST3Interfaces::ViewRect* newSize) override;

    // Called with each size asked for, before the view hears it (the host's window follows).
    void SetResizeHandler(std::function<void(const CorvelExt::VST3Interfaces::ViewRect&)> handler) { m_onResize = std::move(handler); }
    int GetResizeCount() const { return m_resizes; }
    const CorvelExt::VST3Interfaces::ViewRect& GetLastSize() const { return m_lastSize; }

private:
    explicit CPlugFrame(CRunLoop* runLoop);
    virtual ~CPlugFrame();

    CorvelExt::VST3Interfaces::CRefCount m_refCount;
    CRunLoop* m_runLoop; // one reference
    int m_resizes = 0;
    CorvelExt::VST3Interfaces::ViewRect m_lastSize{0, 0, 0, 0};
    std::function<void(const CorvelExt::VST3Interfaces::ViewRect&)> m_onResize;
};

} // namespace Corvel::Tools::VST3Host
