/*
 * Implements an action that runs a command while reporting its running state, and a descriptor
 * that may own a graphic. Owned graphics are destroyed through one function installed for the
 * whole process, which ReleaseGraphics looks up at the moment of release.
 */
#include "datamodel/objects/Action.h"

#include "core/diagnostics/Check.h"

#include <atomic>

namespace Corvel::DataModel::Objects {

namespace {

// The release store pairs with the acquire load, so a thread that reads the function also sees
// what was written before its installation.
std::atomic<GraphicsDestroyer> s_graphicsDestroyer{nullptr};

} // namespace

void InstallGraphicsDestroyer(GraphicsDestroyer destroyer)
{
    s_graphicsDestroyer.store(destroyer, std::memory_order_release);
}

GraphicsDestroyer GetGraphicsDestroyer()
{
    return s_graphicsDestroyer.load(std::memory_order_acquire);
}

CActionInfo::CActionInfo(const char* name, const char* comment, const Graphics::I2DGraphics* graphics, bool owned)
    : CObjectInfo(name, comment, nullptr), m_graphics(graphics), m_owned(owned)
{
}

CActionInfo::~CActionInfo()
{
    ReleaseGraphics();
}

void CActionInfo::ReleaseGraphics()
{
    const Graphics::I2DGraphics* graphics = m_graphics;
    // Cleared before destruction, so a repeated call finds null and cannot destroy the graphic
    // twice.
    m_graphics = nullptr;
    if (!m_owned || !graphics)
        return;
    const GraphicsDestroyer destroy = GetGraphicsDestroyer();
    CORVEL_CHECK_OR_RETURN(destroy != nullptr);
    destroy(graphics);
}

void CActionInfo::SetGraphics(const Graphics::I2DGraphics* graphics, bool owned)
{
    // Passing the same graphic again changes only its ownership; releasing it here would leave
    // m_graphics pointing to a destroyed object.
    if (graphics != m_graphics)
        ReleaseGraphics();
    m_graphics = graphics;
    m_owned = owned;
}

CAction::CAction(Core::ICommand* command, bool owned) : m_command(command, owned ? 1 : 0) {}

void CAction::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_enabledChanged.Notify();
}

void CAction::Execute()
{
    Core::ICommand* command = m_command.Get();
    if (!m_enabled || !command)
        return;
    // Counts nested runs: if the command executes this action again, the count goes 1, 2, 1, 0,
    // and listeners hear only of the first start and the last end.
    if (m_running++ == 0)
        m_runningChanged.Notify();
    command->Execute();
    if (--m_running == 0)
        m_runningChanged.Notify();
}

void CAction::Disconnect()
{
    m_command.Reset();
    m_command.Set(nullptr, 0);
}

void CAction::SetCommand(Core::ICommand* command, bool owned)
{
    m_command.Set(command, owned ? 1 : 0);
}

} // namespace Corvel::DataModel::Objects
