// The parse handlers of the behaviour elements: actions (script, custom types, built-in
// functions), triggers and timers.
#include "appengine/factory/SkinModelFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/ConnectCommands.h"
#include "appengine/factory/FormulaBindings.h"
#include "appengine/actions/ModelActions.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/values/ParametrizedCaptureObject.h"
#include "math/FormulaBuilder.h"

#include <memory>
#include <string>
#include <string_view>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CAction;

namespace {

// Shared by OnAction, which fails when there is no engine, and OnActionTrigger, which logs this
// and goes on without a script action.
constexpr char kNoScriptEngine[] = "no script engine available, cannot use script actions.";

} // namespace

// The handlers return whether their element could be built. They create objects at once and hand
// them to m_model, but links to objects named by id are queued through AddConnectCommand, so a
// handler does not itself look up the object it names.
void CSkinModelFactory::RegisterActionHandlers()
{
    CSkinParser& p = m_parser;
    p.RegisterElementStartHandler("ACTION", this, &CSkinModelFactory::OnAction);
    p.RegisterElementStartHandler("FUNCTION_INVOKE_ACTION", this, &CSkinModelFactory::OnFunctionInvokeAction);
    p.RegisterElementStartHandler("ACTION_TRIGGER", this, &CSkinModelFactory::OnActionTrigger);
    p.RegisterElementStartHandler("TIMER", this, &CSkinModelFactory::OnTimer);
}

// Type "Script" is built here, and other types go to the custom factory found by name. A script
// action whose id nothing requires is skipped and still counts as success.
bool CSkinModelFactory::OnAction(const IConstNamedAttributes& attributes)
{
    const char* type = attributes.GetAttribute("type");
    const char* id = attributes.GetAttribute("id");
    if (IsAttributeEqual(attributes, "type", "Script")) {
        IAppScriptEngine* engine = GetScriptEngine();
        if (!engine) {
            Log(Core::IMessageLog::kError, kNoScriptEngine);
            return false;
        }
        if (Core::IsStringEmpty(id)) {
            Log(Core::IMessageLog::kError, "cannot create script action, id field is empty");
            return false;
        }
        // Comes before the IsRequired test, so the 'requires' attribute is handled even for an
        // action that is then skipped.
        AddScriptRequires(attributes.GetAttribute("requires"));
        if (!IsRequired(id))
            return true;
        Core::ICommand* command = CreateScriptCommand(*engine, attributes, "script", id, std::string("script of action ") + id);
        auto* action = new CAction(command, command != nullptr);
        // The calls stand to the left of '&& result' so that each runs even after an earlier one
        // failed. With the operands swapped, && would cut the chain short and the action would not
        // reach the model.
        bool result = ApplyEnabledAttribute(*action, attributes, nullptr);
        result = ApplyObjectInfoAttributes(action->GetActionInfo(), attributes, nullptr) && result;
        result = m_model.AddObject(id, static_cast<DataModel::Objects::IConstActionWrapper*>(action), m_requiredObjects, 1) &&
                 result;
        ApplyPersistenceAttributes(id, attributes);
        return result;
    }

    CNamedCustomActionFactory* entry = FindCustomActionFactory(type);
    bool result = false;
    if (entry)
        result = CreateCustomAction(*entry, attributes);
    // Persistence is applied to a non-empty id whether or not the action was created, and before
    // an unknown type is reported.
    if (!Core::IsStringEmpty(id))
        ApplyPersistenceAttributes(id, attributes);
    if (!entry)
        Log(Core::IMessageLog::kError, UnknownActionTypeMessage(type).c_str());
    return result;
}

