#pragma once

// What the GUI actions of a skin share: the message log of actions and factories, the reading of
// root folders, the typed lookups of Connect and the captured write of a number.

#include "appengine/actions/CustomActions.h"
#include "core/text/CharString.h"
#include "core/files/RootPaths.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"

#include <string>

namespace Corvel::AppEngine {

class CBaseCustomActionFactory : public ICustomActionFactory {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;

protected:
    Core::IMessageLog* GetLog() const { return m_log; }

private:
    Core::IMessageLog* m_log = nullptr;
};

class CBaseCustomAction : public ICustomAction {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;

protected:
    Core::IMessageLog* GetLog() const { return m_log; }
    // The object of a non-empty identifier as I, or null; a missing or wrong object is logged
    // with the lookup word. An empty identifier is never looked up.
    template <class I>
    I* Lookup(IAppModelConnect& model, const std::string& id, const char* word) const
    {
        return id.empty() ? nullptr : GetTypedObject<I>(model, id.c_str(), m_log, word);
    }
    // The plain object of a non-empty identifier; a missing one is logged.
    Runtime::IDynamicObject* LookupObject(IAppModelConnect& model, const std::string& id) const;

private:
    Core::IMessageLog* m_log = nullptr;
};

// A factory whose action is built from the attributes alone.
template <class Action>
class TCustomActionFactory : public CBaseCustomActionFactory {
public:
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override
    {
        return new Action(attributes);
    }
};

namespace GUIActions {

// The attribute's text, "" when absent.
std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name);
// The attribute's text normalised as a path, "" when absent.
std::string PathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name);
// "root_path": normalised, split at ';', empty entries dropped.
void ReadRootPaths(const Containers::IConstNamedAttributes& attributes, System::CRootPaths& roots);
// The attribute, "*" when absent.
std::string FileTypesAttribute(const Containers::IConstNamedAttributes& attributes);
// The first ';'-separated pattern with every "*." removed: "*.preset" gives "preset".
std::string DefaultExtension(const std::string& fileTypes);
// A number written as one gesture, so that it is recorded like a user's change.
void CapturedWrite(DataModel::Objects::ICaptureParam* param, double value);
// The value of a read-only number truncated to an integer; fallback without one.
int IntValue(const DataModel::Objects::IConstCaptureParam* param, int fallback);
// The string's value, "" for none.
std::string StringValue(const DataModel::Objects::IConstCaptureString* string);

} // namespace GUIActions

} // namespace Corvel::AppEngine
