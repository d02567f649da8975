#pragma once

// Actions: commands that users and scripts trigger, with an enabled flag, a running state that
// others can watch while the command executes, and a descriptor that may carry a graphic.

#include "core/events/Connect.h"
#include "core/events/Enable.h"
#include "core/objects/Ownership.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::Graphics {
class I2DGraphics;
} // namespace Corvel::Graphics

namespace Corvel::DataModel::Objects {

// Descriptors hold graphics without knowing the graphics module, which sits above the data model:
// that module installs how an owned graphic is deleted (one static registration) before any
// graphic exists. Only graphics code makes graphics, so an owned graphic with nothing installed
// is a fault, reported in debug builds.
using GraphicsDestroyer = void (*)(const Graphics::I2DGraphics* graphics);
void InstallGraphicsDestroyer(GraphicsDestroyer destroyer);
GraphicsDestroyer GetGraphicsDestroyer();

class IConstActionInfo : public virtual IConstObjectInfo {
public:
    virtual const Graphics::I2DGraphics* GetGraphics() const = 0;
};

class IActionInfo : public virtual IConstActionInfo, public virtual IObjectInfo {
public:
    virtual void SetGraphics(const Graphics::I2DGraphics* graphics, bool owned) = 0;
};

class CActionInfo : public CObjectInfo, public virtual IActionInfo {
public:
    explicit CActionInfo(const char* name = nullptr, const char* comment = nullptr,
                         const Graphics::I2DGraphics* graphics = nullptr, bool owned = false);
    CActionInfo(const CActionInfo&) = delete;
    CActionInfo& operator=(const CActionInfo&) = delete;
    ~CActionInfo() override;

    const Graphics::I2DGraphics* GetGraphics() const override { return m_graphics; }
    // Replaces the graphic (an owned, different one is deleted); does not notify.
    void SetGraphics(const Graphics::I2DGraphics* graphics, bool owned) override;

private:
    void ReleaseGraphics();

    const Graphics::I2DGraphics* m_graphics = nullptr;
    bool m_owned = false;
};

class IConstAction : public virtual Core::IConstEnable, public virtual Core::ICommand {
public:
    virtual bool IsRunning() const = 0;
    virtual Core::IEventProvider& GetRunningChangedEventProvider() const = 0;
    virtual const IConstActionInfo& GetInfo() const = 0;
};

class IAction : public virtual IConstAction, public virtual Core::IEnable {
};

class IConstActionWrapper : public virtual IAction, public virtual Core::IDisconnect {
};

class CAction : public virtual IConstActionWrapper {
public:
    explicit CAction(Core::ICommand* command = nullptr, bool owned = false);
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;
    ~CAction() override = default;

    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;

    bool IsRunning() const override { return m_running != 0; }
    Core::IEventProvider& GetRunningChangedEventProvider() const override { return m_runningChanged; }
    const IConstActionInfo& GetInfo() const override { return m_info; }
    // The descriptor's write side, for the action's owner.
    CActionInfo& GetActionInfo() { return m_info; }

    // Nests: only the outermost run notifies the start and the end.
    void Execute() override;
    void Disconnect() override;
    void SetCommand(Core::ICommand* command, bool owned);

private:
    CActionInfo m_info;
    Core::TOwnership<Core::ICommand> m_command;
    mutable Core::CEventProvider m_enabledChanged;
    mutable Core::CEventProvider m_runningChanged;
    bool m_enabled = true;
    int m_running = 0;
};

} // namespace Corvel::DataModel::Objects

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstActionName, Corvel::Guids::kIConstAction,
                         Corvel::DataModel::Objects::IConstAction);