// Works in two stages: the factory first builds the action from the attributes, then the id
// decides whether it is kept. A missing factory and a factory that returns null both give false
// without a message from here.
bool CSkinModelFactory::CreateCustomAction(CNamedCustomActionFactory& entry, const IConstNamedAttributes& attributes)
{
    const ICustomActionFactory* factory = entry.GetFactory();
    // The unique_ptr deletes the action on the early returns below, both for an empty id and for
    // an id that nothing requires.
    std::unique_ptr<ICustomAction> action(factory ? factory->CreateAction(attributes) : nullptr);
    if (!action)
        return false;
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError,
            (std::string("Cannot create action of type ") + entry.GetString() + ": id field is empty.").c_str());
        return false;
    }
    if (!IsRequired(id))
        return true;
    // release() ends the unique_ptr's ownership, so from here the action is reached through the
    // wrapper.
    auto* wrapper = new CCustomActionWrapper(action.release());
    AddConnectCommand(new CCustomActionConnect(*this, wrapper->GetCustomAction()));
    bool result = ApplyEnabledAttribute(*wrapper, attributes, nullptr);
    result = ApplyObjectInfoAttributes(wrapper->GetActionInfo(), attributes, nullptr) && result;
    return m_model.AddObject(id, static_cast<DataModel::Objects::IConstActionWrapper*>(wrapper), m_requiredObjects, 1) &&
           result;
}

// The id is tested with IsRequired before the other attributes, so an action that nothing requires
// returns true even if its function or argument is wrong.
bool CSkinModelFactory::OnFunctionInvokeAction(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create action, id field is empty.");
        return false;
    }
    if (!IsRequired(id))
        return true;
    const char* function = attributes.GetAttribute("function");
    if (Core::IsStringEmpty(function)) {
        Log(Core::IMessageLog::kError, "Cannot create action, 'function' field is empty.");
        return false;
    }
    // The comparison is exact and case-sensitive: "openurl" is rejected as unknown.
    if (std::string_view(function) != "OpenUrl") {
        Log(Core::IMessageLog::kError, (std::string(function) + ": unkown function").c_str());
        return false;
    }
    const char* url = attributes.GetAttribute("arg_url");
    if (!url) {
        Log(Core::IMessageLog::kError, "Cannot create action, 'arg_url' field is empty.");
        return false;
    }
    auto* command = new COpenUrlCommand();
    m_model.AddDisconnectable(command, 0);
    const std::string_view text(url);
    // A value in single quotes is a literal: 'abc' has 5 characters, and substr(1, 3) gives abc.
    // The size test keeps a lone quote out, which is both front and back and would make size() - 2
    // wrap around. Two quotes alone give an empty string.
    if (text.size() > 1 && text.front() == '\'' && text.back() == '\'') {
        auto* constant = new DataModel::Objects::CCaptureString(std::string(text.substr(1, text.size() - 2)).c_str());
        AddOwnedObject(&m_model, constant);
        command->Connect(*constant);
    } else {
        using Command = TConnectByRefCommand<COpenUrlCommand, DataModel::Objects::IConstCaptureString>;
        // Without quotes the value is taken as the id of a capture string object, and the command
        // is connected to it later.
        AddConnectCommand(new Command(*m_objects, command, &COpenUrlCommand::Connect, url));
    }
    auto* action = new CAction(command, true);
    return m_model.AddObject(id, static_cast<DataModel::Objects::IConstAction*>(action), m_requiredObjects, 1);
}

