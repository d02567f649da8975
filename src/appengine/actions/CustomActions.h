#pragma once

// Custom action types that hosts register with a skin model factory by name, and what a host may
// customise on a factory before it parses.

#include "core/events/Command.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "core/objects/TypedObjectLookup.h"

namespace Corvel::AppEngine {

// Execute runs the action.
class ICustomAction : public virtual Core::ICommand {
public:
    // Returns the previous log.
    virtual Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) = 0;
    virtual bool Connect(IAppModelConnect& model) = 0;
    virtual void Disconnect() = 0;
};

class ICustomActionFactory {
public:
    // The log of the actions it makes; returns the previous one.
    virtual Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) = 0;
    // A new action for the caller, or null.
    virtual ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const = 0;
    virtual ~ICustomActionFactory() = default;
};

class ICustomAppModel {
public:
    virtual bool RegisterCustomActionFactory(const char* name, ICustomActionFactory* factory, bool owned) = 0;
    virtual void SetDefine(const char* name, const char* value) = 0;
    virtual ~ICustomAppModel() = default;
};

} // namespace Corvel::AppEngine
