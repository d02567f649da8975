/*
 * Serves as the host's side of an editor view: it hands out the run loop through queryInterface
 * and passes resize requests to the host's handler and back to the view. It keeps a reference to
 * the loop from construction to destruction.
 */
#include "vst3host/EditorFrame.h"

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

CPlugFrame::CPlugFrame(CRunLoop* runLoop) : m_runLoop(runLoop)
{
    if (m_runLoop)
        m_runLoop->addRef();
}

CPlugFrame::~CPlugFrame()
{
    if (m_runLoop)
        m_runLoop->release();
}

tresult CPlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IsSameTUID(iid, IPlugFrame::iid) || IsSameTUID(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (m_runLoop && IsSameTUID(iid, Linux::IRunLoop::iid)) {
        // The loop is a separate object, so the caller's reference is counted on it and not on the
        // frame.
        m_runLoop->addRef();
        *obj = static_cast<Linux::IRunLoop*>(m_runLoop);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPlugFrame::release()
{
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    // The count is a local copy because the member is gone after the delete.
    return count;
}

tresult CPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    ++m_resizes;
    m_lastSize = *newSize;
    if (m_onResize)
        m_onResize(*newSize);
    return view->onSize(newSize);
}

} // namespace Corvel::Tools::VST3Host