// Needs something to run (action_id or script) and something to wait for (event_id or event_ids).
// One trigger is made for each listed event, and they share the same script action and condition.
bool CSkinModelFactory::OnActionTrigger(const IConstNamedAttributes& attributes)
{
    const char* actionId = attributes.GetAttribute("action_id");
    const char* script = attributes.GetAttribute("script");
    const char* eventId = attributes.GetAttribute("event_id");
    const char* eventIds = attributes.GetAttribute("event_ids");
    if (Core::IsStringEmpty(actionId) && Core::IsStringEmpty(script)) {
        Log(Core::IMessageLog::kError, "Cannot create action trigger: empty 'action_id' and 'script' attributes.");
        return false;
    }
    if (Core::IsStringEmpty(eventId) && Core::IsStringEmpty(eventIds)) {
        Log(Core::IMessageLog::kError, "Cannot create action trigger: 'event_id' field is empty.");
        return false;
    }
    bool result = true;

    CAction* scriptAction = nullptr;
    if (script) {
        if (IAppScriptEngine* engine = GetScriptEngine()) {
            AddScriptRequires(attributes.GetAttribute("requires"));
            // There is no id to name the script by, so the label uses an event instead. The check
            // above guarantees that event_ids is not null when event_id is empty, so the string
            // addition gets a valid pointer.
            Core::ICommand* command = CreateScriptCommand(
                *engine, attributes, "script", nullptr,
                std::string("script of the trigger of ") + (Core::IsStringEmpty(eventId) ? eventIds : eventId));
            scriptAction = new CAction(command, command != nullptr);
            m_model.AddDisconnectable(scriptAction, 1);
        } else {
            Log(Core::IMessageLog::kError, kNoScriptEngine);
        }
    }

    // Stays null without a condition_formula. A formula that cannot be built is logged and makes
    // the result false, yet the loop below still creates the triggers, with a null condition.
    const CActionTrigger::Condition* condition = nullptr;
    if (const char* formulaText = attributes.GetAttribute("condition_formula")) {
        ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
        std::unique_ptr<DataModel::Objects::CParametrizedCaptureParam::Formula> formula(builder.BuildParametrized(formulaText));
        if (!formula) {
            Log(Core::IMessageLog::kError, "Cannot create action trigger, invalid condition formula.");
            result = false;
        } else {
            auto* object = new DataModel::Objects::CParametrizedCaptureParam(formula.release());
            // The parameters named in the formula are bound through this queue, not at this point.
            Detail::QueueFormulaBindings(*this, object);
            m_model.AddDisconnectable(object, 1);
            condition = object;
        }
    }

    const bool async = IsAttributeTrue(attributes, "async");
    // event_ids wins when both attributes are set; event_id is used as the list only when
    // event_ids is missing or empty.
    for (const std::string& piece : SplitListKeepingEmpty(Core::IsStringEmpty(eventIds) ? Core::OrEmpty(eventId) : eventIds)) {
        auto* trigger = new CActionTrigger(m_model.GetThreadInvoker(), m_guiCapture);
        m_model.AddPausableObject(trigger, 1);
        trigger->SetAsync(async);
        trigger->SetCondition(condition);
        // The script action already exists, so it is set directly and action_id is not used. An
        // action given by id has to wait for its connect command.
        if (scriptAction) {
            trigger->SetAction(scriptAction);
        } else {
            using Command = TConnectCommand<CActionTrigger, DataModel::Objects::IConstAction>;
            AddConnectCommand(new Command(*m_objects, trigger, &CActionTrigger::SetAction, Core::OrEmpty(actionId)));
        }
        using Command = TConnectCommand<CActionTrigger, Core::IEventProvider>;
        AddConnectCommand(new Command(*m_objects, trigger, &CActionTrigger::SetEventProvider, piece.c_str()));
    }
    return result;
}

// Unlike the actions, a timer is created without asking IsRequired, so one that nothing refers to
// exists too.
bool CSkinModelFactory::OnTimer(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create timer, id field is empty.");
        return false;
    }
    auto* timer = new CAppEngineTimer(m_model.GetTimerProvider());
    // Owned first, so that the timer goes with the model whatever fails below.
    AddOwnedObject(&m_model, timer);
    bool result = ApplyEnabledAttribute(*timer, attributes, nullptr);
    result = ApplyRefreshTimeAttribute(*timer, attributes, "refresh_time_ms") && result;
    // The timer is reached through its event: id "t1" publishes "t1.elapsed". AddEventObject
    // stands before '&& result', so the event is published even if an attribute above failed.
    const std::string elapsed = std::string(id) + ".elapsed";
    return m_model.AddEventObject(elapsed.c_str(), &timer->GetElapsedEventProvider(), m_requiredObjects, 0) && result;
}

} // namespace Corvel::AppEngine
