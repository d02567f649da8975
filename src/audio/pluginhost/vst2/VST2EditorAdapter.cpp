/*
 * Drives a plug-in's editor through its dispatcher: opening, idling and closing it, and turning
 * its rectangle into a size. A non-null m_parent marks the editor as open, and size changes all
 * pass through ChangeSize, which notifies listeners.
 */
#include "audio/pluginhost/vst2/VST2EditorAdapter.h"

namespace Corvel::Audio::VSTHost {

using namespace CorvelExt::VST2Interface;

CVST2EditorAdapter::CVST2EditorAdapter(AEffect* effect) : m_effect(effect) {}

CVST2EditorAdapter::~CVST2EditorAdapter()
{
    Close();
}

intptr CVST2EditorAdapter::Dispatch(int32 opcode, void* ptr)
{
    return m_effect->dispatcher(m_effect, opcode, 0, 0, ptr, 0.0f);
}

bool CVST2EditorAdapter::Open(Plugin::IPluginGUI::WindowHandle parent)
{
    // Runs before the check, so a call with a null parent still closes the earlier editor.
    Close();
    if (!m_effect || !parent)
        return false;
    UpdateSizeFromRectangle();
    m_parent = parent;
    // Many plug-ins answer 0 even when their editor opened, so the answer proves nothing.
    Dispatch(effEditOpen, parent);
    // Some plug-ins know their size only once the editor exists.
    UpdateSizeFromRectangle();
    return true;
}

void CVST2EditorAdapter::Close()
{
    if (m_parent && m_effect)
        Dispatch(effEditClose);
    m_parent = nullptr;
    ChangeSize(Core::C2DSize());
}

void CVST2EditorAdapter::Detach()
{
    // Must precede clearing m_effect, or effEditClose would not be sent.
    Close();
    m_effect = nullptr;
}

void CVST2EditorAdapter::Idle()
{
    if (!m_effect || !m_parent)
        return;
    Dispatch(effIdle);
    Dispatch(effEditIdle);
    if (m_pollSize.load(std::memory_order_relaxed))
        UpdateSizeFromRectangle();
}

void CVST2EditorAdapter::SetSize(int width, int height)
{
    if (width >= 0 && height >= 0)
        ChangeSize(Core::C2DSize(width, height));
}

// Callers check m_effect first. Edges 10 and 410 give width 400; if the pointer stays null, the
// old size remains.
void CVST2EditorAdapter::UpdateSizeFromRectangle()
{
    ERect* rectangle = nullptr;
    Dispatch(effEditGetRect, &rectangle);
    if (!rectangle)
        return;
    const int width = rectangle->right - rectangle->left;
    const int height = rectangle->bottom - rectangle->top;
    SetSize(width, height);
}

void CVST2EditorAdapter::ChangeSize(const Core::C2DSize& size)
{
    if (size == m_size)
        return;
    // Stored before notifying, so a listener calling GetSize reads the new size.
    m_size = size;
    m_sizeChanged.Notify();
}

} // namespace Corvel::Audio::VSTHost
